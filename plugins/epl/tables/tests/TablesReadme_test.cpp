// The README's "In-memory tables", run exactly as printed (its shell block,
// with BUILD, PORT and STORES set to this build, a free port and a scratch
// directory): the sample monitor loads the plug-in into a started server,
// fills both stores and prints what the README shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/ChildProcess.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;

// The text between the n-th "```" fence after heading and the next one.
std::string fenced(const std::string& text, const std::string& heading, int n) {
  size_t at = text.find(heading);
  for (int i = 0; i <= n && at != std::string::npos; ++i) at = text.find("```", at + 3), at = text.find('\n', at);
  if (at == std::string::npos) return "";
  const size_t end = text.find("```", at);
  return text.substr(at + 1, end - at - 1);
}

TEST(TablesReadme, TheInMemoryTablesSessionRunsAsPrinted) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/plugins/epl/tables/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string block = fenced(readme.str(), "## In-memory tables", 0);
  const std::string expected = fenced(readme.str(), "## In-memory tables", 2);
  ASSERT_FALSE(block.empty());
  ASSERT_FALSE(expected.empty());
  char pattern[] = "/tmp/vq_vault_readme_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  ChildProcess session("/bin/bash", {"-c", "cd '" VQ_SOURCE_DIR "' && " + block},
                       {"BUILD=" VQ_BUILD_DIR, "PORT=" + port, std::string("STORES=") + pattern});
  EXPECT_EQ(session.waitForExit(120000), 0);
  std::istringstream lines(expected);
  std::string line;
  while (std::getline(lines, line)) EXPECT_GE(session.find(line), 0) << line;
  std::filesystem::remove_all(pattern);
}

}  // namespace
