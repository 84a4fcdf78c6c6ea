// The FRFs of a test from the command line's inputs: UFF58 files (function
// type 4 datasets; others passed over) and quorvid-frf result folders (their
// frf.uff, or frf.csv with the DOFs in frf.info), with each FRF's form, units
// and the exponential window's decay quorvid-frf recorded.
//
//   measured_test t = read_inputs({"test/frf.uff", "extra.unv"});  // throws input_error
//   modal::frf_band band = band_of(t, 20, 400);                      // throws input_error
//
// A folder of a --points test holds frf.uff and one folder per point, named
// as the point (ID line 2 of its datasets), whose frf.info gives
// exp_decay_per_s; a folder of one run holds frf.csv and frf.info, which must
// name response_dof (and reference_dof, default 1:+Z). Result folders are
// read and checked by quorvid-frf's own reader (frf/result_reader.h): one
// run's whole set, every field as quorvid-frf writes it.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frf/uff58.h"
#include "modal/frf_band.h"

namespace qv::modes_app {

class input_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct measured_frf {
  std::string source{};  // the file, and the dataset or folder within it
  frf::dof response{}, reference{};
  double f0_hz = 0, df_hz = 0;
  std::vector<std::complex<double>> values{};
  std::optional<modal::frf_form> form{};  // none: not told by the input
  double to_si = 1;                       // the factor to m (/s, /s²) per N, 1 when the units are not known
  std::string unit{};                     // the FRF's units as the input labels them
  double exp_decay_per_s = 0;
};

struct measured_test {
  std::vector<measured_frf> frfs{};
  std::vector<std::string> notes{};  // what the report should say about the inputs
};

measured_test read_inputs(const std::vector<std::string>& paths);

// What the fit is given: the FRFs' lines in [fmin, fmax] (0 Hz never), in
// SI units, in their common form, the test's one reference.
struct test_band {
  modal::frf_band band{};
  std::vector<frf::dof> responses{};  // per output
  frf::dof reference{};
  bool form_known = true;
  double exp_decay_per_s = 0;
  std::vector<std::string> warnings{};
};

// Throws input_error when the FRFs have different lines, several reference
// DOFs, one response DOF twice, different forms, a value that is not finite
// in the band, or fewer than 8 lines in the band.
test_band band_of(const measured_test& test, std::optional<double> fmin_hz, std::optional<double> fmax_hz);

}  // namespace qv::modes_app
