// The README's "A first session", run exactly as printed (its shell block,
// with BUILD and PORT set to this build and a free port): every line works
// and prints what the README shows.
#include <gtest/gtest.h>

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

TEST(FirstSession, TheReadmeSessionRunsAsPrinted) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  std::string expected;
  const std::string block = sessionBlock(readme.str(), expected);
  ASSERT_FALSE(block.empty());
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  ChildProcess session("/bin/bash", {"-c", "cd '" VQ_SOURCE_DIR "' && " + block},
                       {"BUILD=" VQ_BUILD_DIR, "PORT=" + port});
  ASSERT_EQ(session.waitForExit(120000), 0);
  std::istringstream lines(expected);
  std::string line;
  while (std::getline(lines, line)) EXPECT_GE(session.find(line), 0) << line;
}

}  // namespace
