// The ending signals; see ending_signals.h.
#include "platform/ending_signals.h"

namespace qv {
namespace {

// The signals whose default action ends the process, real-time ones aside.
const int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls f on every ending signal; every real-time signal ends the process too.
template <class F>
void for_each_ending_signal(F&& f) {
  for (int sig : kEndingSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

}  // namespace

void catch_ending_signals(void (*handler)(int), saved_signal_actions& saved) {
  struct sigaction act = {};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  for_each_ending_signal([&](int sig) { sigaddset(&act.sa_mask, sig); });
  for_each_ending_signal([&](int sig) {
    struct sigaction& old = saved.action[sig];
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &act, nullptr);
  });
}

void restore_ending_signals(const saved_signal_actions& saved) {
  for_each_ending_signal([&](int sig) { sigaction(sig, &saved.action[sig], nullptr); });
}

void end_by_signal(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace qv
