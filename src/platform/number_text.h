// Formatted number text: the printf-style conversions the program writes.
//
// A format is a string literal, parsed and checked against the types of the
// arguments when the call is compiled, as format_to, out_stream::print and
// say() take it. It may hold literal text and the conversions %d, %ld, %s,
// %W.Pe and %W.Pg. Numbers come out with the digits of C's printf (correctly
// rounded), except that every exponent is written with its sign and at least
// three digits (1.500000e+000, 2e-005), a NaN is always "nan" and the field
// width counts the widened text.
//
//   char line[128];
//   size_t n = format_to(line, "%15.6e %15.6e \n", f, m);
//
// Each conversion takes one kind of argument: %s text (a const char* or a char
// array), %d and %ld an integer (not a bool or a char), %e and %g a double (a
// float is widened by the caller: which value is written matters). A wrong
// kind, a missing or extra argument, a width above 64 or a precision above 17
// does not compile.
//
// A line_format, the format of a result file's line (two or three e or g
// conversions), is small enough to be copied with every line that the writer
// thread (line_writer.h) formats.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace qv {

// Every rounding of the program is part of its results: doubles are IEEE
// binary64 and every operation rounds to double (no wider evaluation).
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);
static_assert(FLT_EVAL_METHOD == 0, "expressions must be evaluated in their own type");

// One conversion of a format. Compile-time formats hold int fields only:
// clang 14 lays out constants with narrower array members wrongly.
struct conversion {
  int type = 0;        // 'd', 's', 'e' or 'g'
  int width = 0;
  int precision = -1;  // -1: not given
  int end = 0;         // offset in the text just past the conversion
};

namespace detail {

// Called (never defined as constexpr) where a format check fails, so that the
// compiler's message names the reason.
void format_has_an_unsupported_conversion();
void format_width_or_precision_out_of_range();
void format_has_too_many_conversions();
void format_arguments_and_conversions_differ_in_number();
void format_argument_does_not_match_its_conversion();
void line_format_takes_two_or_three_e_or_g_conversions();
void line_format_text_is_too_long();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace detail

// A format string parsed at compile time; the checks against argument types
// are format_string's.
class format {
 public:
  static constexpr int kMaxConversions = 8;
  static constexpr int kMaxWidth = 64;
  static constexpr int kMaxPrecision = 17;

  consteval explicit format(const char* text) : text_(text) {
    int len = 0;
    while (text[len] != '\0') ++len;
    length_ = len;
    int bound = 0;
    for (int p = 0; p < len;) {
      if (text[p] != '%') {
        ++bound;
        ++p;
        continue;
      }
      ++p;
      conversion c;
      // Each number is checked as it grows, so no digit string can overflow.
      int width = 0;
      while (p < len && detail::is_digit(text[p])) {
        width = width * 10 + (text[p++] - '0');
        if (width > kMaxWidth) detail::format_width_or_precision_out_of_range();
      }
      c.width = width;
      if (p < len && text[p] == '.') {
        ++p;
        int precision = 0;
        while (p < len && detail::is_digit(text[p])) {
          precision = precision * 10 + (text[p++] - '0');
          if (precision > kMaxPrecision) detail::format_width_or_precision_out_of_range();
        }
        c.precision = precision;
      }
      const bool is_long = p < len && text[p] == 'l';
      if (is_long) ++p;
      if (p >= len) detail::format_has_an_unsupported_conversion();
      c.type = text[p++];
      const bool real = c.type == 'e' || c.type == 'g';
      if (!real && c.type != 'd' && c.type != 's') detail::format_has_an_unsupported_conversion();
      if (is_long && c.type != 'd') detail::format_has_an_unsupported_conversion();  // %ld only
      if (!real && c.precision >= 0) detail::format_has_an_unsupported_conversion();  // %W.Pe, %W.Pg only
      c.end = p;
      if (count_ == kMaxConversions) detail::format_has_too_many_conversions();
      conv_[count_++] = c;
      // The numeric conversions write their field and may use 32 bytes past it.
      if (c.type == 's') has_text_ = 1;
      else bound += c.width + 32;
    }
    numeric_bound_ = bound;
  }

  constexpr const char* text() const { return text_; }
  constexpr int length() const { return length_; }
  constexpr int count() const { return count_; }
  constexpr conversion conv(int n) const { return conv_[n]; }
  // Room for the literal text and the numeric conversions, strings excluded.
  constexpr int numeric_bound() const { return numeric_bound_; }
  constexpr bool has_text() const { return has_text_ != 0; }

 private:
  const char* text_;
  int length_ = 0;
  int count_ = 0;
  int numeric_bound_ = 0;
  int has_text_ = 0;
  conversion conv_[kMaxConversions]{};
};

// The format of a result file's line: two or three e or g conversions, in a
// text of at most 255 bytes. Its parsed form is a few words, copied with each
// line handed to the writer thread, so a format written at the call site is
// as safe as a named constant.
class line_format {
 public:
  static constexpr int kMaxLength = 255;
  // The most room a line_format's line needs.
  static constexpr int kMaxBound = kMaxLength + 3 * (format::kMaxWidth + 32);

  // No conversions, no text (the writer thread's queue holds such ones while unused).
  constexpr line_format() : text_("") {}
  consteval line_format(const char* text) : text_(text) {  // NOLINT: implicit by design
    const format f(text);
    if (f.count() < 2 || f.count() > 3) detail::line_format_takes_two_or_three_e_or_g_conversions();
    if (f.length() > kMaxLength) detail::line_format_text_is_too_long();
    length_ = f.length();
    count_ = f.count();
    bound_ = f.numeric_bound();
    for (int n = 0; n < count_; ++n) {
      const conversion c = f.conv(n);
      if (c.type != 'e' && c.type != 'g') detail::line_format_takes_two_or_three_e_or_g_conversions();
      packed_[n] = c.type | c.width << 8 | (c.precision + 1) << 16 | c.end << 24;
    }
  }

  constexpr const char* text() const { return text_; }
  constexpr int length() const { return length_; }
  constexpr int count() const { return count_; }
  constexpr conversion conv(int n) const {
    const int p = packed_[n];
    return {p & 0xff, (p >> 8) & 0xff, ((p >> 16) & 0xff) - 1, (p >> 24) & 0xff};
  }
  constexpr int numeric_bound() const { return bound_; }

 private:
  const char* text_;
  int length_ = 0;
  int count_ = 0;
  int bound_ = 0;
  int packed_[3]{};  // type | width << 8 | (precision + 1) << 16 | end << 24
};

// The kind of argument a conversion takes: 'i' an integer, 'r' a double, 't'
// text, 0 none.
template <class T>
consteval char argument_kind() {
  using U = std::remove_cvref_t<T>;
  using D = std::decay_t<U>;  // a char array is text, as its first char's address
  if constexpr (std::is_same_v<U, double>) return 'r';
  else if constexpr (std::is_pointer_v<D>)
    return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, char> ? 't' : 0;
  else if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char> || std::is_same_v<U, wchar_t> ||
                     std::is_same_v<U, char8_t> || std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t>)
    return 0;  // a character or a truth value is not a number to write
  else return std::is_integral_v<U> ? 'i' : 0;
}

// A type that some conversion takes.
template <class T>
concept printable = argument_kind<T>() != 0;

namespace detail {

// Whether `fmt` takes arguments of types Args, in order.
template <class... Args>
consteval bool accepts(const format& fmt) {
  if (fmt.count() != int(sizeof...(Args))) return false;
  const char kinds[] = {argument_kind<Args>()..., 0};
  for (int n = 0; n < fmt.count(); ++n) {
    const int t = fmt.conv(n).type;
    const char want = t == 'd' ? 'i' : t == 's' ? 't' : 'r';
    if (kinds[n] != want) return false;
  }
  return true;
}

}  // namespace detail

// Whether the format text `text` takes arguments of types Args (a malformed
// text does not compile).
template <class... Args>
consteval bool format_accepts(const char* text) {
  return detail::accepts<Args...>(format(text));
}

// A format whose conversions take arguments of types Args, checked when it is
// compiled. Functions take it as format_string<std::type_identity_t<Args>...>
// so that Args come from the arguments and a string literal converts.
template <class... Args>
class format_string {
 public:
  consteval format_string(const char* text) : fmt_(text) { check(); }  // NOLINT: implicit by design
  consteval format_string(const line_format& line) : fmt_(line.text()) { check(); }  // NOLINT

  constexpr const format& get() const { return fmt_; }

 private:
  format fmt_;

  consteval void check() const {
    if (fmt_.count() != int(sizeof...(Args))) detail::format_arguments_and_conversions_differ_in_number();
    if (!detail::accepts<Args...>(fmt_)) detail::format_argument_does_not_match_its_conversion();
  }
};

// A line_format whose conversions number N, checked when it is compiled.
template <int N>
class line_format_of {
 public:
  consteval line_format_of(const char* text) : line_(text) { check(); }  // NOLINT: implicit by design
  consteval line_format_of(const line_format& line) : line_(line) { check(); }  // NOLINT

  constexpr const line_format& get() const { return line_; }

 private:
  line_format line_;

  consteval void check() const {
    if (line_.count() != N) detail::format_arguments_and_conversions_differ_in_number();
  }
};

// One argument of a formatted write, of the kind its conversion takes.
struct format_arg {
  enum class kind : uint8_t { signed_integer, unsigned_integer, real, text } k;
  union {
    long long i;
    unsigned long long u;
    double d;
    const char* s;
  };
  format_arg() : k(kind::signed_integer), i(0) {}
  template <class T>
    requires(argument_kind<T>() == 'i')
  format_arg(T v) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T>) {
      k = kind::signed_integer;
      i = v;
    } else {
      k = kind::unsigned_integer;
      u = v;
    }
  }
  format_arg(double v) : k(kind::real), d(v) {}       // NOLINT
  format_arg(float v) = delete;  // widen explicitly: which value is written matters
  format_arg(const char* v) : k(kind::text), s(v) {}  // NOLINT
};

namespace detail {

// Room needed to format `fmt` with `args` (never less than what is written).
size_t format_bound(const format& fmt, const format_arg* args);

// Writes the formatted text to dst, which has at least format_bound() (or
// numeric_bound()) bytes; returns the number of bytes written (no NUL is
// added). The arguments are those the format was checked against.
size_t format_args(char* dst, const format& fmt, const format_arg* args);
size_t format_reals(char* dst, const line_format& fmt, const double* values);

}  // namespace detail

// Room that format_to() needs for these arguments.
template <class... Args>
  requires(printable<Args> && ...)
size_t format_bound(format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const format_arg a[] = {format_arg(args)..., format_arg()};
  return detail::format_bound(fmt.get(), a);
}

// Writes to dst, which has at least format_bound() bytes; returns the length
// (no NUL is added).
template <class... Args>
  requires(printable<Args> && ...)
size_t format_to(char* dst, format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const format_arg a[] = {format_arg(args)..., format_arg()};
  return detail::format_args(dst, fmt.get(), a);
}

// The single conversions, for callers that build text piece by piece and for
// tests. Each writes to dst (at least width + 32 bytes; the bytes past the
// returned length may be overwritten) and returns the length.
size_t format_e(char* dst, double v, int width, int precision);
size_t format_g(char* dst, double v, int width, int precision);
size_t format_d(char* dst, long long v, int width);
size_t format_u(char* dst, unsigned long long v, int width);

}  // namespace qv
