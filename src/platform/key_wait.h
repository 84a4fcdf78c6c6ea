// The wait for one key at the end of a run.
//
// The key comes from the controlling terminal (/dev/tty), not from standard
// input, so replies redirected from a file do not end the wait; it is read
// without echo and without Enter, and text typed before the wait is discarded.
// Ctrl-C (and Ctrl-\, Ctrl-Z) typed during the wait is a key like any other.
// After the key the terminal gets a line break (when standard output is a
// terminal), so the shell's prompt starts on a new line. The terminal's
// settings are restored afterwards, also when a signal from outside (kill,
// a timer, any signal that would end the program) ends it during the wait.
//
// Only a program in the terminal's foreground waits: with no terminal, or as a
// background job, there is nothing to wait for. A job moved to the background
// while it waits ends its wait (checked a few times a second).
#pragma once

namespace qv {

// True when there is a key to wait for: a controlling terminal can be opened
// and this process is in its foreground.
bool terminal_available();

// Waits for one key; returns at once when there is none to wait for.
void wait_for_key();

}  // namespace qv
