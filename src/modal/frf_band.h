// The FRFs a modal fit works on: every response DOF's FRF to each reference
// over the lines of the band fitted, with the form they are in.
//
//   frf_band band{.form = frf_form::accelerance, .frequencies_hz = {...}, .outputs = 5, .references = 1};
//   band.h.resize(5 * band.frequencies_hz.size());  // band.at(output, reference, line)
//
// The estimator takes several references in the layout; the fit of this
// version takes one.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace qv::modal {

// The power of jω that turns a receptance (displacement per force) into the form.
enum class frf_form { receptance = 0, mobility = 1, accelerance = 2 };

struct frf_band {
  frf_form form = frf_form::receptance;
  std::vector<double> frequencies_hz{};  // even steps, all above 0
  std::size_t outputs = 0;
  std::size_t references = 1;
  // Line-major per function: function (output * references + reference), then line.
  std::vector<std::complex<double>> h{};

  std::size_t lines() const { return frequencies_hz.size(); }
  std::size_t functions() const { return outputs * references; }
  const std::complex<double>* function(std::size_t output, std::size_t reference) const {
    return h.data() + (output * references + reference) * lines();
  }
};

}  // namespace qv::modal
