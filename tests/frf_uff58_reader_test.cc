// The strict UFF58 reader: quorvid-frf's own datasets read back, a foreign
// writer's layout within the format (single precision, Fortran number text,
// other datasets around, lines without their trailing blanks, CR LF), and a
// table of refusals, each naming the file, the dataset, the record and the
// line.
#include "frf/uff58_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "frf/uff58.h"

using qv::frf::read_uff58;
using qv::frf::uff58_dataset;
using qv::frf::uff58_error;

namespace {

TEST(Uff58Reader, ReadsBackWhatQuorvidFrfWrites) {
  std::vector<std::complex<double>> h;
  // Real parts alternate in sign and grow from 1e-7 to about 8e-3, while imaginary parts fall from
  // 1 to 1/11, so the written exponents and signs differ along the data.
  for (int k = 0; k < 11; ++k) h.emplace_back(std::pow(-3.1, k) * 1e-7, 1.0 / (k + 1));
  const qv::frf::uff_point point{.name = "P12", .response = {12, -2}, .reference = {1, 3}, .response_unit = "m/s^2",
                                 .force_unit = "N", .df_hz = 1.5625, .date_time = "07-MAR-24 14:05:09"};
  // The count of zeroed values is dropped here: all 22 inputs are finite, so each call would
  // return zero.
  std::string text;
  (void)qv::frf::append_uff58_frf(text, point, qv::frf::frf_estimator::h1, h, 7);
  (void)qv::frf::append_uff58_coherence(text, point, std::vector<double>(11, 0.5), 8);
  // The second argument names the file; every refusal message must start with it followed by ": ".
  const std::vector<uff58_dataset> sets = read_uff58(text, "a.uff");
  ASSERT_EQ(sets.size(), 2u);
  const uff58_dataset& d = sets[0];
  // Function type 4 marks the FRF and 6 the coherence; data type 6 below is complex double, and
  // ordinate types 12 over 13 are acceleration over force.
  EXPECT_EQ(d.function_type, 4);
  EXPECT_EQ(d.function_id, 7);
  // id_lines[1] holds the point name, while id_lines[0] holds the writer's function and DOF line.
  EXPECT_EQ(d.id_lines[1], "P12");
  EXPECT_EQ(d.response_node, 12);
  EXPECT_EQ(d.response_direction, -2);
  EXPECT_EQ(d.reference_node, 1);
  EXPECT_EQ(d.reference_direction, 3);
  EXPECT_EQ(d.data_type, 6);
  EXPECT_EQ(d.abscissa_increment, 1.5625);
  EXPECT_EQ(d.numerator.data_type, 12);
  EXPECT_EQ(d.numerator.unit, "m/s^2");
  EXPECT_EQ(d.denominator.data_type, 13);
  ASSERT_EQ(d.values.size(), h.size());
  for (std::size_t k = 0; k < h.size(); ++k) {
    // The writer keeps 12 decimals after the first digit, so each part reads back within half a
    // unit of its 13th significant digit, 5e-13 relative.
    EXPECT_NEAR(d.values[k].real(), h[k].real(), 5e-13 * std::abs(h[k].real()));
    EXPECT_NEAR(d.values[k].imag(), h[k].imag(), 5e-13 * std::abs(h[k].imag()));
  }
  EXPECT_EQ(sets[1].function_type, 6);
  // A real dataset still reads into complex values, each with a zero imaginary part.
  EXPECT_FALSE(sets[1].is_complex());
  EXPECT_EQ(sets[1].values[10], std::complex<double>(0.5, 0));
}

// Another program's file: a header dataset (151) and a units dataset (164)
// before it, CR LF line ends, trailing blanks dropped, blank version and load
// case, left-justified and Fortran-style numbers (0.15E+01, 1.5D0, 2),
// single-precision complex data 6E13.5, and a real single-precision FRF.
TEST(Uff58Reader, ForeignLayoutWithinTheFormat) {
  // Datasets 151 and 164 are skipped whole, so only the two 58s come back. The first 58's record 7
  // gives data type 5, 4 values, even spacing, minimum 0 and an increment "0.5D0" with a Fortran D
  // exponent, and its data line mixes a bare "2" and a lowercase e. The second is data type 2,
  // real single precision: 3 values from 1.0 in steps of 0.25, ordinate type 8.
  const std::string text =
      "    -1\r\n   151\r\nmodel\r\nNONE\r\nNONE\r\n    -1\r\n"
      "    -1\r\n   164\r\n         1SI\r\n  1.00000E+00  1.00000E+00  1.00000E+00\r\n    -1\r\n"
      "    -1\r\n    58\r\nFRF point 3\r\n\r\n\r\n\r\n\r\n"
      "    4         1                                   3   2 NONE               5   3\r\n"
      "         5         4         1 0.0E+00           0.5D0            0.0\r\n"
      "        18    0    0    0 Frequency            Hz\r\n"
      "        12    1    0    0 Acceleration         g\r\n"
      "        13    0    1    0 Force                lbf\r\n"
      "         0    0    0    0\r\n"
      "  1.00000E+00-2.00000E+00      0.15E+01     2             -1.0e-3  4.0000E-02\r\n"
      "  5.00000E+00  6.00000E+00\r\n"
      "    -1\r\n"
      "    -1\r\n    58\r\nreal FRF\r\n\r\n\r\n\r\n\r\n"
      "    4         2    0         0 NONE               7   1 NONE               5   3\r\n"
      "         2         3         1  1.00000E+00  2.50000E-01  0.00000E+00\r\n"
      "        18    0    0    0\r\n         8    1    0    0\r\n        13    0    1    0\r\n         0    0    0    0\r\n"
      "  1.00000E+00  2.00000E+00  3.00000E+00\r\n"
      "    -1\r\n";
  const std::vector<uff58_dataset> sets = read_uff58(text, "foreign.unv");
  ASSERT_EQ(sets.size(), 2u);
  const uff58_dataset& d = sets[0];
  EXPECT_EQ(d.id_lines[0], "FRF point 3");
  EXPECT_EQ(d.response_node, 3);
  EXPECT_EQ(d.response_direction, 2);
  EXPECT_EQ(d.reference_node, 5);
  EXPECT_EQ(d.abscissa_increment, 0.5);
  EXPECT_EQ(d.numerator.data_type, 12);
  EXPECT_EQ(d.numerator.unit, "g");
  EXPECT_EQ(d.denominator.unit, "lbf");
  const std::vector<std::complex<double>> want = {{1, -2}, {1.5, 2}, {-1e-3, 0.04}, {5, 6}};
  // Exact equality means each number goes from its text straight to the nearest double; rounding
  // through single precision would miss -1e-3 and 0.04.
  EXPECT_EQ(d.values, want);
  EXPECT_EQ(sets[1].data_type, 2);
  EXPECT_EQ(sets[1].abscissa_min, 1.0);
  EXPECT_EQ(sets[1].values, (std::vector<std::complex<double>>{1, 2, 3}));
}

// Builds one complex-double dataset 58 around a given record 7 and data. Its lines run -1, 58,
// five ID lines, record 6, record 7, records 8 to 11, then data. Record 7 is thus the ninth line
// of the text and the data start on the fourteenth, as the refusal messages cite.
std::string dataset_with(const std::string& record7, const std::string& data) {
  return "    -1\n    58\nid1\nid2\nid3\nid4\nid5\n"
         "    4         1    0         0 NONE               2   3 NONE               1   3\n" +
         record7 +
         "\n        18    0    0    0 Frequency            Hz\n        12    1    0    0 Acceleration         m/s^2\n"
         "        13    0    1    0 Force                N\n         0    0    0    0\n" +
         data;
}

// Data type 6, 2 values, spacing 1, minimum 0, increment 1. With kData, one line of four 20-column
// fields (two complex values) and the closing -1, it makes a dataset the reader accepts.
const std::string kRecord7 = "         6         2         1  0.00000E+00  1.00000E+00  0.00000E+00";
const std::string kData = "  1.000000000000E+00  2.000000000000E+00  3.000000000000E+00  4.000000000000E+00\n    -1\n";

// One malformed text and a part of the message it must raise; name becomes the test case's name
// through the lambda given to INSTANTIATE_TEST_SUITE_P.
struct refusal {
  const char* name;
  std::string text;
  std::string message;  // a part of the message after the file's name
};

class Uff58Refusals : public ::testing::TestWithParam<refusal> {};

TEST_P(Uff58Refusals, NameFileDatasetRecordAndReason) {
  const refusal& c = GetParam();
  // The unaltered dataset must read, so each refusal below comes from its one change.
  ASSERT_NO_THROW(read_uff58(dataset_with(kRecord7, kData), "x.uff"));
  try {
    read_uff58(c.text, "x.uff");
    FAIL() << "read without error";
  } catch (const uff58_error& e) {
    const std::string what = e.what();
    // rfind from position 0 matches only at the start, so the message must begin with the file
    // name and ": ".
    EXPECT_EQ(what.rfind("x.uff: ", 0), 0u) << what;
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

// Traces: record 7 is 69 columns, and 20 blanks make 89. A tab replaces the data line's first
// blank. Record 7 announcing 3 complex values needs 6 numbers where the data hold 4, and
// announcing 1 needs 2 fields where the line holds 4. The first 81 characters of kData keep the
// 80-column line and its line end but drop the closing -1. The first "2   3 NONE" puts the x on
// the response node's last digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Uff58Refusals,
    ::testing::Values(
        refusal{"binary", "    -1\n    58b     1     1          11         800         1\n",
                "dataset 1 (from line 1), its number (line 2): binary dataset 58 is not read"},
        refusal{"long_line", dataset_with(kRecord7 + std::string(20, ' '), kData),
                "record 7 (line 9): the line is 89 characters long, over 80"},
        refusal{"control_byte", dataset_with(kRecord7, "\t" + kData.substr(1)), "the data (line 14): the line holds a byte"},
        refusal{"data_type", dataset_with("         3         2         1  0.00000E+00  1.00000E+00  0.00000E+00", kData),
                "record 7 (line 9): ordinate data type 3 is none of 2, 4, 5, 6"},
        refusal{"uneven", dataset_with("         6         2         0  0.00000E+00  1.00000E+00  0.00000E+00", kData),
                "the abscissa is uneven (spacing 0)"},
        refusal{"no_increment", dataset_with("         6         2         1  0.00000E+00 -1.00000E+00  0.00000E+00", kData),
                "the abscissa increment is not above 0"},
        refusal{"not_a_number",
                dataset_with(kRecord7, "  1.000000000000E+00  2.000000000000E+00  3.0000000000x0E+00  4.000000000000E+00\n    -1\n"),
                "the data (line 14): a value (columns 41-60) is not a number: '3.0000000000x0E+00'"},
        refusal{"overflow",
                dataset_with(kRecord7, "  1.000000000000E+00  2.000000000000E+00            1.0E+999  4.000000000000E+00\n    -1\n"),
                "is out of the range of a double"},
        refusal{"short_line", dataset_with(kRecord7, "  1.000000000000E+00  2.000000000000E+00  3.000000000000E+00\n    -1\n"),
                "a data line holds 3 fields of 20 columns where 4 are due"},
        refusal{"too_few_values", dataset_with("         6         3         1  0.00000E+00  1.00000E+00  0.00000E+00", kData),
                "the dataset ends after 4 of its 6 numbers"},
        refusal{"too_many_values", dataset_with("         6         1         1  0.00000E+00  1.00000E+00  0.00000E+00", kData),
                "a data line holds 4 fields of 20 columns where 2 are due"},
        refusal{"truncated", dataset_with(kRecord7, kData.substr(0, 81)), "the file ends inside the dataset"},
        refusal{"no_opening", "   58\n", "line 1: a dataset does not begin with"},
        refusal{"bad_node", dataset_with(kRecord7, kData).replace(dataset_with(kRecord7, kData).find("2   3 NONE"), 1, "x"),
                "record 6 (line 8): the response node (columns 42-51) is not a whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
