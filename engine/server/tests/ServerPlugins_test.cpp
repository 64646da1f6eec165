// The zavuvivivu program with ROZ plug-ins, as a whole process: a Python
// plug-in's interpreter ends at a SIGINT whichever CPython 3.11 installation
// runs it (Debian's, and a second one when the machine has it), also after
// the plug-in imported threading, and one whose threads never finish is
// left running with a warning while the server still ends with 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::freePort;

constexpr int kTimeoutMs = 60000;

std::string dump(ChildProcess& child) {
  std::string text;
  for (const std::string& line : child.lines()) text += line + "\n";
  return text;
}

// A second CPython 3.11 installation: VQ_TEST_PYTHON_HOME, else the first
// pyenv-built 3.11 under $PYENV_ROOT (~/.pyenv); empty when there is none.
std::string secondPythonHome() {
  if (const char* given = std::getenv("VQ_TEST_PYTHON_HOME"); given != nullptr && *given != '\0') return given;
  std::string root;
  if (const char* pyenv = std::getenv("PYENV_ROOT"); pyenv != nullptr && *pyenv != '\0') {
    root = pyenv;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    root = std::string(home) + "/.pyenv";
  }
  std::error_code error;
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/versions", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("3.11.", 0) == 0 &&
        std::filesystem::exists(entry.path() / "lib" / "libpython3.11.so.1.0", error)) {
      found.push_back(entry.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

// A plug-in class and what it does when made.
struct PluginCase {
  const char* name;
  const char* prelude;  // Python run at load, inside __init__
  bool endsItsThreads;
};

constexpr const char* kPlugin = R"PY(import threading, time
from veloq.eplplugin import EPLPluginBase, EPLAction

class ChkPy(EPLPluginBase):
    def __init__(self, init):
        super().__init__(init)
%s
    @EPLAction("add", "action<integer, integer> returns integer")
    def add(self, a, b):
        return a + b
)PY";

void PrintTo(const PluginCase& plugin, std::ostream* out) { *out << plugin.name; }

const PluginCase kCases[] = {
    {"Plain", "        pass", true},
    // A thread of its own that finishes after a while: waited for.
    {"ThreadThatFinishes", "        threading.Thread(target=time.sleep, args=(0.3,)).start()", true},
    // A non-daemon thread that never finishes: Python would wait for it
    // for ever.
    {"ThreadThatNeverFinishes",
     "        threading.Thread(target=lambda: [time.sleep(0.05) for _ in iter(int, 1)]).start()", false},
};

class ServerPythonPluginTest : public ::testing::TestWithParam<std::tuple<int, PluginCase>> {};

TEST_P(ServerPythonPluginTest, SigintEndsTheInterpreterOrLeavesItWithAWarningAndExitsZero) {
  const auto& [installation, plugin] = GetParam();
  std::string home = "/usr";
  if (installation == 1) {
    home = secondPythonHome();
    if (home.empty()) {
      GTEST_SKIP() << "no second CPython 3.11 installation: set VQ_TEST_PYTHON_HOME or build one with pyenv "
                      "(~/.pyenv/versions/3.11.*)";
    }
  }
  testsupport::ScratchDirectory dir("vqserverplugins");
  char source[2048];
  std::snprintf(source, sizeof source, kPlugin, plugin.prelude);
  std::ofstream(dir.path() + "/chk.py") << source;
  std::ofstream(dir.path() + "/chk.mon") << "monitor UsePy {\n  import \"ChkPy\" as p;\n"
                                             "  action onload() { print \"sum \" + p.add(40, 2).toString(); }\n}\n";
  std::ofstream(dir.path() + "/config.yaml") << "eplPlugins:\n  ChkPy:\n    pythonFile: " << dir.path()
                                             << "/chk.py\n    class: ChkPy\n    pythonPath:\n      - "
                                             << VQ_TEST_PYTHON_LIB_DIR
                                             << "\nzavuvivivu:\n  initialization:\n    list:\n      - "
                                             << dir.path() << "/chk.mon\n";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", dir.path() + "/config.yaml", "-p", std::to_string(freePort())},
                      {"VQ_PYTHONHOME=" + home});
  ASSERT_TRUE(server.waitForLine("sum 42", kTimeoutMs)) << dump(server);
  ASSERT_NE(server.find("Initialized python interpreter version 3.11."), -1) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Zavuvivivu shutdown is complete"), -1) << dump(server);
  // threading's own bookkeeping agrees with the end it gets.
  EXPECT_EQ(server.find("Exception ignored"), -1) << dump(server);
  const bool warned = server.find("<zavuvivivu.python> Could not end the interpreter of Python plugin ChkPy: threads "
                                  "it started still run after 5 seconds; it is left running") != -1;
  EXPECT_EQ(warned, !plugin.endsItsThreads) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(
    Installations, ServerPythonPluginTest, ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(kCases)),
    [](const ::testing::TestParamInfo<std::tuple<int, PluginCase>>& info) {
      return std::string(std::get<0>(info.param) == 0 ? "Debian" : "Second") + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace com::veloq::zavuvivivu
