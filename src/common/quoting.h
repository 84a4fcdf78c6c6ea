// Names and fields quoted for a message, so that any byte in them shows and the
// message stays one line on a terminal:
//
//   "cannot read " + qv::common::quoted(name)     // 'a\nb.txt' for a name with a line end
//   qv::common::quoted(field, '"')                 // "12,5"
//
// The text goes between two marks; a control byte is written as a C escape
// (\n, \t, \r, else \xHH), and the mark and the backslash get a backslash.
// Other bytes, UTF-8 included, are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace qv::common {

std::string quoted(std::string_view text, char mark = '\'');

}  // namespace qv::common
