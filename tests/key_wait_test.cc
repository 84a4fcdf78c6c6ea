// The key wait at the end of a run, as a user at a terminal meets it. The
// built quorvid runs with a pseudo-terminal as its controlling terminal and
// standard output, and its standard input redirected from a file or a pipe
// that holds the replies, so the key can only come from the terminal. The
// test plays the user at the terminal's other end.
//
// No timing is asserted beyond "still waiting after half a second" and
// generous deadlines for things that must happen at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include "test_support.h"

using namespace qv_test;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double kReachPrompt = 60;  // s: the whole run, also under sanitizers
constexpr double kExitPromptly = 10;  // s: from the key to the end of the process
const std::string kPrompt = "\n Press any key to exit.";
const std::string kLineBreak = "\r\n";  // "\n" as the terminal shows it
const char* const kOutputs[] = {"fft_1.out", "fft_half_1.out", "fft_full_1.out", "fft_2.out", "fft_half_2.out",
                                "fft_full_2.out", "complex_spectrum_sab.out", "complex_spectrum_sba.out",
                                "complex_spectrum_saa.out", "complex_spectrum_sbb.out", "complex_spectrum_gab.out",
                                "complex_spectrum_gba.out", "complex_spectrum_gaa.out", "complex_spectrum_gbb.out",
                                "H1.out", "H2.out", "H1_mp.out", "H2_mp.out", "coherence.out"};

// The terminal of the job-control "shell" in terminal_run, for its SIGUSR1
// handler (in its own process).
int g_shell_terminal = -1;

// Takes the terminal back for the shell's own process group, as a shell does
// for a job it runs with `bg`.
void take_terminal_back(int) { tcsetpgrp(g_shell_terminal, getpgrp()); }

void write_pair(const temp_dir& dir) {
  write_file(dir / "force.txt", "0 1\n0.25 2\n0.5 3\n0.75 4\n");
  write_file(dir / "response.txt", "0 4\n0.25 2\n0.5 0\n0.75 6\n");
}

// quorvid on a pseudo-terminal. The test keeps the terminal's slave side open
// too, to read its settings (tcgetattr) whenever it likes.
class terminal_run {
 public:
  // Standard input from the file `stdin_path`, from the terminal itself when
  // it is kFromTerminal, or from a pipe the test writes (send_reply) when it is
  // empty. Signals in `ignored` start out ignored, as under nohup.
  //
  // By default quorvid leads the terminal's session. As a job it runs in a
  // process group of its own under a small job-control shell (pid() is then
  // the shell's, and its exit status quorvid's): in the terminal's foreground,
  // where move_to_background() takes the terminal from it, or in the
  // background from the start (`quorvid < replies &`).
  static constexpr const char* kFromTerminal = "<terminal>";
  enum class job { session_leader, foreground, background };
  terminal_run(const std::string& dir, const std::string& stdin_path, std::initializer_list<int> ignored = {},
               job as = job::session_leader) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    int in = -1;
    if (stdin_path.empty()) {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe");
      in = fds[0];
      replies_ = fds[1];
    } else if (stdin_path == kFromTerminal) {
      in = dup(slave_);
    } else {
      in = open(stdin_path.c_str(), O_RDONLY);
      if (in < 0) throw std::runtime_error("open " + stdin_path);
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // A session of its own with the pseudo-terminal as controlling terminal.
      setsid();
      if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(124);
      if (chdir(dir.c_str()) != 0) _exit(125);
      for (int sig : ignored) signal(sig, SIG_IGN);
      dup2(in, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      for (int fd : {in, master_, replies_}) {
        if (fd > 2) close(fd);
      }
      if (as != job::session_leader) run_as_job(as == job::foreground);
      if (slave_ > 2) close(slave_);
      execl(QUORVID_BINARY, "quorvid", static_cast<char*>(nullptr));
      _exit(126);
    }
    close(in);
  }

  // The shell gives the terminal to its own process group (quorvid is a job).
  void move_to_background() { ASSERT_EQ(kill(pid_, SIGUSR1), 0); }

  ~terminal_run() {
    if (running()) {
      kill(pid_, SIGKILL);
      int ws;
      waitpid(pid_, &ws, 0);
    }
    for (int fd : {master_, slave_, replies_}) {
      if (fd >= 0) close(fd);
    }
  }

  terminal_run(const terminal_run&) = delete;
  terminal_run& operator=(const terminal_run&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& screen() const { return screen_; }

  // Typed at the terminal.
  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Fed to standard input through the pipe; close_replies() then ends it.
  void send_reply(const std::string& text) {
    ASSERT_EQ(write(replies_, text.data(), text.size()), ssize_t(text.size()));
  }
  void close_replies() {
    close(replies_);
    replies_ = -1;
  }

  // Reads the terminal until `text` has appeared after position `from` of the
  // screen; false at the deadline.
  bool read_until(const std::string& text, double seconds, size_t from = 0) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (screen_.find(text, from) == std::string::npos) {
      if (clock_type::now() > deadline) return false;
      read_some(50);
    }
    return true;
  }

  // The terminal's local modes as the program left them or set them.
  tcflag_t local_modes() const {
    termios t{};
    if (tcgetattr(slave_, &t) != 0) return 0;
    return t.c_lflag;
  }

  // Waits until the terminal is out of line mode, that is until the program
  // has entered its wait; false at the deadline.
  bool wait_for_key_mode(double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (local_modes() & ICANON) {
      if (clock_type::now() > deadline || !running()) return false;
      read_some(10);
    }
    return true;
  }

  bool running() {
    if (exited_) return false;
    int ws;
    if (waitpid(pid_, &ws, WNOHANG) == pid_) {
      exited_ = true;
      status_ = ws;
    }
    return !exited_;
  }

  // Waits for the end of the process, reading the terminal meanwhile; false
  // at the deadline. The raw wait status is then in status().
  bool wait_exit(double seconds) {
    const auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
    while (running()) {
      if (clock_type::now() > deadline) return false;
      read_some(10);
    }
    read_some(50);  // whatever is still on its way
    return true;
  }
  int status() const { return status_; }

 private:
  void read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) screen_.append(buf, size_t(n));
  }

  // In the child that leads the session: starts quorvid as a job of its own
  // and returns in that job's process; the shell waits for it and ends with
  // its status.
  void run_as_job(bool foreground) {
    signal(SIGTTOU, SIG_IGN);  // a shell sets the terminal's foreground from anywhere
    const pid_t job_pid = fork();
    if (job_pid < 0) _exit(123);
    // Both set the group and the foreground, whichever runs first, as shells do.
    if (job_pid == 0) {
      setpgid(0, 0);
      if (foreground) tcsetpgrp(slave_, getpid());
      signal(SIGTTOU, SIG_DFL);
      return;
    }
    setpgid(job_pid, job_pid);
    if (foreground) tcsetpgrp(slave_, job_pid);
    g_shell_terminal = slave_;
    signal(SIGUSR1, take_terminal_back);
    int ws;
    while (waitpid(job_pid, &ws, 0) < 0) {
    }
    _exit(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
  }

  int master_ = -1, slave_ = -1, replies_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string screen_;
};

void pause_half_a_second() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

// The pair in dir, and every reply in the file io/replies.
void write_pair_and_replies(const temp_dir& dir, const temp_dir& io) {
  write_pair(dir);
  write_file(io / "replies", "2 1 force.txt response.txt\n");
}

// Plays the user until the program waits for its key.
void reach_the_wait(terminal_run& t) {
  ASSERT_TRUE(t.read_until(kPrompt, kReachPrompt)) << t.screen();
  ASSERT_TRUE(t.wait_for_key_mode(kReachPrompt));
}

}  // namespace

// With every reply (and more text) in a file on standard input, the program
// still waits for a key at the terminal, takes one key without Enter, does not
// echo it, and leaves the terminal in line mode with echo, as it found it. A
// run that ends on an error waits the same way and exits with status 1.
TEST(KeyWait, WaitsForOneUnechoedKeyFromTheTerminal) {
  struct row {
    const char* what;
    const char* replies;
    int status;
  };
  for (const row& c : {row{"complete run", "2 1 force.txt response.txt\nstill more text on stdin\n", 0},
                       row{"input that cannot be opened", "2 1 nothere.txt response.txt\nmore text\n", 1}}) {
    SCOPED_TRACE(c.what);
    temp_dir dir, io;
    write_pair(dir);
    write_file(io / "replies", c.replies);
    terminal_run t(dir.path(), io / "replies");
    ASSERT_TRUE((t.local_modes() & (ICANON | ECHO)) == (ICANON | ECHO)) << "pseudo-terminal not in line mode";

    ASSERT_TRUE(t.read_until(kPrompt, kReachPrompt)) << t.screen();
    const size_t prompt_end = t.screen().find(kPrompt) + kPrompt.size();
    pause_half_a_second();
    ASSERT_TRUE(t.running()) << "ended without a key: " << t.screen();
    ASSERT_TRUE(t.wait_for_key_mode(kReachPrompt));
    EXPECT_EQ(t.local_modes() & (ICANON | ECHO), 0u) << "waiting in line mode or with echo";

    t.type("k");  // one key, no Enter
    ASSERT_TRUE(t.wait_exit(kExitPromptly)) << "did not end after a key";
    ASSERT_TRUE(WIFEXITED(t.status()));
    EXPECT_EQ(WEXITSTATUS(t.status()), c.status);
    EXPECT_EQ(t.screen().substr(prompt_end), kLineBreak) << "the key was echoed, or other text followed the prompt";
    EXPECT_EQ(t.local_modes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << "terminal settings not restored";
  }
}

// Text typed at the terminal before the wait begins (here a whole line and a
// part of one, typed while the program still reads its replies) does not end
// the wait: only a key pressed during the wait does.
TEST(KeyWait, TextTypedAheadDoesNotEndTheWait) {
  temp_dir dir;
  write_pair(dir);
  terminal_run t(dir.path(), "");
  t.send_reply("2\n1\nforce.txt\n");
  // The terminal shows each line break as CR LF: look for the words only.
  ASSERT_TRUE(t.read_until("Please enter the second input filename. (Response)", kReachPrompt)) << t.screen();

  // The terminal echoes what it has taken in: once the echo is back the text
  // is in its input queue, before the program can reach the wait.
  const size_t before = t.screen().size();
  t.type("typed ahead\npartial");
  ASSERT_TRUE(t.read_until("partial", kReachPrompt, before)) << t.screen();

  t.send_reply("response.txt\n");
  t.close_replies();
  ASSERT_TRUE(t.read_until(kPrompt, kReachPrompt)) << t.screen();
  ASSERT_TRUE(t.wait_for_key_mode(kReachPrompt)) << "ended on the typed-ahead text: " << t.screen();
  pause_half_a_second();
  ASSERT_TRUE(t.running()) << "ended on the typed-ahead text";

  t.type(" ");
  ASSERT_TRUE(t.wait_exit(kExitPromptly));
  ASSERT_TRUE(WIFEXITED(t.status()));
  EXPECT_EQ(WEXITSTATUS(t.status()), 0);
  EXPECT_EQ(t.local_modes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

// A signal sent during the wait (kill, a timer, a closed terminal, any signal
// whose default ends the program) ends the program by that signal, and the
// terminal is back in line mode with echo.
TEST(KeyWait, SignalDuringTheWaitRestoresTheTerminal) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime defers a caught signal and may leave it blocked
  // for good when the handler raises it again, so the program never ends.
  GTEST_SKIP() << "signal delivery is the ThreadSanitizer runtime's own here";
#endif
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(sig));
    temp_dir dir, io;
    write_pair_and_replies(dir, io);
    terminal_run t(dir.path(), io / "replies");
    ASSERT_NO_FATAL_FAILURE(reach_the_wait(t));

    ASSERT_EQ(kill(t.pid(), sig), 0);
    ASSERT_TRUE(t.wait_exit(kExitPromptly)) << "still running after the signal";
    ASSERT_TRUE(WIFSIGNALED(t.status())) << "status " << t.status();
    EXPECT_EQ(WTERMSIG(t.status()), sig);
    EXPECT_EQ(t.local_modes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << "terminal settings not restored";
  }
}

// Ctrl-C, Ctrl-\ and Ctrl-Z typed at the prompt are keys like any other: the
// run ends with its normal status, not by a signal, the shell's prompt starts
// on a new line, and every output file is the same as that of a run without a
// terminal.
TEST(KeyWait, ControlKeysCountAsTheKey) {
  temp_dir reference;
  write_pair(reference);
  ASSERT_EQ(run_quorvid(reference.path(), "2 1 force.txt response.txt\n").status, 0);

  struct row {
    const char* what;
    const char* key;
  };
  for (const row& c : {row{"Ctrl-C", "\x03"}, row{"Ctrl-\\", "\x1c"}, row{"Ctrl-Z", "\x1a"}}) {
    SCOPED_TRACE(c.what);
    temp_dir dir, io;
    write_pair(dir);
    write_file(io / "replies", "2 1 force.txt response.txt\n");
    terminal_run t(dir.path(), io / "replies");
    ASSERT_TRUE(t.read_until(kPrompt, kReachPrompt)) << t.screen();
    const size_t prompt_end = t.screen().find(kPrompt) + kPrompt.size();
    ASSERT_TRUE(t.wait_for_key_mode(kReachPrompt));
    EXPECT_EQ(t.local_modes() & ISIG, 0u) << "the key would raise a signal";

    t.type(c.key);
    ASSERT_TRUE(t.wait_exit(kExitPromptly)) << "did not end after the key";
    ASSERT_TRUE(WIFEXITED(t.status())) << "status " << t.status();
    EXPECT_EQ(WEXITSTATUS(t.status()), 0);
    EXPECT_EQ(t.screen().substr(prompt_end), kLineBreak);
    EXPECT_EQ(t.local_modes() & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
    for (const char* name : kOutputs) EXPECT_EQ(read_file(dir / name), read_file(reference / name)) << name;
  }
}

// A signal that was ignored when the program started (nohup, a background job
// of a shell without job control) stays ignored during the wait: the program
// keeps waiting, and a key still ends it normally.
TEST(KeyWait, SignalIgnoredAtStartStaysIgnoredDuringTheWait) {
  temp_dir dir, io;
  write_pair(dir);
  write_file(io / "replies", "2 1 force.txt response.txt\n");
  terminal_run t(dir.path(), io / "replies", {SIGINT, SIGHUP});
  ASSERT_TRUE(t.read_until(kPrompt, kReachPrompt)) << t.screen();
  ASSERT_TRUE(t.wait_for_key_mode(kReachPrompt));
  ASSERT_EQ(kill(t.pid(), SIGINT), 0);
  pause_half_a_second();
  ASSERT_TRUE(t.running()) << "ended by an ignored SIGINT, status " << t.status();
  EXPECT_EQ(t.local_modes() & (ICANON | ECHO), 0u);
  t.type("k");
  ASSERT_TRUE(t.wait_exit(kExitPromptly));
  ASSERT_TRUE(WIFEXITED(t.status()));
  EXPECT_EQ(WEXITSTATUS(t.status()), 0);
  EXPECT_EQ(t.local_modes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

// The replies typed at the terminal itself, the way most users run it. What
// follows the second name on its line has already been read with that line,
// so it does not end the wait either.
TEST(KeyWait, RepliesTypedAtTheTerminal) {
  temp_dir dir;
  write_pair(dir);
  terminal_run t(dir.path(), terminal_run::kFromTerminal);
  ASSERT_TRUE(t.read_until("Mean removal? 1=yes 2=no", kReachPrompt)) << t.screen();
  t.type("2\n");
  ASSERT_TRUE(t.read_until("Window? 1=rectangular 2=Hanning", kReachPrompt)) << t.screen();
  t.type("1\n");
  ASSERT_TRUE(t.read_until("(Force)", kReachPrompt)) << t.screen();
  t.type("force.txt\n");
  ASSERT_TRUE(t.read_until("(Response)", kReachPrompt)) << t.screen();
  t.type("response.txt and the rest of the line\n");
  ASSERT_TRUE(t.read_until(kPrompt, kReachPrompt)) << t.screen();
  ASSERT_TRUE(t.wait_for_key_mode(kReachPrompt)) << "ended without a key: " << t.screen();
  pause_half_a_second();
  ASSERT_TRUE(t.running());
  EXPECT_NE(t.screen().find(" File: response.txt opened. "), std::string::npos);

  t.type("q");
  ASSERT_TRUE(t.wait_exit(kExitPromptly));
  ASSERT_TRUE(WIFEXITED(t.status()));
  EXPECT_EQ(WEXITSTATUS(t.status()), 0);
  EXPECT_EQ(t.local_modes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  EXPECT_TRUE(file_exists(dir / "coherence.out"));
}

// With no terminal at all (a new session, replies from a file) there is no
// key to wait for: the run ends right after the prompt.
TEST(KeyWait, NoTerminalNoWait) {
  temp_dir dir;
  write_pair(dir);
  run_result r = run_quorvid(dir.path(), "2 1 force.txt response.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.output.ends_with(kPrompt));
}

// A job in the background of the terminal (`quorvid < replies > log &`) has no
// key to wait for: it ends after its prompt, neither stopped by the terminal
// nor touching its settings.
TEST(KeyWait, BackgroundJobDoesNotWait) {
  temp_dir dir, io;
  write_pair_and_replies(dir, io);
  terminal_run t(dir.path(), io / "replies", {}, terminal_run::job::background);
  const tcflag_t modes = t.local_modes();
  ASSERT_TRUE(t.wait_exit(kReachPrompt)) << "still running (or stopped): " << t.screen();
  ASSERT_TRUE(WIFEXITED(t.status()));
  EXPECT_EQ(WEXITSTATUS(t.status()), 0);
  EXPECT_TRUE(t.screen().ends_with("\r\n Press any key to exit.")) << t.screen();
  EXPECT_EQ(t.local_modes(), modes);
}

// A job moved to the background while it waits (the terminal given to another
// process group) ends its wait with its normal status and puts the terminal
// back as it found it.
TEST(KeyWait, JobMovedToTheBackgroundEndsItsWait) {
  temp_dir dir, io;
  write_pair_and_replies(dir, io);
  terminal_run t(dir.path(), io / "replies", {}, terminal_run::job::foreground);
  ASSERT_NO_FATAL_FAILURE(reach_the_wait(t));
  pause_half_a_second();
  ASSERT_TRUE(t.running()) << "a foreground job waits";
  t.move_to_background();
  ASSERT_TRUE(t.wait_exit(kExitPromptly)) << "still waiting in the background";
  ASSERT_TRUE(WIFEXITED(t.status()));
  EXPECT_EQ(WEXITSTATUS(t.status()), 0);
  EXPECT_EQ(t.local_modes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << "terminal settings not restored";
}

// The folder's lock ends with the results, not with the wait: a second run in
// the same folder works while the first waits for its key.
TEST(KeyWait, AnotherRunMayStartDuringTheWait) {
  temp_dir dir, io;
  write_pair_and_replies(dir, io);
  terminal_run t(dir.path(), io / "replies");
  ASSERT_NO_FATAL_FAILURE(reach_the_wait(t));
  const run_result second = run_quorvid(dir.path(), "1 2 response.txt force.txt\n");
  EXPECT_EQ(second.status, 0) << second.errors;
  ASSERT_TRUE(t.running());
  t.type("k");
  ASSERT_TRUE(t.wait_exit(kExitPromptly));
  ASSERT_TRUE(WIFEXITED(t.status()));
  EXPECT_EQ(WEXITSTATUS(t.status()), 0);
}
