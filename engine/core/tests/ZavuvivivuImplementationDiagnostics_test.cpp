// Diagnostic requests: core dumps only when allowed and only through the
// configured tool by absolute path, Java stack traces, collector switches and
// the contexts' status.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/RozRunner.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/RefusalOf.h"

// A performance collector's entry points, found by the requests among the
// program's symbols.
int collectorCalls = 0;
// C linkage keeps the plain name and default visibility keeps the symbol open to a lookup by name.
// Pause adds 1 and resume adds 10, so the sum tells which of them ran and how often.
extern "C" __attribute__((visibility("default"))) void collector_pause() { collectorCalls += 1; }
extern "C" __attribute__((visibility("default"))) void collector_resume() { collectorCalls += 10; }

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

constexpr const char* kUsage = "Usage: generateCoreDump <filename>.  <filename> may not contain spaces, ; & ` or $";

using testsupport::readFile;
using testsupport::refusalOf;

// A stand-in core-dump tool that writes its arguments, one a line, into
// args.txt and exits with the code in its exit file.
class CoreDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    tool = root + "/fake-gcore";
    // "$@" in quotes keeps every argument whole, so each line of args.txt is one argument, even
    // with odd characters in it. Without an exit file the script ends with 0.
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << root << "/args.txt'\nexit $(cat '"
                        << root << "/exit' 2>/dev/null || echo 0)\n";
    // A file made by ofstream is not executable, so the script could not be started without this.
    chmod(tool.c_str(), 0700);
    setenv("VQ_DIAGNOSTICS_DIR", root.c_str(), 1);
    setenv("VQ_ALLOW_CORE_DUMP_REQUEST", "1", 1);
    setenv("VQ_GCORE", tool.c_str(), 1);
  }
  void TearDown() override {
    // The variables belong to the whole process and would otherwise stay set for the tests that
    // follow.
    unsetenv("VQ_DIAGNOSTICS_DIR");
    unsetenv("VQ_ALLOW_CORE_DUMP_REQUEST");
    unsetenv("VQ_GCORE");
  }
  // The answer names the file with the process id at its end, although the tool is given the name
  // without it: gcore appends the id itself.
  std::string answerFor(const std::string& name, int code) const {
    return "Generated core file to core-" + name + "." + std::to_string(getpid()) +
           " in the zavuvivivu's current directory (return code " + std::to_string(code) + ")";
  }

  testsupport::ScratchDirectory scratch{"vqcore"};
  std::string root, tool;
};

TEST_F(CoreDumpTest, RefusedUnlessAllowed) {
  unsetenv("VQ_ALLOW_CORE_DUMP_REQUEST");
  EXPECT_EQ(refusalOf([] { return Engine::generateCoreDump({"nightly"}); }), "Core dumps on request are disabled");
  struct stat info;
  // The tool writes args.txt whenever it runs, so its absence proves that it was not started.
  EXPECT_NE(stat((root + "/args.txt").c_str(), &info), 0);
}

TEST_F(CoreDumpTest, NamesAShellOrAPathWouldReadAreRefusedWithTheUsage) {
  // The first entry is a call with no arguments, which has no args[0] to print as a label.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {""}, {"a b"}, {"a;b"}, {"a&b"}, {"a`b`"}, {"$HOME"}, {"../x"},
                                             {"dir/x"}}) {
    EXPECT_EQ(refusalOf([&] { return Engine::generateCoreDump(args); }), kUsage) << (args.empty() ? "(none)" : args[0]);
  }
  struct stat info;
  EXPECT_NE(stat((root + "/args.txt").c_str(), &info), 0);
}

TEST_F(CoreDumpTest, RunsTheConfiguredToolWithThreeArguments) {
  EXPECT_EQ(Engine::generateCoreDump({"nightly", "ignored"}), answerFor("nightly", 0));
  // The arguments are "-o", the path inside the diagnostics directory and the process id. The
  // second request argument does not appear among them.
  EXPECT_EQ(readFile(root + "/args.txt"), "-o\n" + root + "/core-nightly\n" + std::to_string(getpid()) + "\n");
}

TEST_F(CoreDumpTest, ShellCharactersStayInsideTheOneArgument) {
  // These characters are not on the refused list. A shell would split the text at the bar and
  // write to a file c; here the name arrives whole and no such file appears.
  EXPECT_EQ(Engine::generateCoreDump({"a|b>c"}), answerFor("a|b>c", 0));
  EXPECT_EQ(readFile(root + "/args.txt"), "-o\n" + root + "/core-a|b>c\n" + std::to_string(getpid()) + "\n");
  struct stat info;
  EXPECT_NE(stat((root + "/c").c_str(), &info), 0);
}

// A tool that fails wrote no core file: the request fails with its status.
TEST_F(CoreDumpTest, TheToolsFailureFailsTheRequestWithItsStatus) {
  std::ofstream(root + "/exit") << "3";
  // The code is a wait status with the exit code in its second byte: exit 3 shows as 768. A tool
  // that does not exist gives 127, the usual code for a command not found, and shows as 32512.
  EXPECT_EQ(refusalOf([] { return Engine::generateCoreDump({"failing"}); }), answerFor("failing", 3 * 256));
  setenv("VQ_GCORE", (root + "/no-such-tool").c_str(), 1);
  EXPECT_EQ(refusalOf([] { return Engine::generateCoreDump({"missing"}); }), answerFor("missing", 127 * 256));
}

TEST_F(CoreDumpTest, TheToolMustBeNamedByAnAbsolutePath) {
  // A bare name would have to be searched for in PATH; it is refused and nothing is run.
  setenv("VQ_GCORE", "gcore", 1);
  EXPECT_EQ(refusalOf([] { return Engine::generateCoreDump({"nightly"}); }),
            "The core-dump tool must be named by an absolute path, not gcore");
  struct stat info;
  EXPECT_NE(stat((root + "/args.txt").c_str(), &info), 0);
}

TEST(DiagnosticsTest, WithoutJavaJstackIsRefused) {
  EXPECT_EQ(refusalOf([] { return Engine::jstack({"ignored"}); }), "Java is not enabled.");
}

TEST(DiagnosticsTest, ALoadedCollectorIsPausedAndResumed) {
  // The counter is global to the program, so it starts from 0 here to make the 11 hold on a
  // repeated run too.
  collectorCalls = 0;
  EXPECT_EQ(Engine::collectorPause({}), "");
  EXPECT_EQ(Engine::collectorResume({}), "");
  EXPECT_EQ(collectorCalls, 11);
}

TEST(DiagnosticsTest, ContextStatusListsEveryContextThenTheBlockingMap) {
  // Expects that no context is alive yet, so only the heading is left. The runner must therefore
  // be created after this check.
  EXPECT_EQ(Engine::contextStatus({}), "\nQueues blocking on each other:\n");
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("monitor Idle { action onload() { } }").errors.empty());
  std::string status = Engine::contextStatus({});
  std::string own = roz.context().getStatus();
  EXPECT_NE(status.find(own + "\n\n"), std::string::npos) << status;
  // Nothing follows the heading, so no queue is blocked and the context's own status stands before
  // it.
  EXPECT_TRUE(status.ends_with("\nQueues blocking on each other:\n")) << status;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
