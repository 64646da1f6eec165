// The README's "A first session", run exactly as printed (its shell block,
// with BUILD and PORT set to this build and a free port): every line works
// and prints what the README shows; and run once more from a tree installed
// by `cmake --install`, its programs taken from the prefix's bin/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/ChildProcess.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;

std::string sessionBlock(const std::string& readme, std::string& expected) {
  const size_t section = readme.find("## A first session");
  if (section == std::string::npos) return "";
  const size_t start = readme.find("```sh\n", section);
  const size_t end = readme.find("```\n", start + 6);
  const size_t outStart = readme.find("```\n", end + 4);
  const size_t outEnd = readme.find("```\n", outStart + 4);
  expected = readme.substr(outStart + 4, outEnd - outStart - 4);
  return readme.substr(start + 6, end - start - 6);
}

std::string readmeText() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  return readme.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void expectLines(ChildProcess& session, const std::string& expected) {
  std::istringstream lines(expected);
  std::string line;
  while (std::getline(lines, line)) EXPECT_GE(session.find(line), 0) << line;
}

TEST(FirstSession, TheReadmeSessionRunsAsPrinted) {
  std::string expected;
  const std::string block = sessionBlock(readmeText(), expected);
  ASSERT_FALSE(block.empty());
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  ChildProcess session("/bin/bash", {"-c", "cd '" VQ_SOURCE_DIR "' && " + block},
                       {"BUILD=" VQ_BUILD_DIR, "PORT=" + port});
  ASSERT_EQ(session.waitForExit(120000), 0);
  expectLines(session, expected);
}

// The installed share/veloq is the session's top folder and its BUILD (the
// sample and its package, the log); nothing of the build or source tree is
// on any path the programs use.
TEST(FirstSession, TheReadmeSessionRunsFromAnInstalledTree) {
  namespace fs = std::filesystem;
  const fs::path scratch = fs::temp_directory_path() / ("vq-installed-session-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  const std::string prefix = (scratch / "prefix").string();
  {
    ChildProcess install(VQ_CMAKE_COMMAND, {"--install", VQ_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.waitForExit(120000), 0);
  }
  for (const char* program : {"zavuvivivu", "feedtool", "statmon", "opsdesk"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/bin/" + program)) << program;
  std::string expected;
  std::string block = sessionBlock(readmeText(), expected);
  ASSERT_FALSE(block.empty());
  replaceAll(block, "$BUILD/engine/server/", "$PREFIX/bin/");
  replaceAll(block, "$BUILD/tools/", "$PREFIX/bin/");
  const std::string top = prefix + "/share/veloq";
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  ChildProcess session("/usr/bin/env", {"-u", "VELOQ_HOME", "-u", "LD_LIBRARY_PATH", "/bin/bash",
                                        "-c", "cd '" + top + "' && " + block},
                       {"BUILD=" + top, "PORT=" + port, "PREFIX=" + prefix});
  ASSERT_EQ(session.waitForExit(120000), 0);
  expectLines(session, expected);
  fs::remove_all(scratch);
}

}  // namespace
