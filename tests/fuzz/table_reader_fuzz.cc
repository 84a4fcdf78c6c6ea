// libFuzzer target for quorvid-frf's table reader, which reads logger files
// nobody checked. The first byte of an input chooses the columns, the size of
// the reader's buffer and of the blocks read; the rest is the file, handed to
// the reader by the path of an in-memory file (memfd), so nothing touches the
// disk. A refusal (input_error naming the file) is a fine outcome; a crash, a
// sanitizer report, another exception, a value that is not finite, a time
// base that is not checked, or a different reading with the largest buffer
// is a finding.
//
//   cmake --preset fuzz && cmake --build --preset fuzz -j2
//   mkdir -p build/fuzz/corpus
//   build/fuzz/table_reader_fuzz -max_total_time=60 build/fuzz/corpus tests/fuzz/corpus/table_reader
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frf/table_reader.h"

namespace {

using qv::frf::column_choice;
using qv::frf::input_error;
using qv::frf::table_reader;
using qv::frf::time_base;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "table_reader_fuzz: %s\n", what);
  std::abort();
}

// One in-memory file for the whole run, refilled for each input.
const std::string& memory_file(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("table", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) finding("no memory file");
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) finding("cannot fill the memory file");
    done += size_t(n);
  }
  return path;
}

struct reading {
  bool refused = false;
  std::vector<double> values;
  time_base base;
};

reading read_table(const std::string& path, column_choice columns, size_t buffer_bytes, size_t block) {
  reading r;
  try {
    table_reader reader(path, columns, buffer_bytes);
    std::vector<double> out(block);
    while (const size_t n = reader.read(out)) {
      if (n > block) finding("read() returned more than asked");
      r.values.insert(r.values.end(), out.begin(), out.begin() + long(n));
    }
    r.base = reader.finish();
  } catch (const input_error& e) {
    if (std::string(e.what()).rfind(path + ": ", 0) != 0) finding("a refusal that does not name the file");
    r.refused = true;
  }
  return r;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr size_t kBuffers[] = {4, 7, 16, 64, 256, 4096, 65536, table_reader::kBufferBytes};
  const uint8_t choice = data[0];
  column_choice columns;
  columns.time_column = choice & 3;
  columns.value_column = (choice >> 2) & 3;
  columns.sample_rate_hz = columns.time_column == 0 ? 1000 : 0;
  const size_t buffer = kBuffers[(choice >> 4) & 7];
  const size_t block = choice & 0x80 ? 3 : 4096;
  const std::string& path = memory_file(data + 1, size - 1);

  const reading r = read_table(path, columns, buffer, block);
  if (r.refused) return 0;
  for (const double v : r.values) {
    if (!std::isfinite(v)) finding("a value that is not finite");
  }
  if (r.base.samples != r.values.size()) finding("finish() counts other samples than were read");
  if (r.base.samples < 2) finding("fewer than two samples accepted");
  if (!(r.base.dt > 0) || !std::isfinite(r.base.dt)) finding("a time step that is not positive and finite");
  if (!(r.base.sample_rate_hz > 0) || !std::isfinite(r.base.sample_rate_hz)) finding("a rate that is not positive");

  // The buffer only limits the longest line: read whole, the file gives the same.
  const reading whole = read_table(path, columns, table_reader::kBufferBytes, 4096);
  if (whole.refused || whole.values.size() != r.values.size()) finding("another reading with the largest buffer");
  for (size_t k = 0; k < r.values.size(); ++k) {
    if (!same_bits(whole.values[k], r.values[k])) finding("another value with the largest buffer");
  }
  if (!same_bits(whole.base.dt, r.base.dt) || !same_bits(whole.base.t_first, r.base.t_first)) {
    finding("another time base with the largest buffer");
  }
  return 0;
}
