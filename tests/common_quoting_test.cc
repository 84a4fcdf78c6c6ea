// The floor's quoting of names for messages: every byte shows, the message
// stays one line, and the mark and the backslash are escaped.
#include <gtest/gtest.h>

#include <string>

#include "common/quoting.h"

namespace {



TEST(CommonQuoting, EscapesWhatWouldHideOrBreakTheLine) {
  const struct {
    std::string text;
    char mark;
    const char* expected;
  } cases[] = {
      {"force.txt", '\'', "'force.txt'"},
      {"", '\'', "''"},
      {"a b", '\'', "'a b'"},
      {"line\nend", '\'', "'line\\nend'"},
      {"tab\there", '\'', "'tab\\there'"},
      {"cr\r", '\'', "'cr\\r'"},
      {"\x1b[31mred", '\'', "'\\x1b[31mred'"},
      {std::string("nul\0x", 5), '\'', "'nul\\x00x'"},
      {"del\x7f", '\'', "'del\\x7f'"},
      {"it's", '\'', "'it\\'s'"},
      {"back\\slash", '\'', "'back\\\\slash'"},
      {"say \"hi\" it's", '"', "\"say \\\"hi\\\" it's\""},
      {"12,5", '"', "\"12,5\""},
      {"caf\xc3\xa9", '\'', "'caf\xc3\xa9'"},  // UTF-8 kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(qv::common::quoted(c.text, c.mark), c.expected);
  }
}

}  // namespace
