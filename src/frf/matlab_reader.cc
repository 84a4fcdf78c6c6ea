// MATLAB channels through libmatio (declared in channel_files.h): versions 5
// and 7.3 read alike.
#include <matio.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/quoting.h"
#include "frf/channel_files.h"

namespace qv::frf {

namespace {

using mat_file = std::unique_ptr<mat_t, int (*)(mat_t*)>;
using mat_variable = std::unique_ptr<matvar_t, void (*)(matvar_t*)>;

// Accepts exactly the ten integer and floating-point classes; every other class (text, cells,
// structures and so on) is rejected. Both read_matrix and the scan for the file's one matrix use
// this test, so they agree on what counts as numeric, and the switch in read_matrix must name the
// same ten classes.
bool is_numeric(const matvar_t& v) {
  switch (v.class_type) {
    case MAT_C_DOUBLE: case MAT_C_SINGLE: case MAT_C_INT8: case MAT_C_UINT8: case MAT_C_INT16:
    case MAT_C_UINT16: case MAT_C_INT32: case MAT_C_UINT32: case MAT_C_INT64: case MAT_C_UINT64:
      return true;
    default:
      return false;
  }
}

// The caller must pick T to match the variable's class_type, because the data is read as count
// values of T. Each value is converted to double, so 64-bit integers beyond 2^53 lose their low
// bits.
template <typename T>
void widen(const void* data, std::size_t count, std::vector<double>& out) {
  const T* values = static_cast<const T*>(data);
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(values[i]);
}

// A real numeric 2-D variable, read whole: rows and columns, column-major
// values as doubles. A row vector is one column.
struct matrix {
  std::size_t rows = 0, columns = 0;
  std::vector<double> values;
};

// Rejects the variable from its header alone, before Mat_VarRead loads any data. dims[0] gives the
// rows and dims[1] the columns. Complex and higher-rank variables are refused here even though
// is_numeric lets them through.
matrix read_matrix(mat_t* file, const matvar_t& info, const std::string& what) {
  if (!is_numeric(info) || info.isComplex || info.rank != 2)
    throw input_error(what + " is not a real numeric matrix or vector");
  mat_variable v(Mat_VarRead(file, info.name), Mat_VarFree);
  if (!v || v->data == nullptr) throw input_error(what + " cannot be read");
  matrix m{v->dims[0], v->dims[1], {}};
  const std::size_t count = m.rows * m.columns;
  switch (v->class_type) {
    case MAT_C_DOUBLE: widen<double>(v->data, count, m.values); break;
    case MAT_C_SINGLE: widen<float>(v->data, count, m.values); break;
    case MAT_C_INT8: widen<std::int8_t>(v->data, count, m.values); break;
    case MAT_C_UINT8: widen<std::uint8_t>(v->data, count, m.values); break;
    case MAT_C_INT16: widen<std::int16_t>(v->data, count, m.values); break;
    case MAT_C_UINT16: widen<std::uint16_t>(v->data, count, m.values); break;
    case MAT_C_INT32: widen<std::int32_t>(v->data, count, m.values); break;
    case MAT_C_UINT32: widen<std::uint32_t>(v->data, count, m.values); break;
    case MAT_C_INT64: widen<std::int64_t>(v->data, count, m.values); break;
    case MAT_C_UINT64: widen<std::uint64_t>(v->data, count, m.values); break;
    default: throw input_error(what + " is not a real numeric matrix or vector");
  }
  // A 1 x 5 row becomes 5 x 1 with its values untouched, because a single row in column-major
  // order is the same sequence as a single column. Callers can then test columns == 1 for any
  // vector.
  if (m.rows == 1) std::swap(m.rows, m.columns);
  return m;
}

// Copies the values from index * rows up to (index + 1) * rows, so with 4 rows, index 1 gives
// elements 4 to 7. index must be below columns, which the callers check first.
std::vector<double> column(const matrix& m, std::size_t index) {
  return {m.values.begin() + std::ptrdiff_t(index * m.rows), m.values.begin() + std::ptrdiff_t((index + 1) * m.rows)};
}

void check_values(const std::vector<double>& values, const std::string& what) {
  // Reports only the first non-finite value, by its 1-based position.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i]))
      throw input_error(what + ": value " + std::to_string(i + 1) + " is not a finite number");
}

std::string variable_text(const std::string& path, std::string_view name) {
  return path + ": variable " + common::quoted(name);
}

}  // namespace

// Works in one of two modes. With value_name set, it takes a named vector. Otherwise it takes the
// file's single numeric matrix and picks channels by column number. Only the headers are read up
// front; data is loaded only for the chosen variables.
channel_file read_matlab_channel(const std::string& path, const channel_request& request) {
  mat_file file(Mat_Open(path.c_str(), MAT_ACC_RDONLY), Mat_Close);
  if (!file) throw input_error(path + ": cannot be read as a MATLAB file (a version 5 or 7.3 MAT-file)");
  // The variables' headers, without their data.
  std::vector<mat_variable> variables;
  while (matvar_t* v = Mat_VarReadNextInfo(file.get())) variables.emplace_back(v, Mat_VarFree);
  // Returns the first variable with that name and throws if there is none.
  auto find = [&](const std::string& name) -> const matvar_t& {
    for (const mat_variable& v : variables)
      if (v->name != nullptr && name == v->name) return *v;
    throw input_error(variable_text(path, name) + " is not in the file");
  };
  channel_file result{{path, {}, {}}, file_kind::matlab};
  const column_choice& columns = request.columns;

  if (!request.value_name.empty()) {
    const std::string what = variable_text(path, request.value_name);
    const matrix values = read_matrix(file.get(), find(request.value_name), what);
    // After read_matrix's swap, a row vector and a column vector both have one column.
    if (values.columns != 1) throw input_error(what + " is a matrix, not a vector: choose its column by number");
    result.channel.samples = values.values;
    result.name = request.value_name;
    check_values(result.channel.samples, what);
    if (!request.time_name.empty()) {
      const std::string time_what = variable_text(path, request.time_name);
      const matrix times = read_matrix(file.get(), find(request.time_name), time_what);
      // The time vector must also be a vector, with exactly as many values as the channel.
      if (times.columns != 1 || times.rows != values.rows)
        throw input_error(time_what + " holds " + std::to_string(times.rows * times.columns) + " values, " +
                          request.value_name + " " + std::to_string(values.rows));
      result.channel.base = check_times(times.values, time_what);
    } else if (columns.sample_rate_hz > 0 && std::isfinite(columns.sample_rate_hz)) {
      if (values.rows < 2) throw input_error(what + ": only " + std::to_string(values.rows) + " sample; at least two are needed");
      // The base is built from the sample count, the rate, its reciprocal (the sample interval)
      // and 0.
      result.channel.base = {values.rows, columns.sample_rate_hz, 1 / columns.sample_rate_hz, 0};
    } else {
      throw input_error(what + ": its times are needed: a time vector by name, or --fs HZ");
    }
    return result;
  }

  // The file's one numeric matrix, its columns the channels.
  const matvar_t* only = nullptr;
  std::string names;
  std::size_t numeric = 0;
  for (const mat_variable& v : variables) {
    // Complex matrices are still counted here, so a file with one complex matrix fails later in
    // read_matrix rather than here.
    if (!is_numeric(*v) || v->rank != 2) continue;
    ++numeric;
    only = v.get();
    // The names are gathered only for the error message when several matrices compete.
    names += (names.empty() ? "" : ", ") + std::string(v->name != nullptr ? v->name : "?");
  }
  if (numeric == 0) throw input_error(path + ": holds no numeric matrix");
  if (numeric > 1)
    throw input_error(path + ": holds " + std::to_string(numeric) + " numeric variables (" + names +
                      "): name the channel's vector instead of a column number");
  const std::string what = variable_text(path, only->name != nullptr ? only->name : "?");
  const matrix m = read_matrix(file.get(), *only, what);
  result.name = only->name != nullptr ? only->name : "";
  // Columns are counted from 1. A time column of 0 means none (the rate comes from --fs), and a
  // value column of 0 means the default.
  int time_column = columns.time_column, value_column = columns.value_column;
  if (time_column < 0 || value_column < 0) throw input_error(what + ": columns are counted from 1");
  if (time_column != 0 && m.columns == 1)
    throw input_error(what + " has one column: give no time column (--time-column 0 --fs HZ)");
  // The default value column is the one after the time column. For example, time 1 and value 0
  // give value column 2, while time 0 and value 0 give column 1.
  if (value_column == 0) value_column = time_column != 0 ? 2 : 1;
  if (time_column == value_column)
    throw input_error(what + ": the time and the values cannot both come from column " + std::to_string(time_column));
  // Both columns are checked against the width; a time column of 0 always passes.
  for (int c : {time_column, value_column})
    if (std::size_t(c) > m.columns)
      throw input_error(what + " has " + std::to_string(m.columns) + " columns, column " + std::to_string(c) +
                        " asked");
  const std::string channel_what = what + " column " + std::to_string(value_column);
  result.channel.samples = column(m, std::size_t(value_column - 1));
  check_values(result.channel.samples, channel_what);
  if (time_column != 0) {
    result.channel.base = check_times(column(m, std::size_t(time_column - 1)), what + " column " + std::to_string(time_column));
  } else if (columns.sample_rate_hz > 0 && std::isfinite(columns.sample_rate_hz)) {
    if (m.rows < 2) throw input_error(channel_what + ": only " + std::to_string(m.rows) + " sample; at least two are needed");
    result.channel.base = {m.rows, columns.sample_rate_hz, 1 / columns.sample_rate_hz, 0};
  } else {
    throw input_error(what + ": without a time column the sample rate must be given: --fs HZ, above 0");
  }
  return result;
}

}  // namespace qv::frf
