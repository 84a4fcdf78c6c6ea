// The built quorvid-frf as a user runs it: exit statuses and where each kind
// of text goes, and a write that fails part-way (a file-size limit) leaving
// the earlier result and no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell_command.h"
#include "test_support.h"

using namespace qv_test;

namespace {

const std::string kProgram = quoted(QUORVID_FRF_BINARY);

// A pair of records of `n` samples at 1 kHz: a noise force and a response.
void write_pair(const temp_dir& dir, int n) {
  write_history(dir / "f.txt", n, 0.001, noise(1));
  write_history(dir / "x.txt", n, 0.001, [](int i) { return 0.5 * noise(1)(i) + 0.25 * noise(1)(i + 1); });
  write_history(dir / "c.txt", n, 0.001, [](int) { return 2.0; });
}

}  // namespace

TEST(FrfCommand, ExitStatusesAndStreams) {
  temp_dir dir;
  write_pair(dir, 2000);
  const std::string in = std::string(" ").append(quoted(dir / "f.txt")).append(" ");
  struct status_case {
    const char* name;
    std::string args;
    int status;
    std::vector<std::string> out;  // parts of standard output
    std::vector<std::string> err;  // parts of standard error ("" : empty)
  };
  const std::vector<status_case> cases = {
      {"help", "--help", 0,
       {"Usage: quorvid-frf [OPTIONS] FORCE RESPONSE", "Exit status:", "  64  usage error", "units", "--segment"},
       {""}},
      {"version", "--version", 0, {"quorvid-frf 1.0\n"}, {""}},
      {"clean run", "-o " + quoted(dir / "a") + in + quoted(dir / "x.txt"), 0, {"Pair 1", "Results: "}, {""}},
      {"constant response", "-o " + quoted(dir / "b") + in + quoted(dir / "c.txt"), 2, {"Results: "},
       {"quorvid-frf: warning: " + dir / "c.txt" + ": the response is constant"}},
      {"missing file", "-o " + quoted(dir / "c") + in + quoted(dir / "none.txt"), 1, {}, {dir / "none.txt"}},
      {"usage error", "--segment" + in + quoted(dir / "x.txt"), 64, {},
       {"quorvid-frf: ", "Run 'quorvid-frf --help'"}},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.name);
    const shell_result r = run_shell(kProgram + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& part : c.out) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    }
    for (const std::string& part : c.err) {
      if (part.empty()) EXPECT_EQ(r.err, "");
      else EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    }
  }
}

// Past a file-size limit the write fails: status 1, the file and the reason
// named, the earlier frf.csv as it was and no temporary file left behind.
TEST(FrfCommand, FailedWriteLeavesTheEarlierResult) {
  temp_dir dir;
  write_pair(dir, 20000);  // frf.csv of about 2.5 MB
  std::filesystem::create_directory(dir / "out");
  write_file(dir / "out/frf.csv", "earlier\n");
  const shell_result r = run_shell("ulimit -f 200 && " + kProgram + " -o " + quoted(dir / "out") + " " +
                                   quoted(dir / "f.txt") + " " + quoted(dir / "x.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir / "out/frf.csv: cannot write: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir / "out/frf.csv"), "earlier\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"frf.csv"});
}
