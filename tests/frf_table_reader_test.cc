// The text-table reader of quorvid-frf: every layout it accepts gives the same
// samples and time base, every refusal its exact message, and neither depends
// on where the reads cut the lines, on the size of the caller's blocks, or on
// the file being a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frf/table_reader.h"
#include "test_support.h"

namespace {

using qv::frf::channel_record;
using qv::frf::column_choice;
using qv::frf::input_error;
using qv::frf::read_channel;
using qv::frf::table_reader;
using qv::frf::time_base;
using qv_test::temp_dir;
using qv_test::write_file;

// The reader's own default buffer size, used as the default in read_all and in each buffer loop,
// so every test also covers the size real callers get.
constexpr std::size_t kDefaultBuffer = table_reader::kBufferBytes;

// Five samples at 4096 Hz; the times are exact binary fractions, so every
// layout must give these doubles to the bit.
const std::vector<double> kValues = {1.5, -2.25, 0.003, 0, 4};
// In the order samples, sample_rate_hz, dt, t_first, as the other literals of this type show: 5
// samples, 4096 Hz, a step of 1/4096 s and a first time of 0. The times 0, 0.000244140625, …,
// 0.0009765625 are k/4096 written out exactly, so dt and the rate can be compared with ==.
const time_base kBase = {5, 4096, 1.0 / 4096, 0};

// What read_all saw: either the samples and time base of a read file, or the refusal's message
// with the samples left as far as they got.
struct outcome {
  std::vector<double> samples;
  time_base base;
  std::string error;  // the refusal's message; empty when the file was read
};

// Reads the whole channel through a buffer of `buffer` bytes in blocks of
// `block` values. A refusal must stick: read() and finish() repeat it.
outcome read_all(const std::string& path, column_choice columns, std::size_t buffer = kDefaultBuffer,
                 std::size_t block = 4096) {
  // Returned as soon as finish() succeeds, so error stays empty exactly when the whole file was
  // read.
  outcome o;
  // Held in an optional so a refusal from the constructor (no file, a folder, bad columns) leaves
  // it empty, and the repeat checks below run only for a reader that exists.
  std::optional<table_reader> reader;
  try {
    reader.emplace(path, columns, buffer);
    std::vector<double> values(block);
    while (std::size_t n = reader->read(values)) o.samples.insert(o.samples.end(), values.begin(), values.begin() + long(n));
    // finish() comes only after read() has returned 0; called earlier it throws std::logic_error,
    // as FinishOnlyAtTheEnd checks.
    o.base = reader->finish();
    return o;
  } catch (const input_error& e) {
    o.error = e.what();
  }
  // A reader that exists here was refused during read() or finish(); a refusal must stick, so both
  // are called again.
  if (reader) {
    std::vector<double> values(block);
    // A second read after the refusal must throw again rather than return 0 or go on past the bad
    // line.
    EXPECT_THROW(reader->read(values), input_error);
    try {
      reader->finish();
      ADD_FAILURE() << "finish() after a refusal";
    } catch (const input_error& e) {
      // finish() must repeat the very message of the first refusal, not a new one.
      EXPECT_EQ(e.what(), o.error);
    }
  }
  return o;
}

// Every field is compared with exact equality, dt included, with no tolerance, so a base derived
// in a slightly different way fails.
void expect_base(const time_base& got, const time_base& want) {
  EXPECT_EQ(got.samples, want.samples);
  EXPECT_EQ(got.sample_rate_hz, want.sample_rate_hz);
  EXPECT_EQ(got.dt, want.dt);
  EXPECT_EQ(got.t_first, want.t_first);
}

// A case gives the file's text and the columns to use. By default it expects kValues and kBase. An
// empty column_choice reads the time from column 1 and the values from column 2, as the two-column
// cases read with {} show.
struct layout_case {
  const char* name;
  const char* text;
  column_choice columns = {};
  std::vector<double> values = kValues;
  time_base base = kBase;
};

// Used for the case whose column 3 holds each value with its sign flipped; the 0 becomes -0.0,
// which == still equates with the file's "-0".
std::vector<double> negated(std::vector<double> v) {
  for (double& x : v) x = -x;
  return v;
}

// Each case must give its values and base to the bit. With time_column 0, the times are ignored
// and the base comes from sample_rate_hz, as in the cases of times with too few digits or all-zero
// times. "4096 Hz" is taken as a header line. In the underflow case, 3e-324 rounds to the smallest
// subnormal 4.94e-324, and smaller numbers round to 0.
const layout_case kLayouts[] = {
    {"blanks",
     "0 1.5\n0.000244140625 -2.25\n0.00048828125 0.003\n0.000732421875 0\n0.0009765625 4\n"},
    {"a header of text lines and tabs",
     "Logger export, channel 1\nTime [s]\tForce [N]\n"
     "0\t1.5\n0.000244140625\t-2.25\n0.00048828125\t0.003\n0.000732421875\t0\n0.0009765625\t4\n"},
    {"CSV with a header",
     "time,force\n0,1.5\n0.000244140625,-2.25\n0.00048828125,0.003\n0.000732421875,0\n0.0009765625,4\n"},
    {"CSV with blanks after the commas and a trailing comma",
     "0, 1.5,\n0.000244140625, -2.25,\n0.00048828125, 0.003,\n0.000732421875, 0,\n0.0009765625, 4,\n"},
    {"semicolons",
     "time;force\n0;1.5\n0.000244140625;-2.25\n0.00048828125;0.003\n0.000732421875;0\n0.0009765625;4\n"},
    {"tabs and runs of blanks, leading and trailing",
     "  0 \t 1.5  \n\t0.000244140625\t\t-2.25\n0.00048828125    0.003\t\n 0.000732421875 0\n0.0009765625 4 \n"},
    {"CR LF line ends",
     "time,force\r\n0,1.5\r\n0.000244140625,-2.25\r\n0.00048828125,0.003\r\n0.000732421875,0\r\n0.0009765625,4\r\n"},
    {"comments and blank lines anywhere",
     "# logger 7\n\n0 1.5\n# a comment in the data\n0.000244140625 -2.25\n\n   \n0.00048828125 0.003\n"
     "  # indented\n0.000732421875 0\n0.0009765625 4\n\n"},
    {"a byte order mark and no last line end",
     "\xEF\xBB\xBF" "0,1.5\n0.000244140625,-2.25\n0.00048828125,0.003\n0.000732421875,0\n0.0009765625,4"},
    {"a spreadsheet's empty rows",
     "0,1.5,\n0.000244140625,-2.25,\n,,\n0.00048828125,0.003,\n0.000732421875,0,\n0.0009765625,4,\n,,\n, ,\n"},
    {"signs and exponents",
     "+0 +1.5e0\n2.44140625e-4 -225E-2\n4.8828125E-04 3e-3\n0.000732421875 .0\n9.765625e-4 +4.\n"},
    {"3 columns, the force from column 2",
     "t f x\n0 1.5 -1.5\n0.000244140625 -2.25 2.25\n0.00048828125 0.003 -0.003\n0.000732421875 0 -0\n"
     "0.0009765625 4 -4\n",
     {.time_column = 1, .value_column = 2}},
    {"3 columns, the response from column 3",
     "t f x\n0 1.5 -1.5\n0.000244140625 -2.25 2.25\n0.00048828125 0.003 -0.003\n0.000732421875 0 -0\n"
     "0.0009765625 4 -4\n",
     {.time_column = 1, .value_column = 3},
     negated(kValues)},
    {"the time in column 2",
     "1.5 0\n-2.25 0.000244140625\n0.003 0.00048828125\n0 0.000732421875\n4 0.0009765625\n",
     {.time_column = 2, .value_column = 1}},
    {"one column, no time column",
     "1.5\n-2.25\n0.003\n0\n4\n",
     {.time_column = 0, .value_column = 0, .sample_rate_hz = 4096}},
    {"one column under a header, column 1 named",
     "Force [N]\n1.5\n-2.25\n0.003\n0\n4\n",
     {.time_column = 0, .value_column = 1, .sample_rate_hz = 4096}},
    {"times with too few digits, not read",
     "0.000 1.5\n0.000 -2.25\n0.000 0.003\n0.001 0\n0.001 4\n",
     {.time_column = 0, .value_column = 2, .sample_rate_hz = 4096}},
    {"key-value header lines, no time column",
     "Sample rate,4096\nUnit,N\nTime,Force\n0,1.5\n0,-2.25\n0,0.003\n0,0\n0,4\n",
     {.time_column = 0, .value_column = 2, .sample_rate_hz = 4096}},
    {"a note column that starts after the data",
     "0,1.5\n0.000244140625,-2.25,clipped\n0.00048828125,0.003\n0.000732421875,0,n/a\n0.0009765625,4\n"},
    {"decimal commas between semicolons",
     "Zeit;Kraft\n0;1,5\n0,000244140625;-2,25\n0,00048828125;0,003\n0,000732421875;0\n0,0009765625;4\n",
     {.time_column = 1, .value_column = 2, .decimal_comma = true}},
    {"decimal commas between tabs and blanks",
     "0\t1,5\n0,000244140625\t-2,25\n0,00048828125  0,003\n0,000732421875 \t 0\n0,0009765625\t4\n",
     {.time_column = 1, .value_column = 2, .decimal_comma = true}},
    {"decimal commas, one column, no time column",
     "1,5\n-2,25\n0,003\n0\n4\n",
     {.time_column = 0, .value_column = 0, .sample_rate_hz = 4096, .decimal_comma = true}},
    {"decimal commas, two columns, the values named",
     "0,346;1,5\n0,347;-2,25\n0,348;0,003\n0,349;0\n0,35;4\n",
     {.time_column = 0, .value_column = 2, .sample_rate_hz = 4096, .decimal_comma = true}},
    {"a header line of a number and a unit whose number is no earlier time",
     "4096 Hz\n0 1.5\n0.000244140625 -2.25\n0.00048828125 0.003\n0.000732421875 0\n0.0009765625 4\n"},
    {"numbers below the smallest double read as the nearest: 0 or a subnormal",
     "0 1e-310\n0.000244140625 1e-400\n0.00048828125 -1e-999\n0.000732421875 3e-324\n9.765625e-4 +1E-999999\n",
     {},
     {1e-310, 0, 0, 4.9406564584124654e-324, 0}},
    {"a start time other than 0",
     "10 1.5\n10.000244140625 -2.25\n10.00048828125 0.003\n10.000732421875 0\n10.0009765625 4\n",
     {},
     kValues,
     {5, 4096, 1.0 / 4096, 10}},
};

// Every layout, through the default buffer and through small ones that cut
// most lines between two reads, in blocks of one value and more.
TEST(FrfTableReader, EveryLayoutGivesTheSameSamplesAndTimeBase) {
  // One folder for all cases; each case overwrites the same file.
  temp_dir dir;
  for (const layout_case& c : kLayouts) {
    const std::string path = dir / "channel.txt";
    write_file(path, c.text);
    // 48 and 37 bytes are smaller than every text, so most lines are split between two refills.
    // Both still hold the longest line of any case, which is about 29 bytes.
    for (std::size_t buffer : {kDefaultBuffer, std::size_t(48), std::size_t(37)}) {
      // A block of 1 makes each sample its own read() call; a block of 3 splits the five samples
      // into 3 then 2.
      for (std::size_t block : {std::size_t(4096), std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer) + ", block " + std::to_string(block));
        const outcome o = read_all(path, c.columns, buffer, block);
        // ASSERT, so a refused file does not also report sample and base mismatches.
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.samples, c.values);
        expect_base(o.base, c.base);
      }
    }
  }
}

// A file the reader must refuse, and the exact reason it must give.
struct refusal_case {
  const char* name;
  const char* text;  // nullptr: no such file
  column_choice columns;
  std::string reason;  // the message after "PATH: "
  // Changed only where the reason depends on the buffer size, as in the 16-byte case.
  std::size_t buffer = kDefaultBuffer;
};

// Appended to every refusal about the time base, since reading without a time column always
// remains possible.
const std::string kTimeHint = "; if the times cannot be used, give --time-column 0 --fs RATE";
const std::string kStepCauses =
    " by more than 10 % (a missing or repeated sample, times that go back, the wrong columns, or times with too few "
    "digits)" + kTimeHint;
// No time column and no value column chosen, at 1000 Hz: the cases where the reader must pick the
// one column itself or refuse.
const column_choice kNoTime = {.time_column = 0, .value_column = 0, .sample_rate_hz = 1000};

const refusal_case kRefusals[] = {
    // The time base.
    {"uneven times", "0 1\n0.001 1\n0.002 1\n0.003 1\n0.0045 1\n0.0055 1\n0.0065 1\n", {},
     "line 5: the time step 0.0015 s differs from the mean step 0.00108333 s" + kStepCauses},
    {"a missing sample", "t x\n0 1\n0.001 1\n0.002 1\n0.003 1\n0.004 1\n0.006 1\n0.007 1\n0.008 1\n0.009 1\n", {},
     "line 7: the time step 0.002 s differs from the mean step 0.001125 s" + kStepCauses},
    {"a repeated sample", "0 1\n0.001 2\n0.002 3\n0.002 3\n0.003 4\n", {},
     "line 4: the time 0.002 does not advance (a repeated sample, or times written with too few digits)" + kTimeHint},
    {"times that go back", "0 1\n0.001 2\n0.002 3\n0.0015 3\n0.003 4\n", {},
     "line 4: the time goes back (0.0015 after 0.002)" + kTimeHint},
    {"times with too few digits", "0 1\n0.3 2\n0.7 3\n1.0 4\n", {},
     "line 3: the time step 0.4 s differs from the mean step 0.333333 s" + kStepCauses},
    {"a 3-column file read with the wrong columns", "0 0.5 1\n0.001 -0.25 2\n0.002 0.75 3\n",
     {.time_column = 2, .value_column = 3}, "line 2: the time goes back (-0.25 after 0.5)" + kTimeHint},
    // Lines that cannot be read.
    {"text in the data", "t x\n0 1\n0.001 2\n0.002 oops\n0.003 4\n", {},
     "line 4: text in the data: column 2 is \"oops\", not a number"},
    {"text in the time column", "0 1\n0.001 2\n0.002s 3\n", {},
     "line 3: text in the data: column 1 is \"0.002s\", not a number"},
    {"a header line after the data", "0 1\n0.001 2\nTime Force\n0 1\n", {},
     "line 3: text in the data: column 1 is \"Time\", not a number"},
    {"a long text, shortened", "0 1\n0.001 ThisIsAVeryLongWordThatGoesOnAndOnAndOnForeverAndEver\n", {},
     "line 2: text in the data: column 2 is \"ThisIsAVeryLongWordThatGoesOnAndOnAndOnF...\", not a number"},
    {"a missing column", "0 1\n0.001\n0.002 3\n", {}, "line 2: no column 2 (the line has 1 column)"},
    {"a missing third column", "0 1 2\n0.001 1\n", {.time_column = 1, .value_column = 3},
     "line 2: no column 3 (the line has 2 columns)"},
    {"one column read with a time column", "1.5\n-2.25\n0.003\n", {},
     "line 1: no column 2 (the line has 1 column); for a file of values alone, give --time-column 0 --fs RATE"},
    {"an empty column", "0,1\n0.001,,5\n", {}, "line 2: column 2 is empty"},
    {"an empty column at the end", "0,1\n0.001,\n", {}, "line 2: column 2 is empty"},
    {"nan", "0 1\n0.001 nan\n0.002 3\n", {}, "line 2: column 2 is \"nan\", not a measured value"},
    {"NaN with a sign", "0 1\n0.001 -NaN\n", {}, "line 2: column 2 is \"-NaN\", not a measured value"},
    {"an infinite time", "inf 1\n0.001 2\n", {}, "line 1: column 1 is \"inf\", not a measured value"},
    {"+Infinity", "1\n+Infinity\n", kNoTime, "line 2: column 1 is \"+Infinity\", not a measured value"},
    {"a number beyond a double", "0 1\n0.001 1e999\n", {}, "line 2: column 2 is \"1e999\", beyond the range of a double"},
    {"a time beyond a double", "1e309 1\n", {}, "line 1: column 1 is \"1e309\", beyond the range of a double"},
    {"decimal commas between semicolons", "Zeit;Kraft\n0,000;1,5\n0,001;2,5\n", {},
     "line 2: commas and semicolons separate its columns (decimal commas? numbers are read with a point: 0.5, not 0,5)"},
    {"decimal commas between blanks", "0 1,5\n0.001 2,5\n", {},
     "line 1: blanks and commas separate its columns (decimal commas? numbers are read with a point: 0.5, not 0,5)"},
    {"decimal commas between tabs, no time column", "0,000\t1,5\n", kNoTime,
     "line 1: blanks and commas separate its columns (decimal commas? numbers are read with a point: 0.5, not 0,5)"},
    {"all three separators", "1 2,3;4\n", kNoTime,
     "line 1: blanks, commas and semicolons separate its columns (decimal commas? numbers are read with a point: 0.5, "
     "not 0,5)"},
    {"decimal commas in one column, read as two", "0,346\n1,25\n0,5\n", kNoTime,
     "line 1: 2 columns (\"0\", \"346\") and no value column chosen: without a time column, give --value-column N (a "
     "decimal comma is not a decimal point: for numbers written 0,346 give --decimal-comma)"},
    {"two columns of values, none chosen", "Force;Response\n1.5;0.25\n2;0.5\n", kNoTime,
     "line 2: 2 columns (\"1.5\", \"0.25\") and no value column chosen: without a time column, give --value-column N "
     "(a decimal comma is not a decimal point: for numbers written 0,346 give --decimal-comma)"},
    {"many columns, none chosen, with decimal commas", "1;2;3;4;5;6\n", {.time_column = 0, .sample_rate_hz = 1000,
     .decimal_comma = true},
     "line 1: 6 columns (\"1\", \"2\", \"3\", \"4\", ...) and no value column chosen: without a time column, give "
     "--value-column N"},
    {"a point with decimal commas", "0,000;1,5\n0,001;2.5\n", {.decimal_comma = true},
     "line 2: column 2 is \"2.5\": with --decimal-comma the comma is the decimal mark, and a point is not read"},
    {"a point in the first line with decimal commas", "0,000;1.234,5\n0,001;2,5\n", {.decimal_comma = true},
     "line 1: text in the data: column 2 is \"1.234,5\", not a number"},
    {"two kinds of separator with decimal commas", "0,5 1,5;2\n", {.time_column = 0, .value_column = 1,
     .sample_rate_hz = 1000, .decimal_comma = true},
     "line 1: blanks and semicolons separate its columns (one kind of separator on a line)"},
    {"a first data line with text in the value column", "time force\n0.000 N/A\n0.001 1\n0.002 2\n", {},
     "line 2: text in the data: column 2 is \"N/A\", not a number"},
    {"text values before the data, semicolons", "0.000;N/A\n0.001;--\n0.002;1\n0.003;2\n", {},
     "line 1: text in the data: column 2 is \"N/A\", not a number"},
    {"text in the value column of the third column", "0.000 1 N/A\n0.001 2 1\n0.002 3 2\n",
     {.time_column = 1, .value_column = 3}, "line 1: text in the data: column 3 is \"N/A\", not a number"},
    {"a wider line in a file of one column", "4096\n0 1.5\n0.001 2\n", kNoTime,
     "line 2: 2 columns, where the data began with one (line 1) and its values were taken from column 1; give "
     "--value-column to choose the column"},
    {"CR line ends", "0 1.5\r0.001 2\r0.002 3\r", {},
     "line 1: a carriage return inside the line (lines that end in CR alone are not read: use LF or CR LF)"},
    {"a line longer than the buffer", "0 1\n0.001 2.0000000000000001\n", {},
     "line 2: longer than 16 bytes (not a text table?)", 16},
    // Files without data.
    {"an empty file", "", {}, "the file is empty"},
    {"a byte order mark alone", "\xEF\xBB\xBF", {}, "the file is empty"},
    {"a header only", "time,force\ns,N\n", {}, "no line of numbers in 2 lines (a header only, or text on every line)"},
    {"blank lines and comments only", "# nothing yet\n\n  \n", {},
     "no line of numbers in 3 lines (a header only, or text on every line)"},
    {"a text column on every line", "2024-05-01T10:00:00.000,1.5\n2024-05-01T10:00:00.001,2.5\n",
     {.time_column = 0, .value_column = 2, .sample_rate_hz = 1000},
     "no line of numbers in 2 lines (a header only, or text on every line)"},
    {"one sample", "t x\n0 1.5\n\n", {}, "only one sample (line 2); at least two are needed"},
    {"no such file", nullptr, {}, "cannot be opened: No such file or directory"},
    // Columns that cannot be used.
    {"time and values from one column", "0 1\n", {.time_column = 2, .value_column = 2},
     "the time and the values cannot both come from column 2"},
    {"the time in column 2, the values not named", "0 1\n", {.time_column = 2},
     "the time and the values cannot both come from column 2; give --value-column"},
    {"a negative column", "0 1\n", {.time_column = -1, .value_column = 2},
     "columns are counted from 1 (time column -1, value column 2)"},
    {"no time column and no rate", "1\n2\n", {.time_column = 0, .value_column = 1},
     "without a time column the sample rate must be given: --fs HZ, above 0"},
    {"no time column and a negative rate", "1\n2\n", {.time_column = 0, .value_column = 1, .sample_rate_hz = -5},
     "without a time column the sample rate must be given: --fs HZ, above 0"},
    {"no time column and a rate of nan", "1\n2\n",
     {.time_column = 0, .value_column = 1, .sample_rate_hz = std::numeric_limits<double>::quiet_NaN()},
     "without a time column the sample rate must be given: --fs HZ, above 0"},
};

// Runs every refusal through read_all, so each one must also stick for a further read() and
// finish().
TEST(FrfTableReader, EveryRefusalNamesTheFileTheLineAndTheReason) {
  temp_dir dir;
  for (const refusal_case& c : kRefusals) {
    SCOPED_TRACE(c.name);
    // The missing case uses a name that is never written; force.csv exists from the earlier cases
    // in the shared folder.
    const std::string path = dir / (c.text ? "force.csv" : "missing.csv");
    if (c.text) write_file(path, c.text);
    // Every message must begin with the path exactly as given, then ": ".
    EXPECT_EQ(read_all(path, c.columns, c.buffer).error, path + ": " + c.reason);
  }
}

// A folder can be opened on some systems, but it must be refused before any reading, with its own
// message.
TEST(FrfTableReader, AFolderIsRefused) {
  temp_dir dir;
  // Refused in the constructor, so read_all has no reader to re-check.
  EXPECT_EQ(read_all(dir.path(), {}).error, dir.path() + ": is a folder, not a file");
}

// Steps within 10 % of the mean step pass, beyond it fail; so do times that a
// logger rounded to two and to one decimal at 3 Hz.
TEST(FrfTableReader, TimeStepsWithinTenPercentOfTheMeanPass) {
  // Steps after a first time of 0, whether the reader must accept them, and no values beyond
  // zeros.
  struct step_case {
    const char* name;
    std::vector<double> steps;
    bool accepted;
  };
  // The percentages are against the mean. Nine 1 s steps and one of 1.1 s give a mean of 1.01 s,
  // and 1.1/1.01 is 8.9 % long. With 1.13, the mean is 1.013 and the step 11.5 % long. The 3 Hz
  // steps of 0.34 and 0.4 are 2 % and 20 % above a mean of 1/3.
  const step_case cases[] = {
      {"one step 8.9 % long", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1}, true},
      {"one step 11.5 % long", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1.13}, false},
      {"one step 9.1 % short", {1, 1, 1, 1, 1, 1, 1, 1, 1, 0.9}, true},
      {"one step 10.9 % short", {1, 1, 1, 1, 1, 1, 1, 1, 1, 0.88}, false},
      {"times rounded to 0.01 s at 3 Hz", {0.33, 0.34, 0.33, 0.33, 0.34, 0.33}, true},
      {"times rounded to 0.1 s at 3 Hz", {0.3, 0.4, 0.3, 0.3, 0.4, 0.3}, false},
  };
  temp_dir dir;
  const std::string path = dir / "steps.txt";
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first line sets the time 0 from which the steps are summed.
    std::string text = "0 0\n";
    double t = 0;
    for (double step : c.steps) {
      // The times are summed as doubles, so the file holds the rounded sums, such as
      // 0.30000000000000004, not 0.3.
      t += step;
      char number[32];
      // to_chars without a precision writes the shortest text that reads back as the same double,
      // so the reader sees t exactly.
      text += std::string(number, std::to_chars(number, number + 32, t).ptr) + " 0\n";
    }
    write_file(path, text);
    const outcome o = read_all(path, {});
    EXPECT_EQ(o.error.empty(), c.accepted) << o.error;
    if (c.accepted) {
      // dt must be exactly the span divided by the number of steps; the span is t itself because
      // the first time is 0.
      EXPECT_EQ(o.base.dt, t / double(c.steps.size()));
    }
  }
}

// A long table: CR LF ends, a header, a comment every 97 lines and a blank
// line every 89, numbers of all lengths. Values and times are written in
// their shortest round-trip form, so reading must give them back exactly.
struct long_table {
  // The whole file, BOM and header included.
  std::string text;
  // Each data line's value, in order, which the reader must give back exactly.
  std::vector<double> values;
  // Only data lines are measured, so a buffer of this size still holds every line of numbers.
  std::size_t longest_line = 0;  // with its line end
};

// `lines` data lines after the header; comments and blank lines are extra and do not count.
long_table make_long_table(int lines) {
  long_table t;
  t.text = "\xEF\xBB\xBF" "Recorder 4, serial 1187\r\nTime (s),Acceleration (m/s^2)\r\n";
  char number[64];
  for (int k = 0; k < lines; ++k) {
    // Placed before data line k when k % 97 == 5, so comments fall at irregular places in the
    // data.
    if (k % 97 == 5) t.text += "# range change\r\n";
    // k % 89 == 7 adds a blank line, drifting against the comments.
    if (k % 89 == 7) t.text += "\r\n";
    // 25600 Hz is not a power of two, so most times are inexact; the rate is later checked only to
    // within 1e-6.
    const double time = k / 25600.0;
    // The magnitude runs from 1e-6 to 1e6 in a cycle of 13, and the sign flips on every third
    // line, so the texts differ in length and in exponent form.
    const double value = std::sin(0.01 * k) * std::pow(10.0, k % 13 - 6) * (k % 3 == 0 ? -1 : 1);
    t.values.push_back(value);
    // Shortest round-trip form for both the time and the value, so reading must give back these
    // doubles exactly.
    std::string line = std::string(number, std::to_chars(number, number + 64, time).ptr) + ",";
    line += std::string(number, std::to_chars(number, number + 64, value).ptr) + "\r\n";
    t.longest_line = std::max(t.longest_line, line.size());
    t.text += line;
  }
  return t;
}

// Lines cut at every place by reads of many sizes (the smallest just holds
// the longest line), the caller's blocks of many sizes: the same values, and
// a refusal at the same line.
TEST(FrfTableReader, LinesAcrossReadsAreReadWhole) {
  // 3000 lines, enough that every buffer below is refilled many times.
  const long_table table = make_long_table(3000);
  temp_dir dir;
  const std::string path = dir / "long.csv";
  write_file(path, table.text);
  const std::size_t longest = table.longest_line;
  // From exactly the longest line, where a line can fill the whole buffer, through odd sizes such
  // as 65537 and up to the default.
  for (std::size_t buffer : {longest, longest + 1, longest + 13, std::size_t(64), std::size_t(4096),
                             std::size_t(65537), kDefaultBuffer}) {
    for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(65536)}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer) + ", block " + std::to_string(block));
      const outcome o = read_all(path, {}, buffer, block);
      ASSERT_EQ(o.error, "");
      EXPECT_EQ(o.samples, table.values);
      EXPECT_EQ(o.base.samples, table.values.size());
      // The rate comes from inexact times, so it is checked within 1e-6, not for equality.
      EXPECT_NEAR(o.base.sample_rate_hz, 25600, 1e-6);
    }
  }
  // One byte short of the longest line, the file must be refused at some line. A buffer must hold
  // a whole line with its CR LF; the streamed text shows if it fitted anyway.
  EXPECT_EQ(read_all(path, {}, longest - 1).error.find(path + ": line "), 0u) << "the longest line fitted";

  // The first line of numbers from line 2001 on spoiled: its number must not
  // depend on the reads.
  std::string spoiled = table.text;
  std::size_t at = 0;
  int line = 1;
  while (line < 2001 || !std::isdigit(static_cast<unsigned char>(spoiled[at]))) {
    // Steps to just past the next LF; each CR LF line ends here.
    at = spoiled.find('\n', at) + 1;
    ++line;
  }
  // Puts an x just after the comma, so the value field starts with it and the time column stays
  // readable.
  spoiled.insert(spoiled.find(',', at) + 1, "x");
  write_file(path, spoiled);
  // The spoiled line without its CR LF.
  const std::string text_line = spoiled.substr(at, spoiled.find('\r', at) - at);
  // With two columns, everything after the comma is column 2, and this is the field the message
  // must quote.
  const std::string field = text_line.substr(text_line.find(',') + 1);
  for (std::size_t buffer : {longest + 1, std::size_t(53), kDefaultBuffer}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    // A block of 7 and three buffer sizes must all stop at the same file line with the same
    // message.
    EXPECT_EQ(read_all(path, {}, buffer, 7).error, path + ": line " + std::to_string(line) +
                                                       ": text in the data: column 2 is \"" + field + "\", not a number");
  }
}

// A named pipe fed in small, uneven writes by another thread.
// A small file is read through a buffer of its own size; a file that grows
// after it was opened (a logger still writing) is read to its new end, its
// lines as long as the buffer size allows, as from a pipe.
TEST(FrfTableReader, AFileThatGrowsAfterOpeningIsReadWhole) {
  // The reader is opened on a 10-byte file, then lines are appended that are longer than the whole
  // file was at opening.
  temp_dir dir;
  const std::string path = dir / "growing.txt";
  write_file(path, "0 1\n0.5 2\n");
  for (std::size_t buffer : {std::size_t(64), kDefaultBuffer}) {
    SCOPED_TRACE(buffer);
    // Rewritten for each buffer size, since the previous pass appended to it.
    write_file(path, "0 1\n0.5 2\n");
    // Opened before the append, so it must not treat the size at opening as the end.
    table_reader reader(path, {}, buffer);
    const std::string padding(40, ' ');  // lines longer than the file was
    std::FILE* more = std::fopen(path.c_str(), "a");
    ASSERT_NE(more, nullptr);
    std::fputs(("1" + padding + "3\n1.5" + padding + "4\n").c_str(), more);
    std::fclose(more);
    std::vector<double> values(16);
    // The two original values and the two appended ones, all in one call, since 16 is room enough.
    ASSERT_EQ(reader.read(values), 4u);
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(reader.read(values), 0u);
    // Times 0, 0.5, 1 and 1.5: 4 samples, 2 Hz, a step of 0.5 s, starting at 0.
    expect_base(reader.finish(), {4, 2, 0.5, 0});
  }
  // Beyond the buffer size a line is refused as before, however short the file was.
  write_file(path, "0 1\n");
  // 64 bytes, against an appended line of 4 + 100 + 1 = 105 bytes.
  table_reader reader(path, {}, 64);
  std::FILE* more = std::fopen(path.c_str(), "a");
  ASSERT_NE(more, nullptr);
  std::fputs(("0.5 " + std::string(100, '7') + "\n").c_str(), more);
  std::fclose(more);
  std::vector<double> values(16);
  try {
    reader.read(values);
    // Reached only if read() returned instead of throwing.
    ADD_FAILURE() << "a line longer than the buffer was read";
  } catch (const input_error& e) {
    EXPECT_EQ(std::string(e.what()), path + ": line 2: longer than 64 bytes (not a text table?)");
  }
}

TEST(FrfTableReader, APipeIsReadAsAFile) {
  // 20000 lines, so the text is far larger than any pipe holds and the writer must wait on the
  // reader.
  const long_table table = make_long_table(20000);
  temp_dir dir;
  const std::string path = dir / "fifo";
  // A named pipe, readable and writable by the owner only; ASSERT, because the test cannot go on
  // without it.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  signal(SIGPIPE, SIG_IGN);  // a reader that stops early must fail the test, not end it
  std::thread writer([&] {
    // Opening a FIFO for writing waits until read_all opens it for reading on the main thread.
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    // Starts with single-byte writes so that the first lines arrive in pieces.
    std::size_t at = 0, piece = 1;
    while (at < table.text.size()) {
      const std::size_t n = std::min(piece, table.text.size() - at);
      if (std::fwrite(table.text.data() + at, 1, n, f) != n) break;
      // Flushes each piece, so every piece reaches the pipe as its own write and the reader sees
      // uneven arrivals.
      std::fflush(f);
      at += n;
      // Sizes run 1, 8, 57, 400, 2801, 4599 and so on, always from 1 to 5003 bytes, rarely aligned
      // with lines.
      piece = piece * 7 % 5003 + 1;
    }
    std::fclose(f);
  });
  // Read on the main thread while the writer runs; the writer's fclose gives the pipe its end.
  const outcome o = read_all(path, {}, kDefaultBuffer, 1000);
  // Joined only after reading, since the writer can finish only once the reader has taken
  // everything.
  writer.join();
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.samples, table.values);
  EXPECT_EQ(o.base.samples, table.values.size());
}

TEST(FrfTableReader, ReadChannelHoldsTheWholeChannel) {
  // 70000 samples.
  const long_table table = make_long_table(70000);  // more than one of its blocks
  temp_dir dir;
  const std::string path = dir / "long.csv";
  write_file(path, table.text);
  const channel_record record = read_channel(path, {});
  EXPECT_EQ(record.path, path);
  EXPECT_EQ(record.samples, table.values);
  // The base must equal what table_reader gives for the same file, so read_channel adds no
  // handling of its own.
  expect_base(record.base, read_all(path, {}).base);

  write_file(path, "0 1\n0.001 2\n0.002 x\n");
  try {
    read_channel(path, {});
    ADD_FAILURE() << "text in the data was read";
  } catch (const input_error& e) {
    EXPECT_EQ(std::string(e.what()), path + ": line 3: text in the data: column 2 is \"x\", not a number");
  }
}

// finish() belongs after the end; an empty block reads nothing and is not the end.
TEST(FrfTableReader, FinishOnlyAtTheEnd) {
  temp_dir dir;
  const std::string path = dir / "short.txt";
  write_file(path, "0 1\n0.5 2\n1 3\n");
  table_reader reader(path, {});
  // path() gives back the path as given to the constructor.
  EXPECT_EQ(reader.path(), path);
  std::vector<double> values(2);
  // An empty span returns 0 but is not the end: finish() still throws std::logic_error, not
  // input_error.
  EXPECT_EQ(reader.read(std::span<double>()), 0u);
  EXPECT_THROW(reader.finish(), std::logic_error);
  EXPECT_EQ(reader.read(values), 2u);
  // After 2 of the 3 samples the end has not been seen either.
  EXPECT_THROW(reader.finish(), std::logic_error);
  // The last sample goes to values[0]; values[1] still holds the previous block's value.
  EXPECT_EQ(reader.read(values), 1u);
  EXPECT_EQ(values[0], 3);
  // Only this 0, from a non-empty block, marks the end.
  EXPECT_EQ(reader.read(values), 0u);
  // 3 samples at 0, 0.5 and 1 s give 2 Hz, a step of 0.5 s and a first time of 0.
  expect_base(reader.finish(), {3, 2, 0.5, 0});
}

}  // namespace
