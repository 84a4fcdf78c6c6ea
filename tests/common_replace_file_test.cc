// The floor's file replacement: a committed file is replaced whole, anything
// short of a commit leaves the earlier file as it was and no temp behind, also
// when any one disk effect fails (each in turn, through the fault disk), and
// the temps go when a signal ends the program or their process is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/replace_file.h"
#include "fault_disk.h"
#include "test_support.h"

namespace {

using qv::common::commit_together;
using qv::common::file_error;
using qv::common::replacement;
using qv::common::sync_mode;
using qv_test::disk_op;
using qv_test::fault_disk;
using qv_test::read_file;
using qv_test::temp_dir;
using qv_test::write_file;

// The temps in a folder (".NAME.new-PID-N").
std::vector<std::string> temps_in(const std::string& folder) {
  std::vector<std::string> temps;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".new-") != std::string::npos) temps.push_back(name);
  }
  return temps;
}

// Text of several write blocks, different from line to line.
std::string long_text(char tag) {
  std::string text;
  for (int line = 0; text.size() < 3u << 20; ++line) text += tag + std::to_string(line) + ",0.25,-1e-07\n";
  return text;
}

// Writes text into the replacement in pieces, as a result writer does.
void write_in_pieces(replacement& file, const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += 65536) {
    file.text().append(text, at, 65536);
    file.write_if_full();
  }
}

TEST(CommonReplaceFile, CommitReplacesTheFileWhole) {
  temp_dir dir;
  const std::string path = dir / "frf.csv";
  write_file(path, "old\n");
  const std::string text = long_text('a');
  {
    replacement file(path, qv::common::system_disk(), sync_mode::before_rename);
    EXPECT_EQ(std::filesystem::path(file.temp_path()).filename().string().rfind(".frf.csv.new-" + std::to_string(getpid()) + "-", 0), 0u)
        << file.temp_path();
    write_in_pieces(file, text);
    EXPECT_EQ(read_file(path), "old\n");  // in place only when committed
    file.commit();
    EXPECT_TRUE(file.committed());
  }
  EXPECT_EQ(read_file(path), text);
  EXPECT_TRUE(temps_in(dir.path()).empty());
}

TEST(CommonReplaceFile, WithoutACommitTheEarlierFileStaysAndNoTempRemains) {
  temp_dir dir;
  const std::string path = dir / "frf.info";
  write_file(path, "old\n");
  {
    replacement file(path);
    write_in_pieces(file, long_text('b'));
    file.finish();  // complete, but never renamed
  }
  {
    replacement file(path);
    file.append("never written out");
  }
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_TRUE(temps_in(dir.path()).empty());
  // A name not there before stays absent.
  { replacement file(dir / "new.csv"); }
  EXPECT_FALSE(qv_test::file_exists(dir / "new.csv"));
}

TEST(CommonReplaceFile, CommitAtOpenClaimsTheNameAtOnce) {
  temp_dir dir;
  const std::string path = dir / "fft_1.out";
  write_file(path, "an earlier run's text\n");
  replacement file(path);
  file.commit_at_open();
  EXPECT_EQ(read_file(path), "");
  EXPECT_TRUE(temps_in(dir.path()).empty());
  file.append("new\n");
  file.finish();
  EXPECT_EQ(read_file(path), "new\n");

  replacement other(dir / "fft_2.out");
  other.commit_at_open();
  const int fd = other.release();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(qv::common::write_all(qv::common::system_disk(), fd, "by the caller\n"), 0);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(read_file(dir / "fft_2.out"), "by the caller\n");
}

TEST(CommonReplaceFile, ErrorsNameTheFileAndTheReason) {
  temp_dir dir;
  try {
    replacement file(dir / "missing/frf.csv");
    FAIL() << "created in a missing folder";
  } catch (const file_error& e) {
    EXPECT_EQ(std::string(e.what()),
              dir / "missing/frf.csv: cannot create a file in the folder " + dir / "missing: No such file or directory");
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_EQ(e.path(), dir / "missing/frf.csv");
  }
  fault_disk d;
  d.fail(disk_op::write, 1, ENOSPC);
  replacement file(dir / "frf.csv", d);
  file.append("x");
  try {
    file.commit();
    FAIL() << "a failed write was not reported";
  } catch (const file_error& e) {
    EXPECT_EQ(std::string(e.what()), dir / "frf.csv: cannot write: No space left on device");
  }
}

// Every disk effect of replacing a file, and of committing a set of two, made
// to fail in turn: each file is then its earlier text or its new text, whole;
// nothing is renamed before every file is complete; no temp remains.
TEST(CommonReplaceFile, AnyFailingDiskEffectLeavesWholeFilesAndNoTemp) {
  temp_dir dir;
  const std::string first = dir / "hits.csv", second = dir / "frf.csv";
  const std::string new_first = long_text('h'), new_second = long_text('f');
  auto run = [&](fault_disk& d) {
    write_file(first, "old hits\n");
    write_file(second, "old frf\n");
    replacement a(first, d, sync_mode::before_rename);
    write_in_pieces(a, new_first);
    replacement b(second, d, sync_mode::before_rename);
    write_in_pieces(b, new_second);
    replacement* const in_order[] = {&a, &b};
    commit_together(in_order);
  };
  fault_disk counting;
  run(counting);
  const int effects = counting.total_calls();
  ASSERT_GE(counting.calls(disk_op::write), 6);  // several blocks per file
  ASSERT_EQ(counting.calls(disk_op::sync), 2);
  ASSERT_EQ(counting.calls(disk_op::rename), 2);
  std::vector<disk_op> failed_ops;
  for (int n = 1; n <= effects; ++n) {
    SCOPED_TRACE("disk effect " + std::to_string(n));
    fault_disk d;
    d.fail_call(n, EIO);
    bool thrown = false;
    try {
      run(d);
    } catch (const file_error& e) {
      thrown = true;
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
    ASSERT_NE(d.failed(), disk_op::count);
    SCOPED_TRACE(qv_test::op_name(d.failed()));
    failed_ops.push_back(d.failed());
    EXPECT_TRUE(thrown);
    const std::string a = read_file(first), b = read_file(second);
    EXPECT_TRUE(a == "old hits\n" || a == new_first);
    EXPECT_TRUE(b == "old frf\n" || b == new_second);
    // Renamed in order, and only when both are complete.
    if (d.failed() != disk_op::rename || d.calls(disk_op::rename) == 1) {
      EXPECT_EQ(a, "old hits\n");
      EXPECT_EQ(b, "old frf\n");
    } else {
      EXPECT_EQ(a, new_first);
      EXPECT_EQ(b, "old frf\n");
    }
    EXPECT_TRUE(temps_in(dir.path()).empty());
  }
  for (const disk_op op : {disk_op::create_new, disk_op::write, disk_op::sync, disk_op::close, disk_op::rename}) {
    EXPECT_NE(std::find(failed_ops.begin(), failed_ops.end(), op), failed_ops.end()) << qv_test::op_name(op);
  }
}

// The status of a child process that runs body, then ends by itself (0).
int status_of_child(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(CommonReplaceFile, TempsGoWhenASignalEndsTheProgramOrItsProcessIsGone) {
  temp_dir dir;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if (now.sa_handler == SIG_IGN) continue;  // ignored from the start (nohup): stays ignored
    const int status = status_of_child([&] {
      replacement file(dir / "frf.csv");
      file.append("half");
      kill(getpid(), sig);
      pause();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);  // still ended by the signal
    EXPECT_TRUE(temps_in(dir.path()).empty());
  }
  // A process killed outright leaves its temp; remove_stale_temps() clears it
  // and leaves the temps of processes that still run (this one).
  const int status = status_of_child([&] {
    replacement file(dir / "frf.csv");
    kill(getpid(), SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(temps_in(dir.path()).size(), 1u);
  replacement mine(dir / "hits.csv");
  write_file(dir / ".notes.new-x-1", "not a temp");
  write_file(dir / ".notes.new-1-", "not a temp");
  EXPECT_EQ(qv::common::remove_stale_temps(dir.path()), 1);
  const std::vector<std::string> left = temps_in(dir.path());
  EXPECT_EQ(left.size(), 3u);
  EXPECT_NE(std::find(left.begin(), left.end(), std::filesystem::path(mine.temp_path()).filename().string()), left.end());
}

}  // namespace
