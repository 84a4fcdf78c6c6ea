// Buffered streams and the scanf-like readers; see streams.h.
#include "platform/streams.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace qv {

void in_stream::attach(int fd, char* buf, size_t cap) {
  fd_ = fd;
  buf_ = buf;
  cap_ = cap;
  pos_ = end_ = 0;
  eof_ = memory_ = false;
  err_ = 0;
}

void in_stream::attach_memory(const char* data, size_t len) {
  static char empty[1];
  fd_ = -1;
  buf_ = len ? const_cast<char*>(data) : empty;  // never written in memory mode
  cap_ = len;
  pos_ = 0;
  end_ = len;
  eof_ = memory_ = true;
  err_ = 0;
}

void in_stream::detach() {
  fd_ = -1;
  buf_ = nullptr;
  cap_ = pos_ = end_ = 0;
  eof_ = memory_ = false;
}

size_t in_stream::fill(size_t n) {
  if (end_ - pos_ >= n || eof_) return end_ - pos_;
  if (pos_ > 0) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < n && !eof_) {
    ssize_t got = ::read(fd_, buf_ + end_, cap_ - end_);
    if (got > 0) {
      end_ += size_t(got);
    } else if (got == 0) {
      eof_ = true;
    } else if (errno != EINTR) {
      err_ = errno;
      eof_ = true;
    }
  }
  return end_;
}

bool in_stream::rewind() {
  pos_ = 0;
  if (memory_) return true;
  end_ = 0;
  eof_ = false;
  err_ = 0;
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    err_ = errno;
    eof_ = true;
    return false;
  }
  return true;
}

void out_stream::attach(int fd, char* buf, size_t cap, common::disk& disk) {
  fd_ = fd;
  disk_ = &disk;
  text_ = nullptr;
  buf_ = buf;
  cap_ = cap;
  len_ = 0;
  err_ = 0;
}

void out_stream::attach_string(std::string* text, char* buf, size_t cap) {
  attach(-1, buf, cap);
  text_ = text;
}

void out_stream::detach() {
  fd_ = -1;
  text_ = nullptr;
  buf_ = nullptr;
  cap_ = len_ = 0;
}

void out_stream::write(const char* data, size_t n) {
  if (cap_ == 0) {  // not attached to a file: nothing can be written
    if (err_ == 0) err_ = EBADF;
    return;
  }
  while (n > 0) {
    size_t room = cap_ - len_;
    if (room == 0) {
      flush();
      room = cap_;
    }
    size_t part = n < room ? n : room;
    std::memcpy(buf_ + len_, data, part);
    len_ += part;
    data += part;
    n -= part;
  }
}

void out_stream::print_long(const char* format_text, const format_arg* args, int count, size_t bound) {
  std::string text(bound, '\0');
  write(text.data(), detail::format_args(text.data(), format_text, args, count));
}

void out_stream::print_long_line(const line_format& fmt, const double* values) {
  std::string text(size_t(fmt.numeric_bound()), '\0');
  write(text.data(), detail::format_reals(text.data(), fmt, values));
}

void out_stream::flush() {
  if (text_ != nullptr) {
    text_->append(buf_, len_);
    len_ = 0;
    return;
  }
  size_t done = 0;
  while (done < len_ && err_ == 0) {
    ssize_t put = disk_->write(fd_, buf_ + done, len_ - done);
    if (put >= 0) {
      done += size_t(put);
    } else if (errno != EINTR) {
      err_ = errno;
    }
  }
  len_ = 0;  // after an error the rest is discarded; error() tells
}

namespace {

inline bool is_digit(int c) { return unsigned(c - '0') < 10u; }

// Consumes a run of decimal digits, handing each to sink; stops after `most`
// of them. Returns the number consumed.
template <class Sink>
size_t digit_run(in_stream& in, Sink&& sink, size_t most = SIZE_MAX) {
  size_t taken = 0;
  for (;;) {
    size_t avail = in.available();
    if (avail == 0 && (avail = in.fill(1)) == 0) return taken;
    if (avail > most - taken) avail = most - taken;
    const char* p = in.cur();
    size_t i = 0;
    while (i < avail && is_digit(p[i])) sink(p[i++]);
    in.advance(i);
    taken += i;
    if (i < avail || taken == most) return taken;
  }
}

// Case-insensitive match of word at p (avail bytes there).
bool matches(const char* p, size_t avail, const char* word) {
  size_t n = std::strlen(word);
  if (avail < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if ((p[i] | 0x20) != word[i]) return false;
  }
  return true;
}

// Significant digits kept; beyond them only whether any is non-zero matters
// (no rounding boundary of a float or double needs more than 767 digits).
constexpr int kMaxDigits = 800;

// Bytes at hand in which a number is read in place; a number that may go on
// past them goes the general way.
constexpr size_t kLookahead = 32;

// The common number, read in place: a sign, then digits or a point, wholly in
// p[0, avail) (`ends`: the input ends there). from_chars takes the longest
// prefix of the decimal grammar, as strtod does, and rounds correctly (a float
// straight to single precision). Returns the bytes taken, or 0 to leave the
// text to the general reader: no number here, inf or nan, a value beyond the
// range, or a token that may go on past the bytes at hand.
template <class T>
inline size_t scan_real_in_place(const char* p, size_t avail, bool ends, T& value) {
  const char* const end = p + avail;
  const bool negative = *p == '-';
  const char* const start = p + (*p == '+' || *p == '-');  // from_chars takes no '+'
  if (start == end || !(is_digit(*start) || *start == '.')) return 0;
  T v;
  const auto r = std::from_chars(start, end, v);
  if (r.ec != std::errc()) return 0;
  // An exponent ("e", a sign, a digit) is decided by 3 bytes after the number.
  if (!ends && end - r.ptr < 3) return 0;
  value = negative ? -v : v;
  return size_t(r.ptr - p);
}

// Any number, at a byte that is not white space, in a fixed amount of memory
// however long it is: the significant digits up to kMaxDigits, whether any
// later digit is non-zero, and the decimal exponent, handed to from_chars.
template <class T>
[[gnu::noinline]] int scan_real_general(in_stream& in, T& value) {
  size_t avail = in.fill(9);
  const char* p = in.cur();
  size_t i = 0;
  bool negative = false;
  if (p[0] == '+' || p[0] == '-') {
    negative = p[0] == '-';
    i = 1;
  }
  if (i < avail && (p[i] | 0x20) == 'i') {
    if (!matches(p + i, avail - i, "inf")) return 0;
    in.advance(i + (matches(p + i, avail - i, "infinity") ? 8 : 3));
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return 1;
  }
  if (i < avail && (p[i] | 0x20) == 'n') {
    if (!matches(p + i, avail - i, "nan")) return 0;
    in.advance(i + 3);
    T nan = std::numeric_limits<T>::quiet_NaN();
    value = negative ? -nan : nan;
    return 1;
  }
  bool digit_first = i < avail && is_digit(p[i]);
  bool point_digit = i + 1 < avail && p[i] == '.' && is_digit(p[i + 1]);
  if (!digit_first && !point_digit) return 0;
  in.advance(i);

  // value = 0.digits * 10^exp10 (then times 10^exponent)
  char text[kMaxDigits + 40] = {'0', '.'};
  char* digits = text + 2;
  int nd = 0;
  bool sticky = false;
  bool nonzero = false;
  long long exp10 = 0;
  auto keep = [&](char c) {
    if (nd < kMaxDigits) digits[nd++] = c;
    else if (c != '0') sticky = true;
  };
  digit_run(in, [&](char c) {
    if (c == '0' && !nonzero) return;
    nonzero = true;
    keep(c);
    ++exp10;
  });
  if (in.peek() == '.') {
    in.advance(1);
    digit_run(in, [&](char c) {
      if (c == '0' && !nonzero) {
        --exp10;
        return;
      }
      nonzero = true;
      keep(c);
    });
  }
  long long exponent = 0;
  avail = in.fill(3);
  const char* q = in.cur();
  if (avail >= 2 && (q[0] | 0x20) == 'e') {
    size_t j = 1;
    bool exp_negative = false;
    if (q[1] == '+' || q[1] == '-') {
      exp_negative = q[1] == '-';
      j = 2;
    }
    if (j < avail && is_digit(q[j])) {
      in.advance(j);
      digit_run(in, [&](char c) {
        if (exponent < 1000000000) exponent = exponent * 10 + (c - '0');
      });
      if (exp_negative) exponent = -exponent;
    }
  }
  if (nd == 0) {
    value = negative ? T(-0.0) : T(0.0);
    return 1;
  }
  long long total = exp10 + exponent;
  if (total > 100000) total = 100000;  // far beyond any finite value either way
  if (total < -100000) total = -100000;
  char* end = digits + nd;
  if (sticky) *end++ = '1';
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, total).ptr;
  T v{};
  auto r = std::from_chars(text, end, v);
  if (r.ec == std::errc::result_out_of_range) {  // from_chars leaves v as it was
    v = total > 0 ? std::numeric_limits<T>::infinity() : T(0.0);
  }
  value = negative ? -v : v;
  return 1;
}


template <class T>
[[gnu::always_inline]] inline int scan_real_impl(in_stream& in, T& value) {
  // Most numbers, and the blanks before them, lie in the bytes at hand.
  const char* p = in.cur();
  size_t avail = in.available();
  size_t blanks = 0;
  while (blanks < avail && is_space(static_cast<unsigned char>(p[blanks]))) ++blanks;
  if (blanks < avail) {
    in.advance(blanks);
    if (size_t used = scan_real_in_place(p + blanks, avail - blanks, false, value)) {
      in.advance(used);
      return 1;
    }
  }
  if (!skip_space(in)) return kEndOfInput;
  avail = in.fill(kLookahead);
  if (size_t used = scan_real_in_place(in.cur(), in.available(), avail < kLookahead, value)) {
    in.advance(used);
    return 1;
  }
  return scan_real_general(in, value);
}

}  // namespace

bool skip_space(in_stream& in) {
  for (;;) {
    size_t avail = in.available();
    if (avail == 0 && (avail = in.fill(1)) == 0) return false;
    const char* p = in.cur();
    size_t i = 0;
    while (i < avail && is_space(static_cast<unsigned char>(p[i]))) ++i;
    in.advance(i);
    if (i < avail) return true;
  }
}

int scan_int(in_stream& in, int32_t& value, size_t longest) {
  if (!skip_space(in)) return kEndOfInput;
  size_t avail = in.fill(2);
  const char* p = in.cur();
  size_t i = 0;
  bool negative = false;
  if (p[0] == '+' || p[0] == '-') {
    negative = p[0] == '-';
    i = 1;
  }
  if (i >= avail || !is_digit(p[i])) return 0;
  in.advance(i);
  uint64_t magnitude = 0;
  bool overflow = false;
  // One digit past the longest text tells that it goes on.
  const size_t most = longest - i < SIZE_MAX ? longest - i + 1 : SIZE_MAX;
  const size_t digits = digit_run(
      in,
      [&](char c) {
        if (overflow) return;
        magnitude = magnitude * 10 + uint64_t(c - '0');
        if (magnitude > 2147483648ull) overflow = true;
      },
      most);
  if (digits == most && most != SIZE_MAX) return kEndlessText;
  if (overflow || (!negative && magnitude > 2147483647ull)) {
    value = 0;
  } else {
    value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
  }
  return 1;
}

int scan_word(in_stream& in, char* buf, size_t cap, bool* too_long, size_t longest) {
  if (too_long) *too_long = false;
  if (!skip_space(in)) return kEndOfInput;
  size_t len = 0, taken = 0;
  for (;;) {
    size_t avail = in.available();
    if (avail == 0 && (avail = in.fill(1)) == 0) break;
    const char* p = in.cur();
    size_t i = 0;
    while (i < avail && !is_space(static_cast<unsigned char>(p[i]))) ++i;
    size_t keep = len + i < cap - 1 ? i : cap - 1 - len;
    std::memcpy(buf + len, p, keep);
    len += keep;
    if (keep < i && too_long) *too_long = true;
    in.advance(i);
    taken += i;
    if (taken > longest) {
      buf[len] = '\0';
      return kEndlessText;
    }
    if (i < avail) break;
  }
  buf[len] = '\0';
  return 1;
}

int scan_real(in_stream& in, double& value) { return scan_real_impl(in, value); }
int scan_real(in_stream& in, float& value) { return scan_real_impl(in, value); }

int scan_record(in_stream& in, double& time, float& amplitude) {
  int r = scan_real(in, time);
  if (r != 1) return r;
  if (scan_real(in, amplitude) != 1) return 1;
  skip_space(in);
  return 2;
}

int scan_columns(in_stream& in, double& a, double& b, double& c) {
  double* field[3] = {&a, &b, &c};
  for (int n = 0; n < 3; ++n) {
    int r = scan_real(in, *field[n]);
    if (r != 1) return n == 0 ? r : n;
  }
  return 3;
}

}  // namespace qv
