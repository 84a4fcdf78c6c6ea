// quorvid: cross spectrum, transfer functions and coherence of a force and a
// response time history. The program's parts live in the library; this is the
// entry point that runs them on the console and waits for a key at the end.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "common/folder_lock.h"
#include "driver/driver.h"
#include "platform/console.h"
#include "platform/key_wait.h"
#include "workspace/workspace.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would otherwise
  // be taken by the first file opened (the folder's lock, an output).
  if (!qv::open_missing_standard_descriptors()) return 1;
  // A file-size limit then fails a write, which is reported by the file's name;
  // a closed pipe on standard output fails a write, reported at the end.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  qv::console con;
  if (const int status = qv::answer_arguments(argc, argv, con); status >= 0) return status;

  char folder[PATH_MAX];
  const char* const here = getcwd(folder, sizeof folder) ? folder : ".";
  qv::common::folder_lock lock;
  switch (lock.state()) {
    case qv::common::folder_lock::taken:
      break;
    case qv::common::folder_lock::busy:
      qv::complain(con, "\n Error: another quorvid run is writing its results in this folder (%s); "
                        "wait until it has ended, or start this one in another folder \n",
                   here);
      return 1;
    case qv::common::folder_lock::no_locks:
      qv::complain(con, "\n Warning: this folder (%s) cannot be locked (%s): a second quorvid run started in it "
                        "meanwhile would mix its results with this one's \n",
                   here, std::strerror(lock.error()));
      break;
    case qv::common::folder_lock::failed:
      qv::complain(con, "\n Error: cannot lock this folder (%s) against a second run: %s; "
                        "start quorvid in a folder you can read and write \n",
                   here, std::strerror(lock.error()));
      return 1;
  }
  int status = qv::run_program(qv::program_workspace(), con);
  // Every result is complete: another run may start while this one waits.
  lock.release();
  if (status == 1 && qv::terminal_available()) qv::say(con, "\n Press any key to exit.");
  // As other Unix tools do at exit: output that could not be written is a failure.
  if (!qv::flush_standard_output(con)) return 1;
  qv::wait_for_key();
  return status;
}
