// The signals that end the program when it does not catch them (Ctrl-C, kill,
// a closed terminal, a timer, SIGUSR1, a crash, ...: every catchable signal
// whose default action is to end the process), and a handler run on them
// first: it tidies up (puts the terminal back) and then ends the program by
// the same signal with end_by_signal(), so the exit status still tells which.
//
//   saved_signal_actions saved;
//   catch_ending_signals(tidy_up_then_end, saved);
//   ...
//   restore_ending_signals(saved);
#pragma once

#include <signal.h>

namespace qv {

// The actions the ending signals had before catch_ending_signals(), by number.
struct saved_signal_actions {
  struct sigaction action[NSIG];
};

// Installs handler for each ending signal that is not ignored: a signal ignored
// at start (nohup, a background job) stays ignored. While the handler runs,
// the other ending signals wait.
void catch_ending_signals(void (*handler)(int), saved_signal_actions& saved);

// Puts back the actions that catch_ending_signals() saved.
void restore_ending_signals(const saved_signal_actions& saved);

// For a handler: the signal's default action, then the signal again.
void end_by_signal(int sig);

}  // namespace qv
