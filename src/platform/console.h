// The console: replies read from standard input, messages written to standard
// output, errors to standard error. Every message is handed to the terminal as
// soon as it is written, so a prompt is visible before the read that answers
// it and progress is visible before long work.
//
//   console con;              // standard input, output and error
//   say(con, "\n limit = %ld ", limit);
//   complain(con, "\n Error: cannot read standard input: %s \n", reason);
//
// Tests build a console over in-memory replies and captured texts.
//
// A program calls open_missing_standard_descriptors() before it opens anything
// else, so that no file it opens later becomes its standard input or output.
#pragma once

#include <string>

#include "platform/streams.h"

namespace qv {

// The longest reply word (a number or a file name) the dialogue takes: a
// longer one is no reply but an endless input (/dev/zero, a binary file).
constexpr size_t kLongestReply = 4096;

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; false when
// that cannot be done.
bool open_missing_standard_descriptors();

struct console {
  in_stream in;
  out_stream out;
  out_stream err;
  char in_buffer[4096];
  char out_buffer[4096];
  char err_buffer[1024];

  // Standard input, output and error.
  console();
  // Replies from `replies`, messages collected in *transcript, errors in *errors.
  console(const std::string& replies, std::string* transcript, std::string* errors);
  console(const console&) = delete;
  console& operator=(const console&) = delete;

 private:
  std::string replies_;
};

template <class... Args>
  requires(printable<Args> && ...)
void say(console& con, format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
  con.out.print(fmt, args...);
  con.out.flush();
}

template <class... Args>
  requires(printable<Args> && ...)
void complain(console& con, format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
  con.err.print(fmt, args...);
  con.err.flush();
}

}  // namespace qv
