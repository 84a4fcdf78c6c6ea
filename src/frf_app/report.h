// The console report of a point: what was read, how it was averaged, and the
// figures a user checks first (resolution, peak of |H1|, coherence there).
//
//   std::cout << report_text(result, request);
//   fmt::format("{:>12}", console_number{x});   // a number as the report writes it
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>

#include "frf/analysis.h"

namespace qv::frf_app {

std::string report_text(const frf::analysis& result, const frf::analysis_request& request);

// A number as the report shows it: six significant digits (as printf's %.6g),
// "nan" for every NaN. Formatted with fmt, width and alignment included.
struct console_number {
  double value;
};

}  // namespace qv::frf_app

template <>
struct fmt::formatter<qv::frf_app::console_number> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(qv::frf_app::console_number n, FormatContext& ctx) const {
    fmt::basic_memory_buffer<char, 32> text;
    if (std::isnan(n.value)) {
      fmt::format_to(std::back_inserter(text), "nan");
    } else {
      fmt::format_to(std::back_inserter(text), "{:.6g}", n.value);
    }
    return fmt::formatter<std::string_view>::format(std::string_view(text.data(), text.size()), ctx);
  }
};
