// Drawing a folder's pictures with gnuplot, each put in place whole.
#include "plot/draw.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/replace_file.h"
#include "plot/curves.h"
#include "plot/script.h"

// Declared here so run_renderer can copy this program's environment into gnuplot's.
extern char** environ;

namespace qv::plot {

namespace {

// Starts every message line that draw_folder and run_renderer add; gnuplot's own lines are
// appended without it.
constexpr const char* kPrefix = "quorvid-plot: ";

// The program a shell's `command -v` finds for name: name itself when it
// holds a '/', else the first executable file of that name on PATH.
std::optional<std::string> find_program(const std::string& name) {
  // A candidate counts only if it is a regular file this process may execute, so a searchable
  // directory of the same name is passed over.
  const auto runnable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  // A name with a slash is checked as given and PATH is not searched.
  if (name.find('/') != std::string::npos) return runnable(name) ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to three standard directories.
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    // An empty entry means the current directory, as in a shell: PATH "/a::/b" tries /a/NAME,
    // ./NAME, then /b/NAME.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (runnable(candidate)) return candidate;
    // The last entry has no colon after it; once it is tried, the search ends.
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// The absolute physical name of a folder, or none when it cannot be entered.
std::optional<std::string> physical_folder(const std::string& name) {
  // realpath resolves links, "." and ".." into a buffer from malloc; the unique_ptr frees it on
  // every return.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
  struct stat st {};
  if (real == nullptr || ::stat(real.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // The folder must also be searchable, or the files inside it cannot be opened.
  if (::access(real.get(), X_OK) != 0) return std::nullopt;
  return std::string(real.get());
}

// A folder of scratch files, removed with what it holds.
class scratch_folder {
 public:
  // Takes a folder that mkdtemp already made; the destructor removes it on every way out of draw,
  // throws included.
  explicit scratch_folder(std::string path) : path_(std::move(path)) {}
  ~scratch_folder() {
    // Removal errors are dropped, because a destructor can neither report nor throw them.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool write_whole(const std::string& path, const std::string& text, int& error) {
  // O_EXCL makes this fail rather than write into a file already at that name; on failure `error`
  // holds the errno.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried with the same remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes with no error is reported as EIO, so the loop cannot spin forever.
      error = n < 0 ? errno : EIO;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // An error from close counts as a failed write too.
  if (::close(fd) != 0) {
    error = errno;
    return false;
  }
  return true;
}

// The signal read from the stop descriptor, or 0.
int stop_signal(int stop_fd, int timeout_ms) {
  // No descriptor gives 0; callers pass timeout 0 to check without waiting.
  if (stop_fd < 0) return 0;
  pollfd p{stop_fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return 0;
  unsigned char sig = 0;
  // Reads a single byte, one signal's number, so a second signal stays in the pipe for the next
  // check.
  return ::read(stop_fd, &sig, 1) == 1 ? sig : 0;
}

// gnuplot's exit status (128 + a signal that ended it), or 128 + the signal
// that stopped this program; its messages appended to `messages`.
struct renderer_end {
  int status = 0;
  int stopped_by = 0;
};

renderer_end run_renderer(const std::string& program, const std::string& script, const settings& s,
                          std::string& messages) {
  int pipe_fds[2];
  // O_CLOEXEC keeps the read end out of gnuplot; the dup2 copies onto 1 and 2 do not carry the
  // flag, so gnuplot keeps those.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    messages += std::string(kPrefix) + "cannot make a pipe: " + std::strerror(errno) + "\n";
    return {1, 0};
  }
  // Numbers are read and written in the C locale whatever the user's.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // Any LC_ALL already set is dropped, so the child gets exactly one.
    if (!std::string_view(*e).starts_with("LC_ALL=")) env_text.emplace_back(*e);
  }
  env_text.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> env;
  // These pointers point into env_text, which must outlive posix_spawn.
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // Copied because argv needs non-const char pointers.
  std::string arg0 = program, arg1 = script;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so gnuplot never waits on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output and standard error share the pipe, so the messages keep the order they were
  // written in.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // `none` unblocks every signal in the child; `defaults` resets only SIGXFSZ to its default
  // action, and only when settings ask for it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (s.renderer_default_xfsz) {
    sigaddset(&defaults, SIGXFSZ);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  // A program that can be told to stop runs gnuplot as a group of its own,
  // ended with everything it started.
  if (s.stop_fd >= 0) {
    // Group 0 makes the child's pid its group id, so kill(-pid) reaches gnuplot and everything it
    // started.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  // posix_spawn does not search PATH; `program` is the path find_program returned.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    messages += std::string(kPrefix) + "cannot start " + program + ": " + std::strerror(spawned) + "\n";
    return {1, 0};
  }

  renderer_end end;
  for (;;) {
    pollfd p[2] = {{pipe_fds[0], POLLIN, 0}, {s.stop_fd, POLLIN, 0}};
    // With no stop descriptor only the pipe is polled; -1 waits with no timeout.
    if (::poll(p, s.stop_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      // Any other poll error leaves the loop; waitpid below still reaps gnuplot.
      break;
    }
    if (s.stop_fd >= 0 && (p[1].revents & POLLIN) != 0) {
      // A wakeup whose read gives no byte returns 0 and the loop goes on.
      end.stopped_by = stop_signal(s.stop_fd, 0);
      if (end.stopped_by != 0) {
        ::kill(-pid, SIGTERM);
        break;
      }
    }
    // POLLHUP is read as well, so end of file shows as a read of 0 and ends the loop.
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      messages.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A gnuplot ended by a signal reports 128 + that signal, as a shell does.
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A signal that arrived after gnuplot's output ended still counts as a stop.
  if (end.stopped_by == 0) end.stopped_by = stop_signal(s.stop_fd, 0);
  return end;
}

// The last bytes of a file, enough to tell whether it ends as its kind ends.
std::string file_end(const std::string& path) {
  // An unopenable file gives "", which is_whole judges not whole.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string end(64, '\0');
  const off_t size = ::lseek(fd, 0, SEEK_END);
  // At most the last 64 bytes: a 1000-byte file is read from offset 936, a smaller one whole.
  const off_t from = size > 64 ? size - 64 : 0;
  const ssize_t got = size < 0 ? -1 : ::pread(fd, end.data(), end.size(), from);
  ::close(fd);
  end.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return end;
}

// A stop is a refusal with no lines, so draw_folder sets only its status and prints nothing.
struct stop : refusal {};

[[noreturn]] void fail(int status, const std::string& line) { throw refusal{status, {line}}; }

void draw(const std::string& named_folder, const settings& s, outcome& o) {
  const char* gnuplot_env = std::getenv("GNUPLOT");
  // An empty GNUPLOT counts as unset.
  const std::string gnuplot_name = gnuplot_env != nullptr && *gnuplot_env != '\0' ? gnuplot_env : "gnuplot";
  const std::optional<std::string> gnuplot = find_program(gnuplot_name);
  if (!gnuplot) {
    fail(kNoGnuplot, "gnuplot is not installed (no '" + gnuplot_name +
                         "' found); install it with: apt-get install gnuplot-nox");
  }

  struct stat st {};
  // A name that is not a directory at all gets "no folder", kept apart from a folder that exists
  // but cannot be entered.
  if (::stat(named_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail(kNoResults, "no folder " + named_folder);
  const std::optional<std::string> folder = physical_folder(named_folder);
  if (!folder) fail(kNoResults, "cannot enter the folder " + named_folder);

  // Both calls throw their own refusals, which draw_folder turns into the outcome.
  const folder_kind kind = kind_of(*folder);
  const curves c = read_curves(*folder, kind, {.fmin = s.fmin, .fmax = s.fmax, .db = s.db, .cut_band = s.cut_band});

  // With no output folder given, the pictures go into the physical results folder.
  const std::string named_output = s.output.empty() ? *folder : s.output;
  // Only a name that is not already a directory is created; create_directories fails where a plain
  // file holds the name.
  if (::stat(named_output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::error_code error;
    std::filesystem::create_directories(named_output, error);
    if (error) fail(kCannotWrite, "cannot create the output folder " + named_output + ": " + error.message());
  }
  const std::optional<std::string> output = physical_folder(named_output);
  if (!output) fail(kCannotWrite, "cannot enter the output folder " + named_output);
  if (::access(output->c_str(), W_OK) != 0) fail(kCannotWrite, "cannot write to the output folder " + *output);

  script_texts texts{.title = s.title, .force_unit = s.force_unit, .response_unit = s.response_unit, .db = s.db,
                     .cut_band = s.cut_band, .png = s.png, .table = s.table};
  if (texts.title.empty()) {
    texts.title = folder->substr(folder->rfind('/') + 1);
    if (texts.title.empty()) texts.title = "/";
  }

  // Each picture is drawn under a temporary name beside its final one.
  const std::vector<std::string> names = picture_files(c, texts);
  // names[i], pictures[i] and temps[i] refer to the same file; gnuplot writes the temporary paths,
  // never the final ones.
  std::vector<std::unique_ptr<common::replacement>> pictures;
  std::vector<std::string> temps;
  try {
    for (const std::string& name : names) {
      pictures.push_back(
          std::make_unique<common::replacement>(*output + "/" + name, s.disk ? *s.disk : common::system_disk()));
      temps.push_back(pictures.back()->temp_path());
    }
  } catch (const common::file_error&) {
    fail(kCannotWrite, "cannot write to the output folder " + *output);
  }

  const char* tmp_env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string tmp = tmp_env != nullptr && *tmp_env != '\0' ? tmp_env : "/tmp";
  std::string pattern = tmp + "/quorvid-plot.XXXXXX";
  // mkdtemp replaces the XXXXXX inside `pattern` itself, so `pattern` then holds the folder's
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) fail(kCannotWrite, "cannot make a scratch folder in " + tmp);
  const scratch_folder scratch(pattern);
  int error = 0;
  // data_files returns pointers into c, which stays alive for this whole loop.
  for (const auto& [name, text] : data_files(c)) {
    if (!write_whole(scratch.path() + "/" + name, *text, error)) {
      fail(kCannotWrite, "cannot write the curves in " + scratch.path() + ": " + std::strerror(error));
    }
  }
  const std::string script_path = scratch.path() + "/plot.gp";
  if (!write_whole(script_path, gnuplot_script(c, texts, temps, scratch.path()), error)) {
    fail(kCannotWrite, "cannot write the gnuplot script in " + scratch.path() + ": " + std::strerror(error));
  }

  // Stops are checked before gnuplot starts, while it runs and after it ends, so a stop at any of
  // these points leaves every picture unreplaced.
  if (const int sig = stop_signal(s.stop_fd, 0)) throw stop{128 + sig, {}};
  const renderer_end end = run_renderer(*gnuplot, script_path, s, o.messages);
  // A stop wins over gnuplot's own status, which a SIGTERM would make nonzero.
  if (end.stopped_by != 0) throw stop{128 + end.stopped_by, {}};
  if (end.status != 0) fail(kCannotWrite, "gnuplot could not draw the pictures (see its messages above)");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Every temporary file is checked before any is committed: an exit status of 0 does not prove
    // each file was written to its end.
    if (!is_whole(names[i], file_end(temps[i]))) {
      fail(kCannotWrite, *output + "/" + names[i] + " could not be written whole (is the disk full?); no picture "
                                                      "was replaced");
    }
  }
  // The last stop check; from here the commits run to the end even if a signal comes.
  if (const int sig = stop_signal(s.stop_fd, 0)) throw stop{128 + sig, {}};

  // Only whole files are put in place; a symbolic link at a picture's name
  // is replaced, not written through.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = *output + "/" + names[i];
    try {
      // If a commit fails partway, the pictures committed before it are already in place and
      // listed in o.pictures.
      pictures[i]->commit();
    } catch (const common::file_error& e) {
      fail(kCannotWrite, "cannot put " + path + " in place: " + std::strerror(e.error_number()));
    }
    o.pictures.push_back(path);
  }
}

}  // namespace

// Refusals, stops included, and bad_alloc become the outcome; any other exception passes through.
outcome draw_folder(const std::string& folder, const settings& s) {
  outcome o;
  try {
    draw(folder, s, o);
  } catch (const refusal& r) {
    o.status = r.status;
    // Each refusal line is prefixed; a stop adds none.
    for (const std::string& line : r.lines) o.messages += kPrefix + line + "\n";
  } catch (const std::bad_alloc&) {
    // Running out of memory reports kCannotWrite.
    o.status = kCannotWrite;
    o.messages += std::string(kPrefix) + "not enough memory to draw the pictures of " + folder + "\n";
  }
  return o;
}

}  // namespace qv::plot
