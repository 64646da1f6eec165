// The README's "A first session", run exactly as printed (its shell block,
// with BUILD and PORT set to this build and a free port): every line works
// and it prints what the README shows, line for line; and run once more
// from a tree installed by `cmake --install`, its programs taken from the
// prefix's bin/; and a Python plug-in from that tree, on its bundled Python.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The session prints what the README shows, all of it and nothing else.
void expectLines(ChildProcess& session, const std::string& expected) { EXPECT_EQ(session.all(), expected); }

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

namespace fs = std::filesystem;

// This build installed into a scratch prefix, removed with the object.
struct InstalledTree {
  InstalledTree() {
    fs::remove_all(scratch);
    ChildProcess install(VQ_CMAKE_COMMAND, {"--install", VQ_BUILD_DIR, "--prefix", prefix});
    installed = install.waitForExit(120000) == 0;
  }
  ~InstalledTree() { fs::remove_all(scratch); }
  const fs::path scratch = fs::temp_directory_path() / ("vq-installed-tree-" + std::to_string(::getpid()));
  const std::string prefix = (scratch / "prefix").string();
  bool installed = false;
};

// What the programs run with: nothing that points at this build, its
// sources or a Python home.
const std::vector<std::string> kOwnEnvironment = {"-u", "VELOQ_HOME",   "-u", "LD_LIBRARY_PATH", "-u",
                                                  "VQ_PYTHONHOME", "-u", "PYTHONHOME"};

// The installed share/veloq is the session's top folder and its BUILD (the
// sample and its package, the log); nothing of the build or source tree is
// on any path the programs use.
TEST(FirstSession, TheReadmeSessionRunsFromAnInstalledTree) {
  InstalledTree tree;
  ASSERT_TRUE(tree.installed);
  const std::string& prefix = tree.prefix;
  for (const char* program : {"zavuvivivu", "feedtool", "statmon", "opsdesk"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/bin/" + program)) << program;
  std::string expected;
  std::string block = sessionBlock(readmeText(), expected);
  ASSERT_FALSE(block.empty());
  replaceAll(block, "$BUILD/engine/server/", "$PREFIX/bin/");
  replaceAll(block, "$BUILD/tools/", "$PREFIX/bin/");
  const std::string top = prefix + "/share/veloq";
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  std::vector<std::string> args = kOwnEnvironment;
  args.insert(args.end(), {"/bin/bash", "-c", "cd '" + top + "' && " + block});
  ChildProcess session("/usr/bin/env", args, {"BUILD=" + top, "PORT=" + port, "PREFIX=" + prefix});
  ASSERT_EQ(session.waitForExit(120000), 0);
  expectLines(session, expected);
}

// The installed server finds its installation, and there the bundled Python
// with the package that Python plug-ins import.
TEST(FirstSession, APythonPluginRunsFromAnInstalledTree) {
  InstalledTree tree;
  ASSERT_TRUE(tree.installed);
  const fs::path app = tree.scratch / "app";
  fs::create_directories(app);
  std::ofstream(app / "add.py") << "from veloq.eplplugin import EPLPluginBase, EPLAction\n\n"
                                   "class Add(EPLPluginBase):\n"
                                   "    @EPLAction(\"add\", \"action<integer, integer> returns integer\")\n"
                                   "    def add(self, a, b):\n"
                                   "        return a + b\n";
  std::ofstream(app / "add.mon") << "monitor UseAdd {\n  import \"Add\" as p;\n"
                                    "  action onload() { print \"sum \" + p.add(40, 2).toString(); }\n}\n";
  std::ofstream(app / "config.yaml") << "eplPlugins:\n  Add:\n    pythonFile: " << (app / "add.py").string()
                                     << "\n    class: Add\nzavuvivivu:\n  initialization:\n    list:\n      - "
                                     << (app / "add.mon").string() << "\n";
  std::vector<std::string> args = kOwnEnvironment;
  args.insert(args.end(), {tree.prefix + "/bin/zavuvivivu", "--config", (app / "config.yaml").string(), "-p",
                           std::to_string(com::veloq::zavuvivivu::testsupport::freePort())});
  ChildProcess server("/usr/bin/env", args);
  EXPECT_TRUE(server.waitForLine("sum 42", 60000));
  EXPECT_GE(server.find("VELOQ_HOME=" + tree.prefix), 0);
  EXPECT_GE(server.find("Initialized python interpreter version 3.11."), 0);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(60000), 0);
}

}  // namespace
