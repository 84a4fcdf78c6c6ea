// quorvid-modes: modes from FRFs; the command does the work.
#include "modes_app/command.h"

int main(int argc, char** argv) { return qv::modes_app::run_command(argc, argv); }
