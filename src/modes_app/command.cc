#include "modes_app/command.h"
namespace qv::modes_app {
int run_command(int, char**) { return 1; }
}
