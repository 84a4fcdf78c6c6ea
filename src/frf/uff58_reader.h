// A strict reader of Universal File Format dataset 58 (ASCII): the functions
// of a file written by any program that keeps to the format's records and
// columns, such as FRFs (function type 4) for modal analysis.
//
//   std::vector<uff58_dataset> sets = read_uff58(text, "test.uff");  // throws uff58_error
//   for (const uff58_dataset& d : sets)
//     if (d.function_type == 4) use(d.response, d.reference, d.values, d.abscissa_increment);
//
// Every record is read by its published columns: record 6 is
// 2(I5,I10),2(1X,10A1,I10,I4), record 7 3I10,3E13.5, records 8 to 11
// I10,3I5,2(1X,20A1), the data 4E20.12 (double precision) or 6E13.5 (single
// precision) to a line, the last line holding what is left. Within a field
// any Fortran number text is read (`-1.5E+00`, `0.15e1`, `1.5D+00`, `15`,
// right- or left-justified); a blank I field is 0, as Fortran reads it. A line
// may end before its last columns (trailing blanks dropped) and in CR LF.
// Datasets of other numbers (151, 164, 15, 55, ...) are skipped whole.
//
// Refused, with the file, the dataset's number in the file, the record, the
// line and the reason: a binary dataset (`58b`), a line over 80 characters or
// holding a byte that is not printable ASCII, a field that is not a number, a
// data type other than 2, 4, 5, 6 (real or complex, single or double), an
// uneven abscissa, an increment that is not a finite number above 0, no
// values, a data line holding fewer or more values than its place needs, a
// value that is not finite, a file that ends inside a dataset.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frf/uff58.h"

namespace qv::frf {

class uff58_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct uff58_dataset {
  std::size_t first_line = 0;  // the line of its opening `    -1`, from 1
  std::array<std::string, 5> id_lines{};
  // Record 6.
  int function_type = 0;  // 1 time response, 4 FRF, 6 coherence, ...
  long function_id = 0;
  long version = 0;
  long load_case = 0;
  std::string response_entity{}, reference_entity{};
  long response_node = 0, reference_node = 0;
  int response_direction = 0, reference_direction = 0;  // 0 scalar, ±1..±3 X Y Z, ±4..±6 rotations
  // Record 7.
  int data_type = 0;  // 2 real single, 4 real double, 5 complex single, 6 complex double
  double abscissa_min = 0;
  double abscissa_increment = 0;
  double z_value = 0;
  // Records 8 to 11.
  uff_axis abscissa{}, numerator{}, denominator{}, z_axis{};
  // The ordinate at abscissa_min + k * abscissa_increment; real data has 0
  // imaginary parts.
  std::vector<std::complex<double>> values{};

  bool is_complex() const { return data_type == 5 || data_type == 6; }
};

// Reads every dataset 58 of `text`; `file` names it in messages. Throws
// uff58_error whose what() is "FILE: dataset N (line L): REASON".
std::vector<uff58_dataset> read_uff58(std::string_view text, std::string_view file);

// Reads the file at `path` (throws uff58_error also when it cannot be read).
std::vector<uff58_dataset> read_uff58_file(const std::string& path);

}  // namespace qv::frf
