// Replacing a file whole through a disk interface; see replace_file.h.
#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

namespace qv::common {
namespace {

// Each member forwards to the POSIX call of the same name. create_new's O_EXCL makes an existing
// name fail with EEXIST, and O_CLOEXEC keeps the descriptor from passing to a program started with
// exec.
class posix_disk final : public disk {
 public:
  int create_new(const char* path, mode_t mode) override {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int set_flags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  ssize_t write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
  int sync(int fd) override { return ::fsync(fd); }
  int truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
};

// The temps that exist now, for removal when a signal ends the program: slots
// a handler can read without locks. A full registry only loses that removal;
// the temp is still removed by its replacement and by remove_stale_temps().
constexpr int kRegistrySlots = 256;
// Each slot is either null or points to the registered_ copy of a live replacement's temp name; as
// a static array it starts out all null.
std::atomic<const char*> registry[kRegistrySlots];
// Lock-free atomics let the signal handler load slots without any lock that the interrupted code
// might be holding.
static_assert(std::atomic<const char*>::is_always_lock_free);

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temps_then_end(int sig) {
  // errno is saved because unlink inside the handler can change it under the interrupted code.
  const int saved = errno;
  remove_registered_temps();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered as the handler returns
  errno = saved;
}

// Catches the signals whose default is to end the program, once; a signal that
// is ignored (nohup) or has the program's own handler is left alone.
void catch_signals_once() {
  static std::once_flag once;
  // call_once installs the handlers a single time, even when many replacements, or several
  // threads, register temps.
  std::call_once(once, [] {
    for (const int sig : kCleanedSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0) continue;
      // An SA_SIGINFO handler or any handler other than SIG_DFL (SIG_IGN included) stays as it is.
      if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_temps_then_end;
      sigemptyset(&action.sa_mask);
      // Blocking all three signals during the handler keeps a second one from interrupting the
      // removal halfway.
      for (const int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
      action.sa_flags = SA_RESTART;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

void register_temp(const char* name) {
  catch_signals_once();
  // The first null slot is claimed with compare_exchange, so two threads never take the same slot;
  // when all 256 are full, the name simply stays unregistered.
  for (auto& slot : registry) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, name)) return;
  }
}

void unregister_temp(const char* name) {
  for (auto& slot : registry) {
    const char* expected = name;
    // Slots are matched by pointer, not by text, so each replacement clears only its own entry.
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
}

// "N" of ".NAME.new-PID-N" and the PID; false for any other name.
bool temp_owner(std::string_view name, long& pid) {
  // The name must start with '.', and ".new-" must be at index 2 or later so that NAME has at
  // least one character.
  if (name.size() < 2 || name[0] != '.') return false;
  const std::size_t mark = name.rfind(".new-");
  if (mark == std::string_view::npos || mark < 2) return false;
  const char* p = name.data() + mark + 5;
  const char* end = name.data() + name.size();
  const auto [after_pid, pid_error] = std::from_chars(p, end, pid);
  // For ".frf.csv.new-4321-7": mark is 8, the PID reads 4321 and stops at '-', and the serial
  // reads 7 up to the end, so the result is true. ".x.new-12" fails because the PID runs to the
  // end.
  if (pid_error != std::errc() || after_pid == p || after_pid == end || *after_pid != '-' || pid <= 0) return false;
  unsigned long serial = 0;
  const auto [after_serial, serial_error] = std::from_chars(after_pid + 1, end, serial);
  return serial_error == std::errc() && after_serial == end && after_serial != after_pid + 1;
}

}  // namespace

disk& system_disk() {
  // A function-local static is built on the first call and shared by every caller afterwards.
  static posix_disk the_disk;
  return the_disk;
}

int write_all(disk& d, int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = d.write(fd, text.data(), text.size());
    // An interrupted write is retried. A write that returns 0 gives EIO, so the loop cannot spin
    // without making progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

file_error::file_error(const std::string& path, const std::string& reason, int error_number)
    : std::runtime_error(path + ": " + reason + ": " + std::strerror(error_number)),
      path_(path),
      error_number_(error_number) {}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "a/b/c" gives "a/b", "/a" gives "/", and "name" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

replacement::replacement(std::string path, disk& d, sync_mode sync)
    : disk_(d), sync_(sync), path_(std::move(path)) {
  // One counter is shared by every replacement in the process and is atomic, so threads get
  // different serials; together with the PID this separates processes too.
  static std::atomic<unsigned> serial{0};
  const std::size_t slash = path_.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // Path "results/frf.csv" with PID 4321 gives the prefix "results/.frf.csv.new-4321-", so the
  // first temp is "results/.frf.csv.new-4321-0".
  const std::string prefix = path_.substr(0, name_at) + "." + path_.substr(name_at) + ".new-" +
                             std::to_string(::getpid()) + "-";
  // Another process's file under a name tried is never opened (O_EXCL).
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = prefix + std::to_string(serial++);
    // The registry points at this separate array, not at temp_'s buffer, which changes on the next
    // attempt; forget_temp frees it.
    registered_ = std::make_unique<char[]>(temp_.size() + 1);
    std::memcpy(registered_.get(), temp_.c_str(), temp_.size() + 1);
    register_temp(registered_.get());  // before the file exists: a signal may come at any time
    fd_ = disk_.create_new(temp_.c_str(), 0666);
    if (fd_ < 0) {
      const int error = errno;
      forget_temp();
      // EEXIST is retried with the next serial, 101 creates at most (attempts 0 to 100); any other
      // error throws at once.
      if (error != EEXIST || attempt == 100) {
        throw file_error(path_, "cannot create a file in the folder " + folder_of(path_), error);
      }
    }
  }
}

replacement::~replacement() {
  if (fd_ >= 0) disk_.close(fd_);
  if (registered_) {
    // A committed temp has been renamed to path, so unlinking it is skipped.
    if (!committed_) disk_.unlink(temp_.c_str());
    forget_temp();
  }
}

void replacement::fail(int error) const { throw file_error(path_, "cannot write", error); }

void replacement::forget_temp() {
  unregister_temp(registered_.get());
  registered_.reset();
}

void replacement::append(std::string_view more) {
  buffer_ += more;
  write_if_full();
}

void replacement::write_if_full() {
  // kBlock is 1 << 20, so text is written out in pieces of at least 1 MiB.
  if (buffer_.size() >= kBlock) write_buffer();
}

void replacement::write_buffer() {
  // fd_ is -1 after finish() or release(), so writing then fails with EBADF.
  if (fd_ < 0) fail(EBADF);
  if (const int error = write_all(disk_, fd_, buffer_); error != 0) fail(error);
  buffer_.clear();
}

void replacement::finish() {
  if (finished_) return;
  write_buffer();
  // fsync is done only in before_rename mode; a failed sync throws before finished_ is set.
  if (sync_ == sync_mode::before_rename && disk_.sync(fd_) != 0) fail(errno);
  finished_ = true;
  const int fd = fd_;
  fd_ = -1;  // closed even when close reports an error
  if (disk_.close(fd) != 0) fail(errno);
}

void replacement::rename_over() {
  // If the rename fails, the temp stays registered and the destructor removes it.
  if (disk_.rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
  committed_ = true;
  // After the rename the temp name no longer exists, so it leaves the registry and frees its slot.
  forget_temp();
}

void replacement::commit() {
  if (committed_) return;
  finish();
  rename_over();
}

void replacement::commit_at_open() {
  if (committed_) return;
  // Renaming at open requires an open descriptor and nothing buffered yet; otherwise it fails with
  // EBADF.
  if (fd_ < 0 || !buffer_.empty()) fail(EBADF);
  rename_over();
}

int replacement::release() {
  // This is valid only after commit_at_open(), while the descriptor is still open; finished_ makes
  // a later finish() do nothing with the handed-over descriptor.
  if (!committed_ || fd_ < 0) fail(EBADF);
  const int fd = fd_;
  fd_ = -1;
  finished_ = true;
  return fd;
}

void commit_together(std::span<replacement* const> in_order) {
  // Every file is finished before any rename, so a write or close failure throws while no file has
  // yet been replaced; commit() then skips finish() because finished_ is set.
  for (replacement* file : in_order) file->finish();
  for (replacement* file : in_order) file->commit();
}

void remove_registered_temps() noexcept {
  for (auto& slot : registry) {
    // Only atomic loads and unlink are used here, which is what makes this callable from a signal
    // handler.
    if (const char* name = slot.load()) ::unlink(name);
  }
}

int remove_stale_temps(const std::string& folder, disk& d) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    long pid = 0;
    // This process's own temps belong to its live replacements and are left alone.
    if (!temp_owner(entry->d_name, pid) || pid == ::getpid()) continue;
    // kill with signal 0 only checks whether the process exists; only ESRCH counts as gone, so
    // EPERM (alive, another user) keeps the file.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // Only successful unlinks are counted.
    if (d.unlink((prefix + entry->d_name).c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace qv::common
