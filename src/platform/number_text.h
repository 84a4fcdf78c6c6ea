// Formatted number text: the printf-style conversions the program writes.
//
// A format is a string literal, checked against the types of the arguments
// when the call is compiled, as format_to, out_stream::print and say() take
// it. It may hold literal text and the conversions %d, %ld, %s, %W.Pe and
// %W.Pg. Numbers come out with the digits of C's printf (correctly rounded),
// except that every exponent is written with its sign and at least three
// digits (1.500000e+000, 2e-005), a NaN is always "nan" and the field width
// counts the widened text.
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
// A checked format is its text and the room it needs; its conversions are read
// from the text as it is written. A line_format, the format of a result file's
// line (two or three e or g conversions), goes to out_stream::print_line.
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

constexpr int kMaxConversions = 8;
constexpr int kMaxWidth = 64;
constexpr int kMaxPrecision = 17;

// One conversion of a format.
struct conversion {
  int type = 0;  // 'd', 's', 'e' or 'g'
  int width = 0;
  int precision = -1;  // -1: not given
};

namespace detail {

// Called where a format check fails, so that the compiler's message names the
// reason. Never defined: only outline() calls them, and it is only ever
// evaluated when a format is compiled.
void format_has_an_unsupported_conversion();
void format_width_or_precision_out_of_range();
void format_has_too_many_conversions();
void format_arguments_and_conversions_differ_in_number();
void format_argument_does_not_match_its_conversion();
void line_format_takes_two_or_three_e_or_g_conversions();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A conversion as read, with what outline() refuses.
struct conversion_read {
  conversion c;
  bool zero_flag = false;
  bool is_long = false;
};

// Reads the conversion whose '%' is at text[pos] and moves pos past it. When
// the program runs, the text is one that outline() accepted; while it is
// compiled, a width or precision stops growing past its limit, so no digit
// string can overflow before outline() refuses it.
constexpr conversion_read read_conversion(const char* text, int& pos) {
  conversion_read r;
  conversion& c = r.c;
  int p = pos + 1;
  r.zero_flag = text[p] == '0';  // C's zero-padding flag
  while (is_digit(text[p])) {
    if (!std::is_constant_evaluated() || c.width <= kMaxWidth) c.width = c.width * 10 + (text[p] - '0');
    ++p;
  }
  if (text[p] == '.') {
    ++p;
    c.precision = 0;
    while (is_digit(text[p])) {
      if (!std::is_constant_evaluated() || c.precision <= kMaxPrecision) {
        c.precision = c.precision * 10 + (text[p] - '0');
      }
      ++p;
    }
  }
  r.is_long = text[p] == 'l';
  if (r.is_long) ++p;
  c.type = text[p];
  if (c.type != '\0') ++p;
  pos = p;
  return r;
}

// A format text read when compiled: the types of its conversions, and the room
// for its literal text and numeric fields (each may use 32 bytes past its
// width).
struct format_outline {
  int count = 0;
  int numeric_bound = 0;
  int types[kMaxConversions]{};
};

// Not consteval: clang 14 rejects that call from a class template's consteval constructor.
constexpr format_outline outline(const char* text) {
  format_outline o;
  for (int p = 0; text[p] != '\0';) {
    if (text[p] != '%') {
      ++o.numeric_bound;
      ++p;
      continue;
    }
    const conversion_read r = read_conversion(text, p);
    const conversion& c = r.c;
    const bool real = c.type == 'e' || c.type == 'g';
    if (!real && c.type != 'd' && c.type != 's') format_has_an_unsupported_conversion();
    if (r.zero_flag) format_has_an_unsupported_conversion();
    if (r.is_long && c.type != 'd') format_has_an_unsupported_conversion();   // %ld only
    if (!real && c.precision >= 0) format_has_an_unsupported_conversion();  // %W.Pe, %W.Pg only
    if (c.width > kMaxWidth || c.precision > kMaxPrecision) format_width_or_precision_out_of_range();
    if (o.count == kMaxConversions) format_has_too_many_conversions();
    o.types[o.count++] = c.type;
    if (c.type != 's') o.numeric_bound += c.width + 32;
  }
  return o;
}

}  // namespace detail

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

// Whether a format of this outline takes arguments of types Args, in order.
template <class... Args>
constexpr bool accepts(const format_outline& o) {
  if (o.count != int(sizeof...(Args))) return false;
  const char kinds[] = {argument_kind<Args>()..., 0};
  for (int n = 0; n < o.count; ++n) {
    const char want = o.types[n] == 'd' ? 'i' : o.types[n] == 's' ? 't' : 'r';
    if (kinds[n] != want) return false;
  }
  return true;
}

}  // namespace detail

// Whether the format text `text` takes arguments of types Args (a malformed
// text does not compile).
template <class... Args>
consteval bool format_accepts(const char* text) {
  return detail::accepts<Args...>(detail::outline(text));
}

// The format of a result file's line: two or three e or g conversions. It is
// its text, its number of conversions and its room, for out_stream::print_line.
class line_format {
 public:
  consteval line_format(const char* text) : text_(text) {  // NOLINT: implicit by design
    const detail::format_outline o = detail::outline(text);
    if (o.count < 2 || o.count > 3) detail::line_format_takes_two_or_three_e_or_g_conversions();
    for (int n = 0; n < o.count; ++n) {
      if (o.types[n] != 'e' && o.types[n] != 'g') detail::line_format_takes_two_or_three_e_or_g_conversions();
    }
    count_ = o.count;
    numeric_bound_ = o.numeric_bound;
  }

  constexpr const char* text() const { return text_; }
  constexpr int numeric_bound() const { return numeric_bound_; }
  constexpr int count() const { return count_; }

 private:
  const char* text_ = "";
  int count_ = 0;
  int numeric_bound_ = 0;
};

// A format whose conversions take arguments of types Args, checked when it is
// compiled. Functions take it as format_string<std::type_identity_t<Args>...>
// so that Args come from the arguments and a string literal converts.
template <class... Args>
class format_string {
 public:
  consteval format_string(const char* text) : text_(text) {  // NOLINT: implicit by design
    const detail::format_outline o = detail::outline(text);
    if (o.count != int(sizeof...(Args))) detail::format_arguments_and_conversions_differ_in_number();
    if (!detail::accepts<Args...>(o)) detail::format_argument_does_not_match_its_conversion();
    numeric_bound_ = o.numeric_bound;
  }
  consteval format_string(const line_format& line) : format_string(line.text()) {}  // NOLINT

  constexpr const char* text() const { return text_; }
  // Room for the literal text and the numeric conversions, strings excluded.
  constexpr int numeric_bound() const { return numeric_bound_; }
  static constexpr bool kHasText = ((argument_kind<Args>() == 't') || ...);

 private:
  const char* text_;
  int numeric_bound_ = 0;
};

// A line_format whose conversions number N, checked when it is compiled.
template <int N>
class line_format_of {
 public:
  consteval line_format_of(const char* text) : line_(text) { check(); }          // NOLINT: implicit by design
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
  format_arg(double v) : k(kind::real), d(v) {}  // NOLINT
  format_arg(float v) = delete;                  // widen explicitly: which value is written matters
  format_arg(const char* v) : k(kind::text), s(v) {}  // NOLINT
};

namespace detail {

// Room needed to write a format whose numeric bound is `numeric_bound` with
// these `count` arguments (never less than what is written).
size_t format_bound(int numeric_bound, const format_arg* args, int count);

// Writes a checked format's text with its `count` arguments to dst, which has
// the room format_bound() gives; returns the number of bytes written (no NUL).
size_t format_args(char* dst, const char* text, const format_arg* args, int count);
// The same for a line of reals, with numeric_bound() bytes of room.
size_t format_reals(char* dst, const line_format& fmt, const double* values);

}  // namespace detail

// Room that format_to() needs for these arguments.
template <class... Args>
  requires(printable<Args> && ...)
size_t format_bound(format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const format_arg a[] = {format_arg(args)..., format_arg()};
  return detail::format_bound(fmt.numeric_bound(), a, int(sizeof...(Args)));
}

// Writes to dst, which has at least format_bound() bytes; returns the length
// (no NUL is added).
template <class... Args>
  requires(printable<Args> && ...)
size_t format_to(char* dst, format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const format_arg a[] = {format_arg(args)..., format_arg()};
  return detail::format_args(dst, fmt.text(), a, int(sizeof...(Args)));
}

// The single conversions, for callers that build text piece by piece and for
// tests. Each writes to dst (at least width + 32 bytes; the bytes past the
// returned length may be overwritten) and returns the length.
size_t format_e(char* dst, double v, int width, int precision);
size_t format_g(char* dst, double v, int width, int precision);
size_t format_d(char* dst, long long v, int width);
size_t format_u(char* dst, unsigned long long v, int width);

}  // namespace qv
