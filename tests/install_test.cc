// The program as a user gets it: installed with `cmake --install` into a
// fresh prefix (both commands in bin/, the README and the example in share/),
// and the example script of the README's first command, from the source tree
// and from an installation. Nothing here needs a terminal; the pictures are
// drawn where gnuplot is installed, and the script says how to get it where
// it is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "shell_command.h"
#include "test_support.h"

using namespace qv_test;

namespace {

const std::string kSource = QUORVID_SOURCE_DIR;

bool gnuplot_installed() { return run_shell("command -v gnuplot").status == 0; }

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The line of the example script's output that follows `heading`, or "".
std::string line_after(const std::string& text, const std::string& heading) {
  const size_t at = text.find(heading + "\n");
  if (at == std::string::npos) return "";
  const size_t from = at + heading.size() + 1;
  return text.substr(from, text.find('\n', from) - from);
}

// What the example script must have done in its output `out`: run quorvid to
// the end, and draw the pictures in the scratch folder it names, or say how
// to get gnuplot.
void expect_example_ran(const shell_result& r) {
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n Press any key to exit."), std::string::npos);
  const std::string marker = "Output files are in ";
  const size_t at = r.out.find(marker);
  ASSERT_NE(at, std::string::npos) << r.out;
  const size_t from = at + marker.size();
  const std::string scratch = r.out.substr(from, r.out.find(":\n", from) - from);
  EXPECT_EQ(count_lines(scratch + "/H1_mp.out"), 2048u);
  if (gnuplot_installed()) {
    EXPECT_EQ(line_after(r.out, "Pictures of the run:"), scratch + "/frf.svg") << r.out << r.err;
    for (const char* name : {"frf.svg", "frf.png", "spectra.svg", "spectra.png"}) {
      EXPECT_TRUE(file_exists(scratch + "/" + name)) << name;
    }
  } else {
    EXPECT_NE(r.out.find("apt-get install gnuplot-nox"), std::string::npos) << r.out;
  }
}

}  // namespace

// `cmake --install` into an empty prefix gives both commands in bin/, the
// README (with its picture) and the example in share/; the installed program
// runs, and its banner names the installed README. (One install for all of
// it: installs from one build folder share its install_manifest.txt.)
TEST(Install, BothCommandsTheReadmeAndTheExample) {
  temp_dir prefix, run;
  const shell_result install =
      run_shell(quoted(QUORVID_CMAKE) + " --install " + quoted(QUORVID_BUILD_DIR) + " --prefix " + quoted(prefix.path()));
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  for (const char* name : {"bin/quorvid", "bin/quorvid-plot", "share/quorvid/examples/run_example.sh"}) {
    EXPECT_TRUE(executable(prefix / name)) << name;
  }
  const std::string doc = prefix / "share/doc/quorvid/";
  EXPECT_EQ(read_file(doc + "README.md"), read_file(kSource + "/README.md"));
  EXPECT_EQ(read_file(doc + "docs/frf.png"), read_file(kSource + "/docs/frf.png"));
  for (const char* name : {"impact_force.txt", "impact_response.txt"}) {
    EXPECT_EQ(read_file(prefix / "share/quorvid/examples/" + name), read_file(kSource + "/examples/" + name)) << name;
  }

  const shell_result help = run_shell(quoted(prefix / "bin/quorvid-plot") + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quorvid-plot")) << help.out;

  // quorvid-frf and its example, when this build made it (FFTW3 and CLI11 found).
  EXPECT_EQ(read_file(doc + "LICENSE"), read_file(kSource + "/LICENSE"));
  if (executable(QUORVID_BUILD_DIR "/quorvid-frf")) {
    const std::string frf_examples = prefix / "share/quorvid/examples/frf/";
    for (const char* name : {"hit_1_force.txt", "hit_5_response.txt", "recording.csv"}) {
      EXPECT_EQ(read_file(frf_examples + name), read_file(kSource + "/examples/frf/" + name)) << name;
    }
    std::string pairs;
    for (const char* hit : {"1", "2", "3", "4", "5"}) {
      pairs.append(" ").append(quoted(frf_examples + "hit_" + hit + "_force.txt"));
      pairs.append(" ").append(quoted(frf_examples + "hit_" + hit + "_response.txt"));
    }
    const shell_result frf = run_shell(quoted(prefix / "bin/quorvid-frf") + " -o " + quoted(run / "frf") + pairs);
    EXPECT_EQ(frf.status, 0) << frf.err;
    EXPECT_NE(frf.out.find("Averages: 5 "), std::string::npos) << frf.out;
  }
  // quorvid-modes on its bundled beam test.
  if (executable(QUORVID_BUILD_DIR "/quorvid-modes")) {
    const std::string beam = prefix / "share/quorvid/examples/modes/beam.uff";
    EXPECT_EQ(read_file(beam), read_file(kSource + "/examples/modes/beam.uff"));
    const shell_result modes = run_shell(quoted(prefix / "bin/quorvid-modes") + " " + quoted(beam) +
                                         " --fmin 20 --fmax 900 -o " + quoted(run / "modes"));
    EXPECT_EQ(modes.status, 0) << modes.err;
    EXPECT_EQ(read_lines(run / "modes/modes.csv").size(), 6u) << modes.out;
  }

  const std::string examples = prefix / "share/quorvid/examples/";
  const shell_result r = run_shell("cd " + quoted(run.path()) + " && printf '2 1 %s %s\\n' " +
                                   quoted(examples + "impact_force.txt") + " " +
                                   quoted(examples + "impact_response.txt") + " | " + quoted(prefix / "bin/quorvid"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  questions and reports: see " + doc + "README.md \n"), std::string::npos) << r.out;
  EXPECT_EQ(count_lines(run / "H1_mp.out"), 2048u);

  // Installed, the example script needs no argument: it runs the
  // installation's program and draws with the installation's quorvid-plot.
  const shell_result example =
      run_shell("TMPDIR=" + quoted(run.path()) + " " + quoted(examples + "run_example.sh"));
  expect_example_ran(example);
  EXPECT_NE(example.out.find("\n  questions and reports: see " + doc + "README.md \n"), std::string::npos);
}

// The README's first command: the script runs the program it is given on the
// bundled pair in a scratch folder, then draws the pictures there.
TEST(ExampleScript, FromTheSourceTree) {
  temp_dir scratch_root;
  const shell_result r = run_shell("TMPDIR=" + quoted(scratch_root.path()) + " " +
                                   quoted(kSource + "/examples/run_example.sh") + " " + quoted(QUORVID_BINARY));
  expect_example_ran(r);
  // The source tree's program names the source tree's README.
  EXPECT_NE(r.out.find("\n  questions and reports: see " + kSource + "/README.md \n"), std::string::npos);
}
