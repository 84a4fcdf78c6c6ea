// Quoting of names for messages; see quoting.h.
#include "common/quoting.h"

namespace qv::common {

std::string quoted(std::string_view text, char mark) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The two marks plus the text are the least the result can be; escapes only make it longer.
  out.reserve(text.size() + 2);
  out += mark;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      // For example, byte 0x1B gives kHex[1] and kHex[11], written as \x1b; 0x7F (DEL) gives \x7f.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      // The mark and the backslash are escaped so the quoted text can be read back without
      // ambiguity.
      if (c == mark || c == '\\') out += '\\';
      out += c;
    }
  }
  out += mark;
  return out;
}

}  // namespace qv::common
