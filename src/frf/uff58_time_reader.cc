// UFF58 time data as a channel (declared in channel_files.h), on the dataset
// reader of uff58_reader.h.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/quoting.h"
#include "frf/channel_files.h"
#include "frf/uff58_reader.h"

namespace qv::frf {

namespace {

constexpr int kTimeResponse = 1;  // record 6 function type: general or time response

// The rate of a step written with six digits: the whole number of hertz whose
// step is written the same, else 1 / dx.
double rate_of_step(double dx) {
  const double whole = std::round(1 / dx);
  if (whole >= 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5E", 1 / whole);
    if (std::strtod(buf, nullptr) == dx || 1 / whole == dx) return whole;
  }
  return 1 / dx;
}

}  // namespace

channel_file read_uff58_time_channel(const std::string& path, const channel_request& request) {
  if (!request.value_name.empty())
    throw input_error(path + ": a UFF58 file's channels are chosen by dataset number, not by the name " +
                      common::quoted(request.value_name));
  const int wanted = request.columns.value_column == 0 ? 1 : request.columns.value_column;
  std::vector<uff58_dataset> sets;
  try {
    sets = read_uff58_file(path);
  } catch (const uff58_error& e) {
    throw input_error(e.what());
  }
  if (sets.empty()) throw input_error(path + ": holds no dataset 58");
  if (wanted < 1 || std::size_t(wanted) > sets.size())
    throw input_error(path + ": dataset " + std::to_string(wanted) + " asked, the file holds " +
                      std::to_string(sets.size()) + " of type 58");
  const uff58_dataset& d = sets[std::size_t(wanted - 1)];
  const std::string what = path + ": dataset " + std::to_string(wanted);
  if (d.function_type != kTimeResponse)
    throw input_error(what + " is of function type " + std::to_string(d.function_type) +
                      ", not time data (1): only time data is read as a channel");
  if (d.is_complex())
    throw input_error(what + ": complex data (type " + std::to_string(d.data_type) + ") is not a channel");
  if (d.values.size() < 2)
    throw input_error(what + ": " + std::to_string(d.values.size()) + " values; at least two are needed");
  channel_file result{{path, {}, {}}, file_kind::uff58};
  result.name = d.id_lines[0];
  if (d.response_node >= 1 && d.response_direction != 0 && std::abs(d.response_direction) <= 3)
    result.where = dof{d.response_node, d.response_direction};
  result.unit = d.numerator.unit;
  result.channel.samples.reserve(d.values.size());
  for (const std::complex<double>& v : d.values) result.channel.samples.push_back(v.real());
  const double rate = rate_of_step(d.abscissa_increment);
  result.channel.base = {d.values.size(), rate, 1 / rate, d.abscissa_min};
  return result;
}

}  // namespace qv::frf
