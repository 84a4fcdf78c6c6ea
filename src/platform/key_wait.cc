// One key from the controlling terminal, unechoed and unbuffered.
#include "platform/key_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ending_signals.h"

namespace qv {
namespace {

// How often a waiting program checks that it is still in the foreground.
constexpr int kForegroundCheckMs = 200;

// What the signal handler needs to put the terminal back.
int g_tty = -1;
termios g_saved;
volatile sig_atomic_t g_restore = 0;

void restore_and_reraise(int sig) {
  if (g_restore) tcsetattr(g_tty, TCSAFLUSH, &g_saved);
  end_by_signal(sig);
}

int open_terminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool in_foreground(int tty) { return tcgetpgrp(tty) == getpgrp(); }

// Reads one key while the process stays in the foreground; false when the
// wait ended without one (moved to the background, the terminal gone).
bool read_key(int tty) {
  for (;;) {
    if (!in_foreground(tty)) return false;
    pollfd p = {tty, POLLIN, 0};
    const int ready = poll(&p, 1, kForegroundCheckMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (!(p.revents & POLLIN)) return false;  // hung up
    char key;
    const ssize_t got = read(tty, &key, 1);
    if (got == 1) return true;
    if (got == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool terminal_available() {
  const int tty = open_terminal();
  if (tty < 0) return false;
  const bool foreground = in_foreground(tty);
  close(tty);
  return foreground;
}

void wait_for_key() {
  const int tty = open_terminal();
  if (tty < 0) return;
  termios saved;
  if (!in_foreground(tty) || tcgetattr(tty, &saved) != 0) {
    close(tty);
    return;
  }
  g_tty = tty;
  g_saved = saved;
  saved_signal_actions old;
  catch_ending_signals(restore_and_reraise, old);
  // Moved to the background, the program must still put the terminal back,
  // which SIGTTOU would stop; a read there fails (EIO) rather than stopping it.
  struct sigaction ignore = {}, old_ttou, old_ttin;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &old_ttou);
  sigaction(SIGTTIN, &ignore, &old_ttin);

  termios raw = saved;
  // Without ISIG, Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys: the run has
  // written all its results and ends with its own status, not by a signal.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_restore = 1;
  // TCSAFLUSH drops what was typed ahead: only a key pressed now ends the wait.
  const bool key = tcsetattr(tty, TCSAFLUSH, &raw) == 0 && read_key(tty);
  // The terminal's input belongs to the foreground job once this one is not.
  tcsetattr(tty, key ? TCSAFLUSH : TCSANOW, &saved);
  g_restore = 0;
  // The shell's prompt then starts on a line of its own rather than after the
  // key prompt, which the terminal shows only when standard output is one.
  if (key && isatty(STDOUT_FILENO)) {
    ssize_t written;
    do {
      written = write(tty, "\n", 1);
    } while (written < 0 && errno == EINTR);
  }
  sigaction(SIGTTIN, &old_ttin, nullptr);
  sigaction(SIGTTOU, &old_ttou, nullptr);
  restore_ending_signals(old);
  g_tty = -1;
  close(tty);
}

}  // namespace qv
