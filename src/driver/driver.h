// The program driver: the opening dialogue, the two passes and the three
// cross-spectral stages in their fixed order, and the closing summary.
//
//   int status = run_program(program_workspace(), con);  // then the key wait
//
// A run ends early only when a file or standard input cannot be opened, read or
// written (the error has been reported on standard error); run_program then
// returns 1 and writes no summary. A run that reached the summary returns 2
// when a stage reported a data problem (its results are empty or partial),
// else 0.
#pragma once

#include "workspace/workspace.h"
#include "platform/console.h"

namespace qv {

// The whole run up to and including the closing summary; the exit status.
int run_program(workspace& ws, console& con);

// The opening dialogue: banner, the two questions and their answers.
void opening_dialogue(workspace& ws, console& con);

// The closing summary of the output files, ending with the key prompt.
void closing_summary(console& con);

// The command line. With no arguments, returns -1: the run goes on. A lone
// --help or --version prints on standard output and returns 0 (1 when standard
// output cannot be written); anything else is a usage error, reported on
// standard error, and returns 64 (EX_USAGE). Touches no file either way.
int answer_arguments(int argc, const char* const* argv, console& con);

// Hands the console's text to standard output; false, after reporting it on
// standard error, when some of it could not be written.
bool flush_standard_output(console& con);

// The README that the banner names: beside the installed program (in the
// installation's doc folder), else in the source tree the program was built
// from.
const char* readme_location();

}  // namespace qv
