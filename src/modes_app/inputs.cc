/*
 * Reads quorvid-frf result folders and UFF58 files into one measured_test, then turns it into the
 * band the modal fit takes. read_inputs takes each path in turn: a folder through its frf.uff
 * (else its frf.csv), and any other existing path as a UFF file, so the order of the paths is the
 * order of the outputs. Each FRF carries its DOFs, lines, form, unit, window decay and a factor to
 * SI. band_of then refuses FRFs that disagree with the first, cuts the lines to the asked band and
 * scales the values.
 */
#include "modes_app/inputs.h"

#include <cmath>
#include <filesystem>
#include <map>

#include "common/number_text.h"
#include "frf/result_files.h"
#include "frf/result_reader.h"
#include "frf/uff58_reader.h"
#include "frf/units.h"

namespace qv::modes_app {

namespace {

namespace fs = std::filesystem;

std::string in_folder(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// m (or m/s, m/s²) per unit of a response, N per unit of a force.
std::optional<double> length_factor(std::string unit) {
  // Only the part before a '/' is looked up, so "mm/s" and "mm/s²" both give 1e-3, and a unit with
  // no slash is taken whole. A unit of g is standard gravity, 9.80665 m/s² per g.
  if (unit == "g" || unit == "G") return 9.80665;
  const std::size_t slash = unit.find('/');
  const std::string length = unit.substr(0, slash);
  static const std::map<std::string, double> kLength = {{"m", 1},     {"mm", 1e-3},         {"cm", 1e-2},
                                                        {"um", 1e-6}, {"\xC2\xB5m", 1e-6}, {"nm", 1e-9},
                                                        {"in", 0.0254}, {"mil", 2.54e-5}};
  const auto it = kLength.find(length);
  if (it == kLength.end()) return std::nullopt;
  return it->second;
}

std::optional<double> force_factor(const std::string& unit) {
  if (unit == "N") return 1;
  if (unit == "kN") return 1e3;
  if (unit == "lbf") return 4.4482216152605;
  return std::nullopt;
}

// Takes the frf_form enumerator whose value is quantity_order(q), so the two numberings must
// agree.
modal::frf_form form_of_quantity(frf::quantity q) { return static_cast<modal::frf_form>(frf::quantity_order(q)); }

// The form UFF58 record 9's data type gives, else the one of its unit.
std::optional<modal::frf_form> form_of(int data_type, const std::string& unit) {
  // The data type decides first; the unit is used only when the data type names no quantity.
  std::optional<frf::quantity> q = frf::quantity_of_uff_data_type(data_type);
  if (!q) q = frf::quantity_of_unit(unit);
  if (!q) return std::nullopt;
  return form_of_quantity(*q);
}

void set_units(measured_frf& f, const std::string& response_unit, const std::string& force_unit) {
  const std::optional<double> l = length_factor(response_unit), n = force_factor(force_unit);
  // Values are scaled only when both units are known: mm/s over kN gives 1e-3 / 1e3 = 1e-6.
  // Otherwise the factor is 1 and the values pass unscaled.
  f.to_si = l && n ? *l / *n : 1;
  f.unit = response_unit.empty() && force_unit.empty() ? "" : response_unit + "/" + force_unit;
}

// quorvid-frf's result files are read by its own reader; its refusals are
// the inputs'.
template <typename Read>
auto read_result(Read read) {
  // The reader's result_error becomes an input_error with the same message, so the caller sees one
  // kind of input failure.
  try {
    return read();
  } catch (const frf::result_error& e) {
    throw input_error(e.what());
  }
}

void read_uff(const std::string& path, const std::string& folder, measured_test& test) {
  std::vector<frf::uff58_dataset> sets;
  try {
    sets = frf::read_uff58_file(path);
  } catch (const frf::uff58_error& e) {
    throw input_error(e.what());
  }
  // used counts the FRFs kept and passed counts the datasets of other function types; no FRF at
  // all is an error, while the others only make a note.
  std::size_t used = 0, passed = 0;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    frf::uff58_dataset& d = sets[i];
    if (d.function_type != 4) {
      ++passed;
      continue;
    }
    const std::string where = path + ": dataset 58 number " + std::to_string(i + 1) + " (line " +
                              std::to_string(d.first_line) + ")";
    // Complex values, translational directions of ±1 to ±3 and node numbers from 1 are required;
    // each refusal names the dataset by its position and its first line.
    if (!d.is_complex()) throw input_error(where + ": an FRF of real values (data type " + std::to_string(d.data_type) + ")");
    for (int dir : {d.response_direction, d.reference_direction})
      if (dir == 0 || dir < -3 || dir > 3)
        throw input_error(where + ": direction " + std::to_string(dir) + " is not a translation (±1 to ±3)");
    if (d.response_node < 1 || d.reference_node < 1) throw input_error(where + ": a node number below 1");
    measured_frf f;
    f.source = where;
    f.response = {d.response_node, d.response_direction};
    f.reference = {d.reference_node, d.reference_direction};
    f.f0_hz = d.abscissa_min;
    f.df_hz = d.abscissa_increment;
    f.values = std::move(d.values);
    f.form = form_of(d.numerator.data_type, d.numerator.unit);
    set_units(f, d.numerator.unit, d.denominator.unit);
    // Only a UFF found inside a folder looks for frf.info; a UFF given by path keeps the default
    // decay.
    if (!folder.empty()) {
      // The point's own folder, named as the point, records its window.
      std::string info_path = in_folder(folder, d.id_lines[1] + "/frf.info");
      if (!fs::is_regular_file(info_path)) info_path = in_folder(folder, "frf.info");
      if (fs::is_regular_file(info_path))
        f.exp_decay_per_s = read_result([&] { return frf::read_info_file(info_path); }).exp_decay_per_s.value_or(0);
    }
    test.frfs.push_back(std::move(f));
    ++used;
  }
  if (used == 0) throw input_error(path + ": holds no FRF (no dataset 58 of function type 4)");
  if (passed > 0)
    test.notes.push_back(path + ": " + std::to_string(passed) + " datasets 58 that are not FRFs passed over");
}

void read_csv_folder(const std::string& dir, measured_test& test) {
  const frf::result_folder result = read_result([&] { return frf::read_result_folder(dir); });
  const std::string info_path = in_folder(dir, "frf.info");
  const frf::info_record& info = *result.info;  // the set's check refuses a folder without it
  // A missing DOF takes the fallback when one is given and is otherwise an error; unparsable text
  // is an error that names the key.
  const auto dof_of = [&](const char* key, const std::optional<std::string>& text, std::optional<frf::dof> fallback) {
    if (!text) {
      if (fallback) return *fallback;
      throw input_error(info_path + ": no " + key + " (give the folder's DOFs, or its UFF file)");
    }
    try {
      return frf::parse_dof(*text);
    } catch (const std::invalid_argument& e) {
      throw input_error(info_path + ": " + key + ": " + e.what());
    }
  };
  measured_frf f;
  f.source = in_folder(dir, "frf.csv");
  f.response = dof_of(frf::kInfoResponseDof, info.response_dof, std::nullopt);
  // Only the reference has a fallback, {1, 3}; a folder without a response DOF is refused.
  f.reference = dof_of(frf::kInfoReferenceDof, info.reference_dof, frf::dof{1, 3});
  f.exp_decay_per_s = info.exp_decay_per_s.value_or(0);
  // The form comes from the info's form, else from the response unit; with neither it stays unset,
  // and band_of then warns and takes receptance.
  if (info.form) {
    try {
      f.form = form_of_quantity(frf::form_quantity(frf::parse_form(*info.form)));
    } catch (const std::invalid_argument& e) {
      throw input_error(info_path + ": form: " + e.what());
    }
  } else if (const std::optional<frf::quantity> q = frf::quantity_of_unit(info.response_unit)) {
    f.form = form_of_quantity(*q);
  }
  set_units(f, info.response_unit, info.force_unit);
  const std::vector<double>& freqs = result.frf.frequency_hz;
  // Two lines are needed because the increment is the gap between the first two frequencies.
  if (freqs.size() < 2) throw input_error(f.source + ": fewer than 2 lines");
  f.f0_hz = freqs.front();
  f.df_hz = freqs[1] - freqs[0];
  f.values = result.frf.h1;
  test.frfs.push_back(std::move(f));
}

}  // namespace

measured_test read_inputs(const std::vector<std::string>& paths) {
  measured_test test;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      if (fs::is_regular_file(in_folder(path, "frf.uff")))
        read_uff(in_folder(path, "frf.uff"), path, test);
      else if (fs::is_regular_file(in_folder(path, "frf.csv")))
        read_csv_folder(path, test);
      else
        throw input_error(path + ": a folder without frf.uff or frf.csv (no quorvid-frf result)");
    } else if (fs::exists(path, ec)) {
      read_uff(path, "", test);
    } else {
      throw input_error(path + ": no such file or folder");
    }
  }
  return test;
}

test_band band_of(const measured_test& test, std::optional<double> fmin_hz, std::optional<double> fmax_hz) {
  test_band out;
  // test must hold at least one FRF. The first FRF is the one every other is checked against,
  // itself included.
  const measured_frf& first = test.frfs.front();
  out.reference = first.reference;
  for (const measured_frf& f : test.frfs) {
    if (!(f.reference == first.reference))
      throw input_error(f.source + ": reference " + frf::format_dof(f.reference) + ", not " +
                        frf::format_dof(first.reference) + " as " + first.source +
                        " (one reference DOF: this version fits one)");
    // With a df of 0.5 Hz, the start and the increment may differ by up to 5e-6 Hz.
    const double tolerance = 1e-5 * first.df_hz;  // UFF writes the increment to 6 digits
    if (f.values.size() != first.values.size() || std::abs(f.df_hz - first.df_hz) > tolerance ||
        std::abs(f.f0_hz - first.f0_hz) > tolerance)
      throw input_error(f.source + ": its lines (" + std::to_string(f.values.size()) + " from " +
                        common::shortest(f.f0_hz) + " Hz by " + common::shortest(f.df_hz) + " Hz) differ from " +
                        first.source + "'s");
    if (f.form != first.form)
      throw input_error(f.source + ": its FRF form differs from " + first.source + "'s");
    // Decays must match exactly, since the one decay is taken off every pole.
    if (f.exp_decay_per_s != first.exp_decay_per_s)
      throw input_error(f.source + ": its exponential window's decay differs from " + first.source + "'s");
    // A repeated response is refused, so each response DOF names one output and the driving point
    // matches at most one.
    for (const frf::dof& seen : out.responses)
      if (seen == f.response) throw input_error(f.source + ": response DOF " + frf::format_dof(f.response) + " a second time");
    out.responses.push_back(f.response);
  }
  out.form_known = first.form.has_value();
  out.band.form = first.form.value_or(modal::frf_form::receptance);
  out.exp_decay_per_s = first.exp_decay_per_s;
  if (!out.form_known)
    out.warnings.push_back("the FRFs' form is not told by their units or data types: taken as receptance, so the "
                           "shapes are of the FRFs as given");
  // No limits mean 0 to infinity. f > 0 always drops a line at 0 Hz: with an f0 of 0 and a df of
  // 0.5, the band starts at 0.5 Hz.
  const double lo = fmin_hz.value_or(0), hi = fmax_hz.value_or(INFINITY);
  std::vector<std::size_t> lines;
  for (std::size_t k = 0; k < first.values.size(); ++k) {
    const double f = first.f0_hz + first.df_hz * static_cast<double>(k);
    if (f > 0 && f >= lo && f <= hi) lines.push_back(k);
  }
  if (lines.size() < 8)
    throw input_error("the band " + common::shortest(lo) + " to " + common::shortest(hi) + " Hz holds " +
                      std::to_string(lines.size()) + " lines of the input (at least 8 are needed)");
  for (std::size_t k : lines) out.band.frequencies_hz.push_back(first.f0_hz + first.df_hz * static_cast<double>(k));
  out.band.outputs = test.frfs.size();
  // h is output-major: all lines of output 0, then those of output 1, so output o at band line i
  // is h[o * lines + i].
  out.band.h.reserve(lines.size() * test.frfs.size());
  for (const measured_frf& f : test.frfs)
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Each value is scaled to SI by its own FRF's factor, then refused if either part is not
      // finite.
      const std::complex<double> v = f.values[lines[i]] * f.to_si;
      if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
        throw input_error(f.source + ": the value at " + common::shortest(out.band.frequencies_hz[i]) +
                          " Hz is not finite");
      out.band.h.push_back(v);
    }
  return out;
}

}  // namespace qv::modes_app
