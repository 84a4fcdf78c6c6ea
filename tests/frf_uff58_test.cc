// The UFF dataset 58 writer, read back by the column check of
// frf_uff58_column_check.h: every record field of FRFs and coherences of
// several lengths, DOFs and texts; the number text of extreme and missing
// values; one dataset byte for byte; the refusals; the DOF parsing and the
// unit kinds. The check itself is shown to refuse faults a column-reading
// program would misread.
#include "frf/uff58.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "frf_uff58_column_check.h"

using qv::frf::dof;
using qv::frf::frf_estimator;
using qv::frf::uff_point;

namespace {

// The FRF of a mass-spring-damper (acceleration over force, m = 1.5, k = 2e4,
// c = 3): magnitudes from 1e-5 up past 1, every sign of both parts.
std::vector<std::complex<double>> accelerance(std::size_t n, double df) {
  // At k = 0 the frequency w is 0, so the first value is exactly zero.
  std::vector<std::complex<double>> h(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double w = 2 * std::numbers::pi * df * static_cast<double>(k);
    h[k] = -w * w / std::complex<double>(2e4 - 1.5 * w * w, 3 * w);
  }
  return h;
}

std::vector<double> coherence_values(std::size_t n) {
  std::vector<double> c(n);
  // Gives 0.1, 0.55, 0.82 and 0.91 for k = 0 to 3, rising toward 1 and staying inside (0, 1) for
  // every k.
  for (std::size_t k = 0; k < n; ++k) c[k] = 1 - 0.9 / (1 + static_cast<double>(k * k));
  return c;
}

// Written with 12 decimals after the first digit: within half a unit of the
// 13th significant digit (the 12th where `one_fewer`).
void expect_round_trip(double read, double value, bool one_fewer = false) {
  // The factor 1 + 1e-9 widens the bound slightly, so a read landing on the half-unit limit still
  // passes despite rounding in the tolerance product.
  const double tolerance = (one_fewer ? 5e-12 : 5e-13) * std::abs(value) * (1 + 1e-9);
  EXPECT_LE(std::abs(read - value), tolerance) << "wrote " << value << ", read " << read;
}

// Every text here fits its field, so cases built from it come back unchanged rather than cut or
// written NONE.
uff_point sample_point() {
  return {.name = "P12 roof corner",
          .response = {12, 3},
          .reference = {1, 3},
          .response_unit = "m/s^2",
          .force_unit = "N",
          .df_hz = 1.5625,
          .date_time = "07-MAR-24 14:05:09",
          .description = "quorvid-frf 5 averages"};
}

enum class function { h1, h2, hv, coherence };

// The text of one append call and the count of values it wrote as zero.
struct written {
  std::string text;
  std::size_t zeroed = 0;
};

// FRF values come from accelerance at the point's df and coherences from coherence_values, so the
// checks can recompute the very numbers written.
written write(const uff_point& point, function f, std::size_t n, long id) {
  written w;
  if (f == function::coherence) {
    w.zeroed = append_uff58_coherence(w.text, point, coherence_values(n), id);
  } else {
    const frf_estimator e = f == function::h1   ? frf_estimator::h1
                            : f == function::h2 ? frf_estimator::h2
                                                : frf_estimator::hv;
    w.zeroed = append_uff58_frf(w.text, point, e, accelerance(n, point.df_hz), id);
  }
  return w;
}

struct axis_want {
  long data_type, length_exponent, force_exponent;
  const char *label, *unit;
};

// Checks one axis record; the temperature exponent is expected to be 0 on every axis.
void expect_axis(const uff58_test::axis& got, const axis_want& want, const char* which) {
  SCOPED_TRACE(which);
  EXPECT_EQ(got.data_type, want.data_type);
  EXPECT_EQ(got.length_exponent, want.length_exponent);
  EXPECT_EQ(got.force_exponent, want.force_exponent);
  EXPECT_EQ(got.temperature_exponent, 0);
  EXPECT_EQ(got.label, want.label);
  EXPECT_EQ(got.unit, want.unit);
}

TEST(Uff58, EveryRecordReadsBackAsWritten) {
  // 100 characters, 20 beyond the 80-column ID line, so the case below expects the first 80 back.
  const std::string long_name(100, 'n');
  struct case_t {
    const char* what;
    function f;
    std::size_t n;  // values: odd and even, a partly filled last line and none
    long id;
    uff_point point;
    std::string id_line_1;
    std::string name_line;  // the point name as it must come back
    std::string description_line;
    axis_want numerator, denominator;
  };
  const axis_want force = {13, 0, 1, "Force", "N"};
  const axis_want none = {0, 0, 0, "NONE", "NONE"};
  uff_point negative = sample_point();
  negative.response = {7, -1};
  negative.reference = {3, -2};
  negative.response_unit = "mm/s";
  negative.force_unit = " lbf ";
  // A df of 1/3 has no exact E13.5 text, so the increment check below allows 5e-6 relative. "V"
  // names no known kind, so the numerator gets type 0 and the label Response.
  uff_point uneven_df = sample_point();
  uneven_df.df_hz = 1000.0 / 3000.0;
  uneven_df.response_unit = "V";
  uff_point long_texts = sample_point();
  long_texts.name = long_name;
  long_texts.response = {qv::frf::kMaxUffNode, 2};
  long_texts.reference = {qv::frf::kMaxUffNode, -3};
  long_texts.response_unit = "m/s^2 (ICP, 100 mV/g) calibrated";
  long_texts.force_unit = "kN (hammer 2.25 mV/N, soft tip)";
  long_texts.description = "tab\there, \xC2\xB5, line\nend";
  // Empty or all-blank texts, the date included, are written NONE.
  uff_point empty_texts = sample_point();
  empty_texts.name = "";
  empty_texts.response_unit = "";
  empty_texts.force_unit = "   ";
  empty_texts.description = "";
  empty_texts.date_time = "";

  // An FRF data line holds two complex values and a coherence line four reals, so n of 5 and 7
  // leave a part-filled last line and 4 and 8 fill whole lines. Ids 0 and kMaxUffNode probe both
  // ends of the id range.
  const std::vector<case_t> cases = {
      {"H1, 5 values: the last line holds one", function::h1, 5, 1, sample_point(), "H1 12:+Z/1:+Z",
       "P12 roof corner", "quorvid-frf 5 averages", {12, 1, 0, "Acceleration", "m/s^2"}, force},
      {"H2, 4 values: whole lines, negative directions, a unit in blanks", function::h2, 4, 2, negative, "H2 7:-X/3:-Y",
       "P12 roof corner", "quorvid-frf 5 averages", {11, 1, 0, "Velocity", "mm/s"}, {13, 0, 1, "Force", "lbf"}},
      {"Hv, 1 value, df of 7 digits, unknown unit", function::hv, 1, 0, uneven_df, "Hv 12:+Z/1:+Z",
       "P12 roof corner", "quorvid-frf 5 averages", {0, 0, 0, "Response", "V"}, force},
      {"coherence, 7 values: the last line holds three", function::coherence, 7, 4, sample_point(),
       "Coherence 12:+Z/1:+Z", "P12 roof corner", "quorvid-frf 5 averages", {0, 0, 0, "Coherence", "NONE"}, none},
      {"coherence, 8 values: whole lines", function::coherence, 8, 5, sample_point(), "Coherence 12:+Z/1:+Z",
       "P12 roof corner", "quorvid-frf 5 averages", {0, 0, 0, "Coherence", "NONE"}, none},
      {"H1, long texts cut to their fields, largest nodes", function::h1, 3, qv::frf::kMaxUffNode, long_texts,
       "H1 2147483647:+Y/2147483647:-Z", long_name.substr(0, 80), "tab?here, ??, line?end",
       {0, 0, 0, "Response", "m/s^2 (ICP, 100 mV/g"}, {13, 0, 1, "Force", "kN (hammer 2.25 mV/N"}},
      {"H1, empty or blank texts written NONE", function::h1, 2, 6, empty_texts, "H1 12:+Z/1:+Z", "NONE", "NONE",
       {0, 0, 0, "Response", "NONE"}, {13, 0, 1, "Force", "NONE"}},
  };

  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const written w = write(c.point, c.f, c.n, c.id);
    // All values are finite, so none is zeroed.
    EXPECT_EQ(w.zeroed, 0u);
    std::vector<uff58_test::dataset> sets;
    // This read_uff58 is the column check, which throws format_error on layout faults (see
    // ReaderRefusesLayoutFaults), so reaching the checks below means the fixed columns held.
    ASSERT_NO_THROW(sets = uff58_test::read_uff58(w.text));
    ASSERT_EQ(sets.size(), 1u);
    const uff58_test::dataset& d = sets[0];
    const bool complex = c.f != function::coherence;

    EXPECT_EQ(d.id_lines[0], c.id_line_1);
    EXPECT_EQ(d.id_lines[1], c.name_line);
    EXPECT_EQ(d.id_lines[2], c.point.date_time.empty() ? "NONE" : c.point.date_time);
    EXPECT_EQ(d.id_lines[3], c.description_line);
    EXPECT_EQ(d.id_lines[4], "NONE");

    // Function type 4 for FRFs and 6 for coherence; data type 6 is complex double and 4 real
    // double.
    EXPECT_EQ(d.function_type, complex ? 4 : 6);
    EXPECT_EQ(d.function_id, c.id);
    EXPECT_EQ(d.version, 0);
    EXPECT_EQ(d.load_case, 0);
    EXPECT_EQ(d.response_entity, "NONE");
    EXPECT_EQ(d.response_node, c.point.response.node);
    EXPECT_EQ(d.response_direction, c.point.response.direction);
    EXPECT_EQ(d.reference_entity, "NONE");
    EXPECT_EQ(d.reference_node, c.point.reference.node);
    EXPECT_EQ(d.reference_direction, c.point.reference.direction);

    EXPECT_EQ(d.data_type, complex ? 6 : 4);
    // Here values is the count written in record 7, not a vector of numbers.
    EXPECT_EQ(d.values, static_cast<long>(c.n));
    EXPECT_EQ(d.spacing, 1);
    EXPECT_EQ(d.abscissa_min, 0.0);
    // E13.5 keeps six significant digits, so the increment reads back within half a unit of the
    // sixth: 5e-6 relative.
    EXPECT_LE(std::abs(d.abscissa_increment - c.point.df_hz), 5e-6 * c.point.df_hz);  // E13.5
    EXPECT_EQ(d.z_value, 0.0);

    expect_axis(d.abscissa, {18, 0, 0, "Frequency", "Hz"}, "record 8");
    expect_axis(d.numerator, c.numerator, "record 9");
    expect_axis(d.denominator, c.denominator, "record 10");
    expect_axis(d.z_axis, none, "record 11");

    // FRF numbers interleave real and imaginary parts, so n values give 2n numbers.
    if (complex) {
      const auto h = accelerance(c.n, c.point.df_hz);
      ASSERT_EQ(d.numbers.size(), 2 * c.n);
      for (std::size_t k = 0; k < c.n; ++k) {
        expect_round_trip(d.numbers[2 * k], h[k].real());
        expect_round_trip(d.numbers[2 * k + 1], h[k].imag());
      }
    } else {
      const auto v = coherence_values(c.n);
      ASSERT_EQ(d.numbers.size(), c.n);
      for (std::size_t k = 0; k < c.n; ++k) expect_round_trip(d.numbers[k], v[k]);
    }
  }
}

// One short FRF dataset, byte for byte: the columns of every record.
TEST(Uff58, ShortFrfDatasetIsExactlyTheLayout) {
  uff_point point = sample_point();
  point.response = {12, -3};
  std::string text = "kept\n";
  const std::vector<std::complex<double>> h = {{0.5, 0}, {-1.25, 2e-7}, {3e3, -0.0625}};
  EXPECT_EQ(append_uff58_frf(text, point, frf_estimator::h1, h, 9), 0u);
  // Records 8 to 11 keep their trailing blanks out to 80 columns, and the six data numbers fill
  // one line of four fields and one of two.
  const std::string want =
      "kept\n"
      "    -1\n"
      "    58\n"
      "H1 12:-Z/1:+Z\n"
      "P12 roof corner\n"
      "07-MAR-24 14:05:09\n"
      "quorvid-frf 5 averages\n"
      "NONE\n"
      "    4         9    0         0 NONE              12  -3 NONE               1   3\n"
      "         6         3         1  0.00000E+00  1.56250E+00  0.00000E+00\n"
      "        18    0    0    0 Frequency            Hz                  \n"
      "        12    1    0    0 Acceleration         m/s^2               \n"
      "        13    0    1    0 Force                N                   \n"
      "         0    0    0    0 NONE                 NONE                \n"
      "  5.000000000000E-01  0.000000000000E+00 -1.250000000000E+00  2.000000000000E-07\n"
      "  3.000000000000E+03 -6.250000000000E-02\n"
      "    -1\n";
  EXPECT_EQ(text, want);
}

// The number text of values at the edges of the format, and of missing ones.
TEST(Uff58, ExtremeAndMissingValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct case_t {
    double value;
    const char* text;  // the 20 columns
    bool zeroed;
  };
  // Negative zero is written as plain zero. A three-digit exponent takes one of the two leading
  // columns, so a positive value keeps 12 decimals, but a negative one also needs its sign there
  // and drops to 11, as -DBL_MAX does. NaN and both infinities are written as zero and counted as
  // zeroed.
  const std::vector<case_t> cases = {
      {1.0, "  1.000000000000E+00", false},
      {-1.0, " -1.000000000000E+00", false},
      {0.0, "  0.000000000000E+00", false},
      {-0.0, "  0.000000000000E+00", false},
      {1.23456789012345e-5, "  1.234567890123E-05", false},
      {0.99999999999996, "  1.000000000000E+00", false},   // rounds up into the next decade
      {9.9999999999999e99, " 1.000000000000E+100", false},  // rounds up to a three-digit exponent
      {5e-100, " 5.000000000000E-100", false},
      {1e-300, " 1.000000000000E-300", false},
      {-1.5e120, " -1.50000000000E+120", false},  // a blank left: one decimal fewer
      {-2.5e-200, " -2.50000000000E-200", false},
      {DBL_MAX, " 1.797693134862E+308", false},
      {-DBL_MAX, " -1.79769313486E+308", false},
      {std::numeric_limits<double>::denorm_min(), " 4.940656458412E-324", false},
      {nan, "  0.000000000000E+00", true},
      {-nan, "  0.000000000000E+00", true},
      {inf, "  0.000000000000E+00", true},
      {-inf, "  0.000000000000E+00", true},
  };
  std::vector<double> values;
  std::size_t missing = 0;
  for (const case_t& c : cases) {
    // missing sums the zeroed flags: 4 here, the NaNs and the infinities.
    values.push_back(c.value);
    missing += c.zeroed;
  }
  std::string text;
  EXPECT_EQ(append_uff58_coherence(text, sample_point(), values, 1), missing);
  std::vector<uff58_test::dataset> sets;
  ASSERT_NO_THROW(sets = uff58_test::read_uff58(text));
  ASSERT_EQ(sets.size(), 1u);
  const uff58_test::dataset& d = sets[0];
  ASSERT_EQ(d.numbers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Coherence data lines hold four 20-column fields, so value i sits on data line i / 4 at
    // column 20 * (i % 4); value 5 is the second field of the second line.
    EXPECT_EQ(d.data_lines[i / 4].substr(20 * (i % 4), 20), cases[i].text);
    const std::string_view written = cases[i].text;
    if (cases[i].zeroed) {
      EXPECT_EQ(d.numbers[i], 0.0);
    } else {
      // From '.' to 'E' is 13 characters with 12 decimals and 12 with 11, which picks the looser
      // tolerance for the 11-decimal fields.
      expect_round_trip(d.numbers[i], cases[i].value, written.find('E') - written.find('.') == 12);
    }
  }

  // A complex value counts once, whichever part is missing.
  std::string frf;
  // Three of the four values have a missing part and count once each. Both parts of such a value
  // are written zero, the finite 1 and 2 included, so only {2, 3} is kept.
  const std::vector<std::complex<double>> h = {{nan, nan}, {1, nan}, {inf, 2}, {2, 3}};
  EXPECT_EQ(append_uff58_frf(frf, sample_point(), frf_estimator::h1, h, 1), 3u);
  ASSERT_NO_THROW(sets = uff58_test::read_uff58(frf));
  EXPECT_EQ(sets[0].numbers, (std::vector<double>{0, 0, 1, 0, 0, 2, 2, 3}));
}

// Functions appended one after another make one file of datasets in order.
TEST(Uff58, DatasetsFollowEachOther) {
  uff_point other = sample_point();
  other.name = "P13";
  other.response = {13, 1};
  std::string text;
  const std::vector<std::complex<double>> h = accelerance(6, 1.5625);
  // Ids run 1 to 5 in append order, and the read must give one dataset per call in that same
  // order.
  long id = 1;
  for (frf_estimator e : {frf_estimator::h1, frf_estimator::h2, frf_estimator::hv})
    EXPECT_EQ(append_uff58_frf(text, sample_point(), e, h, id++), 0u);
  EXPECT_EQ(append_uff58_coherence(text, sample_point(), coherence_values(6), id++), 0u);
  EXPECT_EQ(append_uff58_frf(text, other, frf_estimator::h1, h, id++), 0u);

  std::vector<uff58_test::dataset> sets;
  ASSERT_NO_THROW(sets = uff58_test::read_uff58(text));
  ASSERT_EQ(sets.size(), 5u);
  const char* names[] = {"H1 12:+Z/1:+Z", "H2 12:+Z/1:+Z", "Hv 12:+Z/1:+Z", "Coherence 12:+Z/1:+Z", "H1 13:+X/1:+Z"};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sets[i].id_lines[0], names[i]);
    EXPECT_EQ(sets[i].function_id, static_cast<long>(i + 1));
    EXPECT_EQ(sets[i].function_type, i == 3 ? 6 : 4);
    EXPECT_EQ(sets[i].values, 6);
  }
  EXPECT_EQ(sets[4].id_lines[1], "P13");
  EXPECT_EQ(sets[4].response_node, 13);
  EXPECT_EQ(sets[4].response_direction, 1);
}

// A call the format cannot hold throws and leaves the text as it was.
TEST(Uff58, RefusalsLeaveTheTextUnchanged) {
  struct case_t {
    const char* what;
    uff_point point;
    std::size_t n;
    long id;
  };
  auto with = [](auto change) {
    uff_point p = sample_point();
    change(p);
    return p;
  };
  // Refused: df not finite or not above 0, no values, a node of 0 or above kMaxUffNode, a
  // direction outside ±1 to ±3, and a function id below 0 or above kMaxUffNode. An id of 0 is
  // accepted in EveryRecordReadsBackAsWritten.
  const std::vector<case_t> cases = {
      {"df 0", with([](uff_point& p) { p.df_hz = 0; }), 3, 1},
      {"df negative", with([](uff_point& p) { p.df_hz = -1; }), 3, 1},
      {"df NaN", with([](uff_point& p) { p.df_hz = std::numeric_limits<double>::quiet_NaN(); }), 3, 1},
      {"df infinite", with([](uff_point& p) { p.df_hz = std::numeric_limits<double>::infinity(); }), 3, 1},
      {"no values", sample_point(), 0, 1},
      {"response node 0", with([](uff_point& p) { p.response.node = 0; }), 3, 1},
      {"reference node beyond I10's int",
       with([](uff_point& p) { p.reference.node = qv::frf::kMaxUffNode + 1; }), 3, 1},
      {"direction 0", with([](uff_point& p) { p.response.direction = 0; }), 3, 1},
      {"direction 4 (a rotation)", with([](uff_point& p) { p.reference.direction = 4; }), 3, 1},
      {"direction -4", with([](uff_point& p) { p.reference.direction = -4; }), 3, 1},
      {"function id negative", sample_point(), 3, -1},
      {"function id beyond the range", sample_point(), 3, qv::frf::kMaxUffNode + 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The text starts non-empty, so any partial append would show in the final comparison.
    std::string text = "earlier dataset\n";
    // Both writers must throw invalid_argument; the text is compared only after both calls, so
    // neither may have written anything.
    EXPECT_THROW((void)append_uff58_frf(text, c.point, frf_estimator::h1, accelerance(c.n, 1), c.id),
                 std::invalid_argument);
    EXPECT_THROW((void)append_uff58_coherence(text, c.point, coherence_values(c.n), c.id), std::invalid_argument);
    EXPECT_EQ(text, "earlier dataset\n");
  }
}

TEST(Uff58, ParseDof) {
  struct good_t {
    const char* text;
    dof want;
    const char* formatted;
  };
  // Accepted: letters in either case, a missing sign taken as +, a direction digit 1 to 3 with
  // optional sign, and a node with leading zeros. format_dof always writes the sign and an
  // uppercase letter, so "5:-2" becomes "5:-Y".
  const std::vector<good_t> good = {
      {"12:+Z", {12, 3}, "12:+Z"},   {"3:-x", {3, -1}, "3:-X"},  {"1:y", {1, 2}, "1:+Y"},
      {"7:Z", {7, 3}, "7:+Z"},       {"5:-2", {5, -2}, "5:-Y"},  {"9:3", {9, 3}, "9:+Z"},
      {"007:+X", {7, 1}, "7:+X"},    {"2147483647:-z", {2147483647, -3}, "2147483647:-Z"},
  };
  for (const good_t& g : good) {
    SCOPED_TRACE(g.text);
    dof d;
    ASSERT_NO_THROW(d = qv::frf::parse_dof(g.text));
    EXPECT_EQ(d, g.want);
    EXPECT_EQ(qv::frf::format_dof(d), g.formatted);
  }

  struct bad_t {
    const char* text;
    const char* reason;  // a part of the message
  };
  // Refused: a node that is empty, zero, signed, fractional, blank-led or above 2147483647, and a
  // direction that is missing, only a sign, not X, Y, Z or 1 to 3, doubly signed, followed by a
  // blank or more text, or two letters.
  const std::vector<bad_t> bad = {
      {"12", "no ':'"},
      {"", "no ':'"},
      {":+Z", "node"},
      {"0:+Z", "node"},
      {"-5:+Z", "node"},
      {"+5:+Z", "node"},
      {"1.5:+Z", "node"},
      {" 12:+Z", "node"},
      {"2147483648:+Z", "node"},
      {"99999999999999999999:+Z", "node"},
      {"12:", "direction"},
      {"12:+", "direction"},
      {"12:W", "direction"},
      {"12:+4", "direction"},
      {"12:0", "direction"},
      {"12:++Z", "direction"},
      {"12:+Z ", "direction"},
      {"12:+Z:3", "direction"},
      {"12:XY", "direction"},
      {"12:RX", "direction"},
  };
  for (const bad_t& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      (void)qv::frf::parse_dof(b.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      // The message must quote the whole input in double quotes, name the part at fault and show
      // the NODE:DIR form.
      EXPECT_NE(message.find("\"" + std::string(b.text) + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(b.reason), std::string::npos) << message;
      EXPECT_NE(message.find("NODE:DIR"), std::string::npos) << message;
    }
  }
}

TEST(Uff58, ResponseUnitKinds) {
  struct case_t {
    const char* unit;
    int data_type;
    const char* label;
  };
  // Acceleration is known in the ^2, 2 and **2 spellings, with the UTF-8 superscript two, and as
  // g. Velocity and displacement take inch, mil and UTF-8 micro forms. V, N, the empty unit and
  // the FRF unit m/s^2/N get type 0 and the label Response, while " m/s " is still velocity.
  const std::vector<case_t> cases = {
      {"m/s^2", 12, "Acceleration"}, {"mm/s2", 12, "Acceleration"}, {"in/s**2", 12, "Acceleration"},
      {"g", 12, "Acceleration"},     {"m/s\xC2\xB2", 12, "Acceleration"}, {"m/s", 11, "Velocity"},
      {"in/sec", 11, "Velocity"},    {"mm", 8, "Displacement"},     {"\xC2\xB5m", 8, "Displacement"},
      {"mil", 8, "Displacement"},    {"V", 0, "Response"},          {"", 0, "Response"},
      {"N", 0, "Response"},          {"m/s^2/N", 0, "Response"},    {" m/s ", 11, "Velocity"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.unit);
    const qv::frf::uff_axis a = qv::frf::response_axis(c.unit);
    EXPECT_EQ(a.data_type, c.data_type);
    EXPECT_EQ(a.label, c.label);
    // The length exponent is 1 for each recognized kind and 0 for Response; the force exponent is
    // 0 throughout.
    EXPECT_EQ(a.length_exponent, c.data_type == 0 ? 0 : 1);
    EXPECT_EQ(a.force_exponent, 0);
    // The unit comes back as given, outer blanks included.
    EXPECT_EQ(a.unit, c.unit);
  }
}

TEST(Uff58, DateTimeOfIdLine3) {
  struct case_t {
    std::tm when;
    const char* text;
  };
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 24 and MAR. The year is written
  // modulo 100: 99 gives 99 and 100 gives 00.
  std::tm march{};
  march.tm_year = 124, march.tm_mon = 2, march.tm_mday = 7, march.tm_hour = 14, march.tm_min = 5, march.tm_sec = 9;
  std::tm last{};
  last.tm_year = 99, last.tm_mon = 11, last.tm_mday = 31, last.tm_hour = 23, last.tm_min = 59, last.tm_sec = 59;
  std::tm first{};
  first.tm_year = 100, first.tm_mon = 0, first.tm_mday = 1;
  // The fields left zero in first give 00:00:00.
  for (const case_t& c : {case_t{march, "07-MAR-24 14:05:09"}, case_t{last, "31-DEC-99 23:59:59"},
                          case_t{first, "01-JAN-00 00:00:00"}})
    EXPECT_EQ(qv::frf::uff_date_time(c.when), c.text);
}

// The reader refuses what a program reading fixed columns would misread, so
// the tests above cannot pass on a layout that is merely close.
TEST(Uff58, ReaderRefusesLayoutFaults) {
  // Three values at df 1.5625: the first data line holds values 0 and 1, and value 0 is exactly
  // zero.
  std::string good;
  (void)append_uff58_frf(good, sample_point(), frf_estimator::h1, accelerance(3, 1.5625), 1);
  ASSERT_NO_THROW(uff58_test::read_uff58(good));

  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // The third number of the first data line, H1's real part at df: "-4.85...E-03".
  const std::string record_11 = "         0    0    0    0 NONE                 NONE                \n";
  const std::string field = good.substr(good.find(record_11) + record_11.size() + 40, 20);
  ASSERT_EQ(field.substr(0, 4), " -4.");
  // lowercase turns the 'E' at index 16 into 'e'. fewer drops the 12th decimal and adds a leading
  // blank. wide drops the leading blank and widens the exponent to E-003. All three stay 20
  // columns, so only the column reading can catch them.
  std::string lowercase = field, fewer = " " + field.substr(0, 15) + field.substr(16), wide = field.substr(1);
  lowercase[16] = 'e';
  wide.insert(18, "0");
  struct case_t {
    const char* what;
    std::string text;
  };
  // Dropping 7 characters removes "    -1\n", and dropping 1 removes only the final line end; a
  // count of 4 in record 7 claims one value more than the three written.
  const std::vector<case_t> cases = {
      {"no closing -1", good.substr(0, good.size() - 7)},
      {"no line end at the end", good.substr(0, good.size() - 1)},
      {"CR LF", replaced("    58\n", "    58\r\n")},
      {"dataset number 58 left-justified", replaced("    58\n", "58    \n")},
      {"record 6 shifted a column", replaced("    4         1", "     4        1")},
      {"record 6 direction in the 1X column", replaced("   12   3 NONE", "   12  3  NONE")},
      {"record 7 count one above the data", replaced("         6         3", "         6         4")},
      {"record 7 value with 6 decimals", replaced("  1.56250E+00", " 1.562500E+00")},
      {"record 9 label not left-justified", replaced(" Acceleration ", "  Acceleration")},
      {"record 10 trailing blanks cut", replaced("N                   \n", "N\n")},
      {"a lowercase e", replaced(field, lowercase)},
      {"a data value with 11 decimals", replaced(field, fewer)},
      {"a three-digit exponent below 100", replaced(field, wide)},
      {"a line longer than 80", replaced("NONE\n    4", std::string(81, 'x') + "\n    4")},
      {"a tab", replaced("P12 roof", "P12\troof")},
  };
  // Every altered text must be refused with format_error.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(uff58_test::read_uff58(c.text), uff58_test::format_error);
  }
}

}  // namespace
