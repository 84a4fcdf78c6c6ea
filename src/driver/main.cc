// quorvid: cross spectrum, transfer functions and coherence of a force and a
// response time history. The program's parts live in the library; this is the
// entry point that runs them on the console and waits for a key at the end.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "driver/driver.h"
#include "platform/console.h"
#include "platform/folder_lock.h"
#include "platform/key_wait.h"
#include "workspace/workspace.h"

int main() {
  // A file-size limit then fails a write, which is reported by the file's name.
  signal(SIGXFSZ, SIG_IGN);
  qv::console con;
  if (qv::lock_working_folder() == qv::folder_lock::busy) {
    char folder[PATH_MAX];
    qv::complain(con, "\n Error: another quorvid run is writing its results in this folder (%s); "
                      "wait until it has ended, or start this one in another folder \n",
                 getcwd(folder, sizeof folder) ? folder : ".");
    return 1;
  }
  int status = qv::run_program(qv::program_workspace(), con);
  if (status == 1 && qv::terminal_available()) qv::say(con, "\n Press any key to exit.");
  // As other Unix tools do at exit: output that could not be written is a failure.
  con.out.flush();
  if (con.out.error() != 0) {
    qv::complain(con, "\n Error: cannot write standard output: %s \n", std::strerror(con.out.error()));
    return 1;
  }
  qv::wait_for_key();
  return status;
}
