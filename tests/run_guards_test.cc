// A run's guards against its surroundings, case by case as a user or a hostile
// folder meets them: a folder that cannot be locked, too few file descriptors,
// output names linked to each other, a named pipe as an output, closed
// standard descriptors, a closed pipe on standard output, endless replies and
// the command line. Each case tells the exit status, the messages and what the
// files hold afterwards. (A background job and signals at the key wait are in
// key_wait_test.cc.)
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using namespace qv_test;

namespace {

// The sanitizers' runtime tests memory through a pipe of its own: with no
// descriptor left it reports false errors ("invalid vptr") and stops the run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerRuntime = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerRuntime = true;
#else
constexpr bool kSanitizerRuntime = false;
#endif
#else
constexpr bool kSanitizerRuntime = false;
#endif

const std::string kReplies = "2 1 force.txt response.txt\n";
const std::string kSummaryEnd = "\n Press any key to exit.";

// Pair `pair` of inputs in dir: broadband force and response of `records` records.
void write_pair(const temp_dir& dir, unsigned pair, int records = 64) {
  write_history(dir / "force.txt", records, 0.001, noise(2 * pair + 1));
  write_history(dir / "response.txt", records, 0.001, noise(2 * pair + 2));
}

std::map<std::string, std::string> outputs_of(const temp_dir& dir) {
  std::map<std::string, std::string> texts;
  for (const auto& name : all_output_files()) texts[name] = read_file(dir / name);
  return texts;
}

// The outputs of a complete run on pair `pair`, made in a folder of its own.
std::map<std::string, std::string> complete_run(unsigned pair, int records = 64) {
  temp_dir dir;
  write_pair(dir, pair, records);
  const run_result r = run_quorvid(dir.path(), kReplies);
  EXPECT_EQ(r.status, 0) << r.errors;
  return outputs_of(dir);
}

// Every name in a folder, hidden ones included.
std::set<std::string> entries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

std::set<std::string> pair_and_outputs() {
  std::set<std::string> names = {"force.txt", "response.txt"};
  for (const auto& name : all_output_files()) names.insert(name);
  return names;
}

// As run_quorvid, but a run still going after a minute is killed and fails the test.
run_result run_or_kill(const std::string& dir, const std::string& replies, const run_options& options = {}) {
  started_run run = start_quorvid(dir, replies, options);
  for (int tries = 0; tries < 6000; ++tries) {
    int wstatus;
    if (waitpid(run.pid, &wstatus, WNOHANG) == run.pid) {
      run_result r;
      r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      r.output = read_file(*run.io / "console");
      r.errors = read_file(*run.io / "errors");
      return r;
    }
    usleep(10000);
  }
  kill(run.pid, SIGKILL);
  ADD_FAILURE() << "the run hangs";
  return finish_quorvid(run);
}

// Options of a run whose child calls `prepare` just before the program starts.
run_options prepared_by(std::function<void()> prepare) {
  run_options options;
  options.in_child = std::move(prepare);
  return options;
}

// As prepared_by(as_ordinary_user), from a copy of the program that user may
// reach wherever the tests' build folder is.
run_options as_ordinary_user_run();

// For a child about to start the program: a user without root's exemption
// from permissions (unprivileged "nobody" when the tests run as root).
void as_ordinary_user() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}

run_options as_ordinary_user_run() {
  run_options options = prepared_by(as_ordinary_user);
  if (geteuid() == 0) options.program = quorvid_for_any_user();
  return options;
}

// The lowest descriptor that is free: the next one a process opens.
int lowest_free_descriptor() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

void limit_open_files(int count) {
  const struct rlimit limit = {rlim_t(count), rlim_t(count)};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
}

}  // namespace

// A folder the user may write but not read cannot be locked against a second
// run (two such runs used to mix their results there): the run stops before
// its first question and touches no file.
TEST(RunGuards, FolderThatCannotBeLockedStopsTheRun) {
  temp_dir dir;
  write_pair(dir, 1);
  write_file(dir / "H1.out", "an earlier run's result\n");
  ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
  const run_result r = run_quorvid(dir.path(), kReplies, as_ordinary_user_run());
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors, "\n Error: cannot lock this folder (" + dir.path() +
                          ") against a second run: Permission denied; start quorvid in a folder you can read and "
                          "write \n");
  EXPECT_EQ(read_file(dir / "H1.out"), "an earlier run's result\n");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"force.txt", "response.txt", "H1.out"}));
}

// A folder the user may not write, holding outputs he may: nothing can be
// created there, so each output is emptied and written in place.
TEST(RunGuards, FolderWithoutWritePermissionWritesInPlace) {
  const auto complete = complete_run(2);
  temp_dir dir;
  write_pair(dir, 2);
  std::map<std::string, ino_t> inodes;
  for (const auto& name : all_output_files()) {
    write_file(dir / name, "an earlier run's text\n");
    ASSERT_EQ(chmod((dir / name).c_str(), 0666), 0);
    struct stat st;
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    inodes[name] = st.st_ino;
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const run_result r = run_quorvid(dir.path(), kReplies, as_ordinary_user_run());
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(outputs_of(dir), complete);
  for (const auto& [name, inode] : inodes) {
    struct stat st;
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << name << " was replaced";
  }
}

// Too few file descriptors, at every limit from one above what the program
// needs to start to enough for the whole run: whichever open fails first, the
// run ends with that file's name and "Too many open files", and every output
// is either the earlier run's whole file or a beginning of this run's text;
// none is lost, and no temporary file is left.
TEST(RunGuards, TooManyOpenFilesLeavesEveryEarlierFileWhole) {
  const auto earlier = complete_run(1);
  const auto complete = complete_run(2);
  std::set<std::string> failed_outputs;
  int last_status = -1;
  for (int spare = 1; spare <= 16 && last_status != 0; ++spare) {
    SCOPED_TRACE(std::to_string(spare) + " descriptors beyond the standard ones");
    temp_dir dir;
    for (const auto& [name, text] : earlier) write_file(dir / name, text);
    write_pair(dir, 2);
    const run_result r =
        run_quorvid(dir.path(), kReplies, prepared_by([spare] { limit_open_files(lowest_free_descriptor() + spare); }));
    last_status = r.status;
    std::string failed;
    if (kSanitizerRuntime && r.errors.find("runtime error: ") != std::string::npos) {
      // Stopped by the sanitizers for want of a descriptor: only the files tell.
    } else if (r.status == 1) {
      const std::string before = "\n Error: cannot open file ", after = ": Too many open files \n";
      ASSERT_TRUE(r.errors.starts_with(before) && r.errors.ends_with(after)) << r.errors;
      failed = r.errors.substr(before.size(), r.errors.size() - before.size() - after.size());
      if (earlier.count(failed)) failed_outputs.insert(failed);
    } else {
      ASSERT_EQ(r.status, 0) << r.errors;
    }
    EXPECT_EQ(entries(dir.path()), pair_and_outputs());
    for (const auto& name : all_output_files()) {
      const std::string text = read_file(dir / name);
      if (name == failed) {
        EXPECT_EQ(text, earlier.at(name)) << name << " was touched by the open that failed";
      } else {
        EXPECT_TRUE(text == earlier.at(name) || complete.at(name).starts_with(text)) << name << " mixes two runs";
      }
    }
  }
  EXPECT_EQ(last_status, 0) << "no limit let the run through";
  EXPECT_GE(failed_outputs.size(), 5u) << "too few outputs met the limit";
}

// The same for every output name alone, each open made with no descriptor to
// spare: nothing is created, the earlier file stays whole.
TEST(RunGuards, EveryOutputOpenThatFailsKeepsTheEarlierFile) {
  temp_dir dir;
  for (const auto& name : all_output_files()) write_file(dir / name, "earlier " + name + "\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(125);
    stage_env env;
    limit_open_files(lowest_free_descriptor());
    int wrong = 0;
    std::vector<std::string> names = all_output_files();
    names.push_back("not_there_before.out");
    for (const auto& name : names) {
      qv::set_slot_name(env.ws, 2, name.c_str());
      if (qv::open_slot(env.ws, 2, qv::open_mode::write) || env.ws.slot(2).open_error != EMFILE) ++wrong;
    }
    _exit(wrong);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "opens that did not fail with EMFILE";
  std::set<std::string> names;
  for (const auto& name : all_output_files()) {
    names.insert(name);
    EXPECT_EQ(read_file(dir / name), "earlier " + name + "\n");
  }
  EXPECT_EQ(entries(dir.path()), names);
}

// Output names linked to another output of the run: the run stops at the
// second name with an error naming both, before anything is written through
// it (the file it points to holds only a beginning of its own text). A device
// such as /dev/null may take several outputs.
TEST(RunGuards, OutputsLinkedToEachOther) {
  const auto complete = complete_run(2);
  struct link_case {
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    int status;
    std::string errors;
    std::string text_of = {};  // the output whose text the linked file begins, when not the target's
  };
  auto same = [](const std::string& name, const std::string& other) {
    return "\n Error: cannot open file " + name + ": it is the same file as " + other +
           ", another output of this run \n";
  };
  const link_case cases[] = {
      {{{"complex_spectrum_sba.out", "complex_spectrum_sab.out"}}, 1,
       same("complex_spectrum_sba.out", "complex_spectrum_sab.out")},
      {{{"H2.out", "H1.out"}}, 1, same("H2.out", "H1.out")},
      {{{"fft_full_2.out", "fft_full_1.out"}}, 1, same("fft_full_2.out", "fft_full_1.out")},
      {{{"complex_spectrum_sab.out", "fft_1.out"}}, 1, same("complex_spectrum_sab.out", "fft_1.out")},
      // The link is the name opened first: the later name is the file written
      // through it, and is not replaced under it.
      {{{"H1.out", "H2.out"}}, 1, same("H2.out", "H1.out"), "H1.out"},
      {{{"fft_full_1.out", "fft_full_2.out"}}, 1, same("fft_full_2.out", "fft_full_1.out"), "fft_full_1.out"},
      {{{"fft_half_1.out", "/dev/null"}, {"fft_half_2.out", "/dev/null"}}, 0, ""},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.links[0].first + " -> " + c.links[0].second);
    temp_dir dir;
    write_pair(dir, 2);
    for (const auto& [name, target] : c.links) ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
    const run_result r = run_quorvid(dir.path(), kReplies);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.output.ends_with(kSummaryEnd), c.status == 0);
    for (const auto& [name, target] : c.links) {
      struct stat st;
      ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
      const std::string& text_of = c.text_of.empty() ? target : c.text_of;
      if (complete.count(text_of)) {
        EXPECT_TRUE(complete.at(text_of).starts_with(read_file(dir / target))) << target << " holds other text";
      }
    }
  }
}

// An output name that is a named pipe: without a reader the open fails at once
// (it used to wait for a reader for ever); with one, the reader gets the whole
// text, however much the pipe has to hold back.
TEST(RunGuards, NamedPipeAsAnOutput) {
  {
    SCOPED_TRACE("no reader");
    temp_dir dir;
    write_pair(dir, 2);
    ASSERT_EQ(mkfifo((dir / "fft_half_1.out").c_str(), 0644), 0);
    const run_result r = run_or_kill(dir.path(), kReplies);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "\n Error: cannot open file fft_half_1.out: No such device or address \n");
    EXPECT_NE(r.output.find(" Failed to open file: fft_half_1.out \n"), std::string::npos) << r.output;
  }
  {
    SCOPED_TRACE("a reader");
    const int records = 16384;  // fft_half_1.out is then many times a pipe's buffer
    const auto complete = complete_run(2, records);
    temp_dir dir;
    write_pair(dir, 2, records);
    ASSERT_EQ(mkfifo((dir / "fft_half_1.out").c_str(), 0644), 0);
    // Opened without a writer: the run's open then finds a reader.
    const int reader = open((dir / "fft_half_1.out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string received;
    std::thread drain([&] {
      bool writer_seen = false;
      for (int idle = 0; idle < 6000;) {
        pollfd p = {reader, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) {
          ++idle;
          continue;
        }
        char buf[65536];
        const ssize_t got = read(reader, buf, sizeof buf);
        if (got > 0) {
          received.append(buf, size_t(got));
          writer_seen = true;
        } else if (got == 0 && writer_seen) {
          break;
        } else {
          ++idle;
          usleep(10000);
        }
      }
    });
    const run_result r = run_or_kill(dir.path(), kReplies);
    drain.join();
    close(reader);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(received == complete.at("fft_half_1.out")) << received.size() << " bytes received";
  }
}

// Standard descriptors closed when the program starts: they are opened on
// /dev/null, so no file of the run takes their place (a closed standard input
// used to read the folder's lock: "Is a directory").
TEST(RunGuards, ClosedStandardDescriptors) {
  const auto complete = complete_run(2);
  struct closed_case {
    std::vector<int> closed;
    int status;
    std::string errors;  // when standard error is open
    bool results_complete;
  };
  const closed_case cases[] = {
      {{0}, 1, "\n Error: cannot open the first input file: standard input ended before its name was given \n", false},
      {{1}, 0, "", true},
      {{2}, 0, "", true},
      {{0, 1, 2}, 1, "", false},
  };
  for (const closed_case& c : cases) {
    std::string which;
    for (int fd : c.closed) which += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + which);
    temp_dir dir;
    write_pair(dir, 2);
    const std::vector<int> closed = c.closed;
    const run_result r = run_quorvid(dir.path(), kReplies, prepared_by([closed] {
                                       for (int fd : closed) close(fd);
                                     }));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.errors);
    const bool stdout_open = std::find(closed.begin(), closed.end(), 1) == closed.end();
    if (stdout_open) {
      EXPECT_EQ(r.output.ends_with(kSummaryEnd), c.status == 0);
    }
    if (c.results_complete) {
      EXPECT_EQ(outputs_of(dir), complete);
    }
    EXPECT_EQ(entries(dir.path()).size(), c.results_complete ? pair_and_outputs().size() : 5u);
  }
}

// Standard output a pipe whose reader has gone (`quorvid | head` once head
// has ended): the run completes its results, then reports the write error
// and ends with status 1, not killed by SIGPIPE.
TEST(RunGuards, ClosedPipeOnStandardOutput) {
  const auto complete = complete_run(2);
  temp_dir dir;
  write_pair(dir, 2);
  const run_result r = run_quorvid(dir.path(), kReplies, prepared_by([] {
                                     int ends[2];
                                     if (pipe(ends) != 0) _exit(125);
                                     dup2(ends[1], 1);
                                     close(ends[0]);
                                     close(ends[1]);
                                   }));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "\n Error: cannot write standard output: Broken pipe \n");
  EXPECT_EQ(outputs_of(dir), complete);
}

// Replies that never end (/dev/zero, a binary file) or a reply word longer
// than 4,096 bytes: the run ends at that reply with a message and opens no
// file of the pass. A word of 4,096 bytes is still a reply (here a name too
// long for a file name).
TEST(RunGuards, EndlessReplies) {
  const std::string endless =
      "\n Error: cannot read standard input: a reply is longer than 4096 bytes; the replies are two numbers and two "
      "file names \n";
  struct reply_case {
    const char* name;
    std::string replies;
    std::string stdin_path;
    std::string errors;
    bool outputs_untouched;
  };
  const std::string longest(4096, 'n');
  const reply_case cases[] = {
      {"dev_zero", "", "/dev/zero", endless, true},
      {"long_name", "2 1 " + longest + "n response.txt\n", "", endless, true},
      {"long_answer", std::string(4097, '1') + " 1 force.txt response.txt\n", "", endless, true},
      {"long_signed_answer", "2 -" + std::string(4096, '1') + " force.txt response.txt\n", "", endless, true},
      {"longest_name", "2 1 " + longest + " response.txt\n", "",
       "\n Error: cannot open file " + longest.substr(0, 259) + ": File name too long \n", false},
  };
  const auto earlier = complete_run(1);
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    for (const auto& [name, text] : earlier) write_file(dir / name, text);
    write_pair(dir, 2);
    run_options options;
    options.stdin_path = c.stdin_path;
    const run_result r = run_or_kill(dir.path(), c.replies, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, c.errors);
    if (c.outputs_untouched) {
      EXPECT_EQ(outputs_of(dir), earlier);
      EXPECT_EQ(r.output.find(" File: "), std::string::npos);
    }
  }
}

// The command line: --help and --version answer on standard output, anything
// else is a usage error (64); no run starts, no file is touched, and the
// replies waiting on standard input stay unread.
TEST(RunGuards, CommandLine) {
  const std::string usage = " Usage: quorvid [--help | --version]; the replies come on standard input \n";
  struct argument_case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> output_parts;  // all of it when one part
    std::string errors;
  };
  const argument_case cases[] = {
      {{"--help"},
       0,
       {"Usage: quorvid", "quorvid < replies.txt", "Exit status:", "quorvid-plot", "quorvid-frf --help"},
       ""},
      {{"--version"}, 0, {"quorvid - version 1.2, June 5, 2003\n"}, ""},
      {{"-h"}, 64, {""}, "\n Error: unknown argument: -h \n" + usage},
      {{"force.txt", "response.txt"}, 64, {""}, "\n Error: unknown argument: force.txt \n" + usage},
      {{""}, 64, {""}, "\n Error: unknown argument:  \n" + usage},
      {{"--version", "--help"}, 64, {""}, "\n Error: --version takes no further argument: --help \n" + usage},
  };
  const auto earlier = complete_run(1);
  for (const argument_case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    temp_dir dir;
    for (const auto& [name, text] : earlier) write_file(dir / name, text);
    write_pair(dir, 2);
    run_options options;
    options.arguments = c.arguments;
    const run_result r = run_quorvid(dir.path(), kReplies, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.errors);
    if (c.output_parts.size() == 1) {
      EXPECT_EQ(r.output, c.output_parts[0]);
    } else {
      for (const auto& part : c.output_parts) EXPECT_NE(r.output.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(outputs_of(dir), earlier);
    EXPECT_EQ(entries(dir.path()), pair_and_outputs());
  }
}
