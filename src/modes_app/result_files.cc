/*
 * Builds the text of each result file from a modes_result, whose band and analysis pointers must
 * be set, and writes them as one set. files_of calls each file's builder, then turns info_of's
 * keys into modes.info, adding each earlier file's name, size and FNV-1a digest, and puts
 * modes.info last. write_together fills a replacement per file and removes the earlier pictures
 * before committing all of them at once. worst_output is shared by fit.csv and modes.info, so both
 * name the same point.
 */
#include "modes_app/result_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "frf/uff58.h"
#include "frf/units.h"
#include "frf/run_record.h"
#include "modal/result_layout.h"
#include "modes_app/options.h"

namespace qv::modes_app {

namespace {

using common::append_shortest;

// Dataset 55's fields: I10, and E13.5 for its reals (-0 written as 0).
void append_i10(std::string& out, long v) { frf::append_uff_int(out, v, 10); }
// v == 0 also holds for -0.0, so both zeros are written as +0.
void append_e13(std::string& out, double v) { frf::append_uff_real(out, v == 0 ? 0.0 : v, 13, 5); }

// One row per mode, numbered from 1 in the fit's order.
std::string modes_csv(const modes_result& r) {
  std::string out = "mode,frequency_hz,damping_ratio,frequency_sd_hz,damping_ratio_sd\n";
  const auto& modes = r.analysis->fit.modes;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    out += std::to_string(i + 1);
    for (double v : {modes[i].frequency_hz, modes[i].damping_ratio, modes[i].frequency_sd_hz, modes[i].damping_ratio_sd}) {
      out += ',';
      append_shortest(out, v);
    }
    out += '\n';
  }
  return out;
}

// One row per response in band order. m.shape is indexed by output, so each mode's shape needs one
// entry per response.
std::string shapes_csv(const modes_result& r) {
  const auto& modes = r.analysis->fit.modes;
  std::string out = "node,direction";
  for (std::size_t i = 0; i < modes.size(); ++i)
    out += ",mode_" + std::to_string(i + 1) + "_re,mode_" + std::to_string(i + 1) + "_im";
  out += '\n';
  for (std::size_t o = 0; o < r.band->responses.size(); ++o) {
    out += std::to_string(r.band->responses[o].node) + "," + frf::format_direction(r.band->responses[o].direction);
    for (const auto& m : modes) {
      out += ',';
      append_shortest(out, m.shape[o].real());
      out += ',';
      append_shortest(out, m.shape[o].imag());
    }
    out += '\n';
  }
  return out;
}

// Dataset 55 per mode: structural model, complex eigenvalue (first order),
// 3-DOF translation per node, displacement, complex single precision.
std::string shapes_uff(const modes_result& r) {
  std::string out;
  const auto& modes = r.analysis->fit.modes;
  // Each node is kept once and sorted, so every mode gets one record per node in ascending order:
  // responses 12:+X, 3:+Z, 12:+Y give nodes 3, 12.
  std::vector<long> nodes;
  for (const frf::dof& d : r.band->responses)
    if (std::find(nodes.begin(), nodes.end(), d.node) == nodes.end()) nodes.push_back(d.node);
  std::sort(nodes.begin(), nodes.end());
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const auto& m = modes[i];
    out += "    -1\n    55\n";
    std::string id = "Mode " + std::to_string(i + 1) + " ";
    append_shortest(id, m.frequency_hz);
    id += " Hz, damping ratio ";
    append_shortest(id, m.damping_ratio);
    // The ID line is cut to 80 characters, the width of a record line.
    out += id.substr(0, 80) + "\n";
    out += std::string(kProgramName) + " " + kVersion + " run " + r.run_id + "\n";
    out += r.analysis->fit.mass_normalised ? "mass-normalised from the driving point\n"
                                           : "scaled to the largest component (no driving point)\n";
    out += "NONE\nNONE\n";
    for (long v : {1L, 3L, 2L, 8L, 5L, 3L}) append_i10(out, v);
    out += '\n';
    // The last field is the mode's number, from 1.
    for (long v : {2L, 6L, 1L, static_cast<long>(i + 1)}) append_i10(out, v);
    out += '\n';
    // The eigenvalue, and modal A and B of a mass-normalised mode: A = 2jω_d, B = -λA.
    const std::complex<double> a(0, 2 * m.lambda.imag()), b = -m.lambda * a;
    for (double v : {m.lambda.real(), m.lambda.imag(), a.real(), a.imag(), b.real(), b.imag()}) append_e13(out, v);
    out += '\n';
    for (long node : nodes) {
      std::complex<double> xyz[3] = {};
      for (std::size_t o = 0; o < r.band->responses.size(); ++o) {
        const frf::dof& d = r.band->responses[o];
        if (d.node != node) continue;
        // A direction ±1, ±2 or ±3 picks axis 0, 1 or 2. A negative direction flips the
        // component's sign, so -2 stores -shape on Y. Axes not measured at the node stay 0.
        const int axis = std::abs(d.direction) - 1;
        xyz[axis] = d.direction < 0 ? -m.shape[o] : m.shape[o];
      }
      append_i10(out, node);
      out += '\n';
      for (const auto& v : xyz) {
        append_e13(out, v.real());
        append_e13(out, v.imag());
      }
      out += '\n';
    }
    // Each mode's dataset is closed by its own -1 line.
    out += "    -1\n";
  }
  return out;
}

// One row per pole of the diagram, at every order, with its status named by status_name.
std::string stabilisation_csv(const modes_result& r) {
  std::string out = std::string(modal::kStabilisationHeader) + "\n";
  for (const modal::diagram_pole& p : r.analysis->diagram.poles) {
    out += std::to_string(p.order) + ',';
    append_shortest(out, p.pole.frequency_hz);
    out += ',';
    append_shortest(out, p.pole.damping_ratio);
    out += ',';
    out += modal::status_name(p.status);
    out += '\n';
  }
  return out;
}

}  // namespace

// max_element gives the first of equal maxima, so ties go to the earlier output. An empty
// fit_error yields 0.
std::size_t worst_output(const modes_result& r) {
  const std::vector<double>& e = r.analysis->fit.fit_error;
  return static_cast<std::size_t>(std::max_element(e.begin(), e.end()) - e.begin());
}

namespace {

// The points fit.csv holds: the driving point, when there is one, then the
// worst-fitted point.
std::vector<std::pair<const char*, std::size_t>> drawn_points(const modes_result& r) {
  // Driving point first, then the worst point. When the driving point is also the worst, it is
  // drawn twice under both roles.
  std::vector<std::pair<const char*, std::size_t>> points;
  if (r.driving_output) points.emplace_back(modal::kDrivingRole, *r.driving_output);
  points.emplace_back(modal::kWorstRole, worst_output(r));
  return points;
}

// The band's lines with the sum of every FRF's magnitude (the stabilisation
// diagram's backdrop) and the measured and resynthesised FRFs of the points
// drawn, in the band's units and form.
std::string fit_csv(const modes_result& r) {
  const modal::frf_band& band = r.band->band;
  const std::size_t lines = band.lines();
  // The backdrop at each line is the sum of |H| over all outputs.
  std::vector<double> sum(lines, 0.0);
  for (std::size_t o = 0; o < band.outputs; ++o) {
    const std::complex<double>* h = band.function(o, 0);
    for (std::size_t k = 0; k < lines; ++k) sum[k] += std::abs(h[k]);
  }
  const auto points = drawn_points(r);
  std::string out = modal::kFitHeader;
  std::vector<std::vector<std::complex<double>>> synthesised;
  for (const auto& [role, output] : points) {
    for (const char* part : {"_measured_re", "_measured_im", "_synthesised_re", "_synthesised_im"})
      out += std::string(",") + role + part;
    // Each drawn point is resynthesised once, before the rows, in the same order as `points`.
    synthesised.push_back(modal::resynthesise(band, r.analysis->fit, output));
  }
  out += '\n';
  for (std::size_t k = 0; k < lines; ++k) {
    append_shortest(out, band.frequencies_hz[k]);
    out += ',';
    append_shortest(out, sum[k]);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::complex<double> measured = band.function(points[i].second, 0)[k];
      for (double v : {measured.real(), measured.imag(), synthesised[i][k].real(), synthesised[i][k].imag()}) {
        out += ',';
        append_shortest(out, v);
      }
    }
    out += '\n';
  }
  return out;
}

std::string form_name(modal::frf_form f) {
  // The cast below maps one enum onto the other. It is valid only while both number these forms
  // alike, and the build fails if they part.
  static_assert(static_cast<int>(modal::frf_form::accelerance) == frf::form_order(frf::frf_form::accelerance) &&
                static_cast<int>(modal::frf_form::mobility) == frf::form_order(frf::frf_form::mobility));
  return std::string(frf::form_name(static_cast<frf::frf_form>(f)));
}

}  // namespace

info_lines info_of(const modes_result& r) {
  info_lines info = {{"program", kProgramName}, {"version", kVersion}, {"run_id", r.run_id}};
  const auto add = [&](const std::string& key, double v) { info.emplace_back(key, common::shortest(v)); };
  for (std::size_t i = 0; i < r.inputs.size(); ++i) info.emplace_back("input_" + std::to_string(i + 1), r.inputs[i]);
  const modal::frf_band& band = r.band->band;
  // front and back assume a band with lines, which band_of ensures by needing at least 8.
  add("fmin_hz", band.frequencies_hz.front());
  add("fmax_hz", band.frequencies_hz.back());
  info.emplace_back("lines", std::to_string(band.lines()));
  info.emplace_back("points", std::to_string(band.outputs));
  info.emplace_back("reference_dof", frf::format_dof(r.band->reference));
  info.emplace_back("form", r.band->form_known ? form_name(band.form) : "unknown");
  info.emplace_back("driving_point", r.driving_output ? frf::format_dof(r.band->responses[*r.driving_output]) : "none");
  info.emplace_back("worst_fit_point", frf::format_dof(r.band->responses[worst_output(r)]));
  info.emplace_back("shapes", r.analysis->fit.mass_normalised ? "mass-normalised" : "largest component 1");
  add("exp_decay_per_s", r.band->exp_decay_per_s);
  info.emplace_back("max_order", std::to_string(r.analysis->max_order));
  const modal::stabilisation_rules& rules = r.analysis->rules;
  add("rule_frequency_tolerance", rules.frequency_tolerance);
  add("rule_damping_tolerance", rules.damping_tolerance);
  add("rule_min_mac", rules.min_mac);
  add("rule_max_damping_ratio", rules.max_damping);
  info.emplace_back("rule_min_stable_orders", std::to_string(rules.min_stable_orders));
  info.emplace_back("modes", std::to_string(r.analysis->fit.modes.size()));
  // One fit error key per response, named by its DOF.
  for (std::size_t o = 0; o < r.band->responses.size(); ++o)
    add("fit_error_" + frf::format_dof(r.band->responses[o]), r.analysis->fit.fit_error[o]);
  info.emplace_back("warnings", std::to_string(r.warnings.size()));
  return info;
}

modes_files files_of(const modes_result& r) {
  modes_files set{{{modal::kStabilisationName, stabilisation_csv(r)},
                   {modal::kFitName, fit_csv(r)},
                   {"shapes.csv", shapes_csv(r)},
                   {"shapes.uff", shapes_uff(r)},
                   {modal::kModesCsvName, modes_csv(r)}}};
  // modes.info escaped as frf.info is, so that no input's name adds a line,
  // and naming each file of the set with its size and digest.
  std::string info;
  for (const auto& [key, value] : info_of(r)) info += key + "=" + frf::escape_info_value(value) + "\n";
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const std::string key = "set_file_" + std::to_string(i + 1);
    const std::string& text = set.files[i].second;
    // Example: set_file_1, set_file_1_bytes and set_file_1_fnv1a64 give the first file's name,
    // size and digest. modes.info is appended after this loop, so it does not list itself.
    info += key + "=" + set.files[i].first + "\n" + key + "_bytes=" + std::to_string(text.size()) + "\n" + key +
            "_fnv1a64=" + frf::hex64(frf::fnv1a64(text)) + "\n";
  }
  set.files.emplace_back(modal::kModesInfoName, std::move(info));
  return set;
}

void write_together(const std::string& dir, const modes_files& files) {
  // Stale temporary files are cleared before any new ones are made.
  common::remove_stale_temps(dir);
  std::vector<std::unique_ptr<common::replacement>> open;
  std::vector<common::replacement*> order;
  for (const auto& [name, text] : files.files) {
    // Every file is opened and filled before anything is renamed. `open` owns the replacements,
    // and `order` keeps the set's order, so modes.info, last in the set, commits last.
    open.push_back(std::make_unique<common::replacement>((std::filesystem::path(dir) / name).string()));
    open.back()->append(text);
    order.push_back(open.back().get());
  }
  // The pictures of the earlier results go before these replace them.
  for (const char* picture : modal::kModesPictureNames) {
    const std::string path = (std::filesystem::path(dir) / picture).string();
    // A missing picture is fine. Any other failure throws before commit_together is reached, so
    // none of the new files replaces an old one.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw common::file_error(path, "cannot remove the earlier picture", errno);
  }
  common::commit_together(order);
}

}  // namespace qv::modes_app
