// Helpers shared by the tests; see test_support.h.
#include "test_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv_test {

// mkdtemp replaces the six X's in place and creates the folder with mode 0700, so a constructed
// temp_dir always names a folder that exists; on failure it throws instead.
temp_dir::temp_dir() {
  char tmpl[] = "/tmp/quorvid-test.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// FTW_DEPTH visits each folder's contents before the folder, so remove() always meets an empty
// folder; FTW_PHYS removes symbolic links themselves, never what they point to; the walk stops at
// the first remove that returns nonzero.
temp_dir::~temp_dir() {
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// The old directory is saved before chdir; if chdir then fails the constructor throws, no
// destructor runs, and the directory is left as it was.
cwd_guard::cwd_guard(const std::string& dir) {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
  old_ = buf;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

// A destructor must not throw, so a failed return is only reported on standard error.
cwd_guard::~cwd_guard() {
  if (chdir(old_.c_str()) != 0) std::perror("chdir back");
}

// The nineteen names are six here, then four, four and five in the groups below.
const std::vector<std::string> kPassFiles = {"fft_1.out", "fft_half_1.out", "fft_full_1.out",
                                             "fft_2.out", "fft_half_2.out", "fft_full_2.out"};
const std::vector<std::string> kTwoSided = {"complex_spectrum_sab.out", "complex_spectrum_sba.out",
                                            "complex_spectrum_saa.out", "complex_spectrum_sbb.out"};
const std::vector<std::string> kOneSided = {"complex_spectrum_gab.out", "complex_spectrum_gba.out",
                                            "complex_spectrum_gaa.out", "complex_spectrum_gbb.out"};
const std::vector<std::string> kResults = {"H1.out", "H2.out", "H1_mp.out", "H2_mp.out", "coherence.out"};

// Concatenates the groups in declaration order, so index 0 is "fft_1.out" and the last is
// "coherence.out".
std::vector<std::string> all_output_files() {
  std::vector<std::string> all = kPassFiles;
  for (const auto* group : {&kTwoSided, &kOneSided, &kResults}) all.insert(all.end(), group->begin(), group->end());
  return all;
}

// Each search restarts after the end of the previous match, so "aa" in "aaaa" counts 2, not 3.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened yields no characters, so the result is an empty string rather than
// an exception.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Binary mode keeps any '\r' in the line; a last line without a newline is still returned.
std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream f(path, std::ios::binary);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

size_t count_lines(const std::string& path) { return read_lines(path).size(); }

// For example records 3, dt 0.5 and amplitude n gives "0 0\n0.5 1\n1 2\n", since %.9g drops
// trailing zeros.
std::string history_text(int records, double dt, const std::function<double(int)>& amplitude) {
  std::string s;
  char line[64];
  for (int n = 0; n < records; ++n) {
    std::snprintf(line, sizeof line, "%.9g %.9g\n", n * dt, amplitude(n));
    s += line;
  }
  return s;
}

void write_history(const std::string& path, int records, double dt, const std::function<double(int)>& amplitude) {
  write_file(path, history_text(records, dt, amplitude));
}

// The unsigned multiply-add wraps modulo 2^32; its top 24 bits span 0 to 2^24-1, and dividing by
// 2^23 then subtracting 1 maps them into [-1, 1). The table is shared through the pointer, so
// every copy of the returned function reads the same values.
std::function<double(int)> noise(unsigned start) {
  auto values = std::make_shared<std::vector<double>>();
  unsigned state = start;
  for (int n = 0; n < 4096; ++n) {
    state = state * 1664525u + 1013904223u;
    values->push_back((state >> 8) / double(1 << 23) - 1);
  }
  return [values](int n) { return (*values)[n % values->size()]; };
}

// strtod gives 0 for a field that is not a number.
std::vector<double> fields(const std::string& line) {
  std::vector<double> v;
  std::istringstream s(line);
  for (std::string word; s >> word;) v.push_back(std::strtod(word.c_str(), nullptr));
  return v;
}

namespace {
// Text longer than 12 characters is kept whole, so the line grows instead of being cut.
std::string right12(const std::string& text) { return std::string(text.size() < 12 ? 12 - text.size() : 0, ' ') + text; }
}  // namespace

std::string row(const std::string& freq, const std::string& a, const std::string& b) {
  return right12(freq) + " " + right12(a) + " " + right12(b) + " \n";
}

std::string row(const std::string& freq, const std::string& a) { return right12(freq) + " " + right12(a) + " \n"; }

// Only the first three entries of each inner vector are used, and each must have at least three.
std::string rows(const std::vector<std::vector<std::string>>& lines) {
  std::string text;
  for (const auto& l : lines) text += row(l[0], l[1], l[2]);
  return text;
}

// The replies file becomes standard input unless stdin_path is set. The child opens every path
// before chdir, so relative option paths are taken from the test's own directory. Exit 125 marks a
// setup failure and 126 a failed execv. SIGXFSZ is reset so that passing the size limit ends the
// program with that signal. Descriptors above 2 are closed so the program holds only 0, 1 and 2.
// If stdout_path is set, "console" is never created, and finish_quorvid reads an empty output.
started_run start_quorvid(const std::string& dir, const std::string& replies, const run_options& options) {
  started_run run;
  run.io = std::make_unique<temp_dir>();
  const std::string replies_path = *run.io / "replies";
  write_file(replies_path, replies);
  const std::string in_path = options.stdin_path.empty() ? replies_path : options.stdin_path;
  const std::string out_path = options.stdout_path.empty() ? *run.io / "console" : options.stdout_path;
  const std::string err_path = *run.io / "errors";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(125);
    if (options.file_size_limit >= 0) {
      const struct rlimit limit = {rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      signal(SIGXFSZ, SIG_DFL);  // as a shell starts it
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err}) {
      if (fd > 2) close(fd);
    }
    if (options.in_child) options.in_child();
    std::vector<char*> argv = {const_cast<char*>("quorvid")};
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(options.program.empty() ? QUORVID_BINARY : options.program.c_str(), argv.data());
    _exit(126);
  }
  run.pid = pid;
  return run;
}

// Function-local statics are built once, on first call; mkdtemp leaves the folder 0700, so chmod
// 0755 lets other users reach the copy.
const std::string& quorvid_for_any_user() {
  static const temp_dir folder;  // removed when the test program ends
  static const std::string path = [] {
    const std::string copy = folder / "quorvid";
    if (chmod(folder.path().c_str(), 0755) != 0) throw std::runtime_error("cannot open " + folder.path() + " to all");
    std::filesystem::copy_file(QUORVID_BINARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
  }();
  return path;
}

// waitpid is retried until it succeeds. A normal exit yields its code and a killing signal 128
// plus its number, so SIGKILL (9) gives 137.
run_result finish_quorvid(started_run& run) {
  int wstatus = 0;
  while (waitpid(run.pid, &wstatus, 0) < 0) {
  }
  run_result r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.output = read_file(*run.io / "console");
  r.errors = read_file(*run.io / "errors");
  return r;
}

// The run's temp_dir, with the replies and captures, is removed when run goes out of scope, after
// finish_quorvid has read the captures.
run_result run_quorvid(const std::string& dir, const std::string& replies, const run_options& options) {
  started_run run = start_quorvid(dir, replies, options);
  return finish_quorvid(run);
}

// Compared with captured output, so every blank and newline matters.
const std::string kDialogueAfterBanner =
    "\n This program calculates the cross spectrum of two time history files. \n"
    "\n The input files must have the same sample rate and record length. \n"
    "\n Each input file must be time(sec) and amplitude(units) "
    "\n The format is free, but no header lines allowed.\n"
    "\n"
    "\n Mean removal? 1=yes 2=no \n"
    "\n"
    "\n Window? 1=rectangular 2=Hanning \n";

// Lists the same nineteen-file groups minus the pass files, in the order the program prints them.
const std::string kClosingSummary =
    "\n\n The format for the following output files is: "
    "\n  freq (Hz)  real amp(units)  imaginary amp(units)\n"
    "\n\n Two-sided complex output data written to: \n"
    "\n complex_spectrum_sab.out "
    "\n complex_spectrum_sba.out "
    "\n complex_spectrum_saa.out "
    "\n complex_spectrum_sbb.out "
    "\n\n One-sided complex output data written to: \n"
    "\n complex_spectrum_gab.out "
    "\n complex_spectrum_gba.out "
    "\n complex_spectrum_gaa.out "
    "\n complex_spectrum_gbb.out \n"
    "\n H1.out "
    "\n H2.out "
    "\n\n The format for the following output files is: "
    "\n  freq (Hz)  magnitude   phase(deg)\n"
    "\n H1_mp.out "
    "\n H2_mp.out "
    "\n\n Additional file: \n"
    "\n coherence.out \n"
    "\n\n Please call the output files into your own plotting program."
    "\n Press any key to exit.";

// Slots are numbered from 1 to kSlots inclusive.
bool all_slots_closed(qv::workspace& ws) {
  for (int n = 1; n <= qv::kSlots; ++n) {
    if (ws.slot(n).is_open()) return false;
  }
  return true;
}

// Members are built in declaration order: owned exists before ws binds to it, and transcript and
// errors exist before con receives their addresses.
stage_env::stage_env(const std::string& replies)
    : owned(std::make_unique<qv::workspace>()), ws(*owned), con(replies, &transcript, &errors) {}

}  // namespace qv_test
