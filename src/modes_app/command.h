#pragma once
namespace qv::modes_app {
int run_command(int argc, char** argv);
}
