// The yardstick of bench/frf_floor.sh: the least a program does to read the
// numbers of two "time value" text files, one file per thread: read() in
// 1 MiB blocks, memchr for each line end, std::from_chars for each of the
// two fields; no checks, no storage. Prints the count and the sums so that
// nothing is optimised away.
//
//   parse_floor FORCE RESPONSE
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct totals {
  long lines = 0;
  double time_sum = 0, value_sum = 0;
  bool ok = false;
};

totals parse_file(const char* path) {
  totals t;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return t;
  constexpr std::size_t kBlock = std::size_t(1) << 20;
  const std::unique_ptr<char[]> buf(new char[kBlock]);
  std::size_t kept = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.get() + kept, kBlock - kept);
    if (n < 0) break;
    const char* p = buf.get();
    const char* end = buf.get() + kept + std::size_t(n);
    if (n == 0 && p == end) {
      t.ok = true;
      break;
    }
    for (;;) {
      const char* e = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
      if (e == nullptr) {
        if (n != 0) break;
        e = end;  // the last line without its end
      }
      double time = 0, value = 0;
      const char* q = std::from_chars(p, e, time).ptr;
      while (q != e && *q == ' ') ++q;
      std::from_chars(q, e, value);
      t.time_sum += time;
      t.value_sum += value;
      ++t.lines;
      p = e == end ? end : e + 1;
      if (p == end) break;
    }
    if (n == 0) {
      t.ok = true;
      break;
    }
    kept = std::size_t(end - p);
    std::memmove(buf.get(), p, kept);
  }
  ::close(fd);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: parse_floor FORCE RESPONSE\n");
    return 64;
  }
  totals force, response;
  std::thread other([&] { response = parse_file(argv[2]); });
  force = parse_file(argv[1]);
  other.join();
  if (!force.ok || !response.ok) {
    std::fprintf(stderr, "parse_floor: cannot read %s\n", force.ok ? argv[2] : argv[1]);
    return 1;
  }
  std::printf("%ld %ld lines, sums %.17g %.17g %.17g %.17g\n", force.lines, response.lines, force.time_sum,
              force.value_sum, response.time_sum, response.value_sum);
  return 0;
}
