// Shortest round-trip number text; see number_text.h.
#include "common/number_text.h"

#include <charconv>
#include <cmath>

namespace qv::common {

void append_shortest(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  char text[32];  // the longest shortest form, "-2.2250738585072014e-308", is 24
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string shortest(double v) {
  std::string text;
  append_shortest(text, v);
  return text;
}

}  // namespace qv::common
