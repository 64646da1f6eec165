// The engine dump requests: usage texts, the dump of all or chosen
// monitors, and dump files inside the diagnostics directory only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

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

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    // The folder later serves as a name that cannot be opened as a file and as the place a link
    // points into.
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    setenv("VQ_DIAGNOSTICS_DIR", root.c_str(), 1);
    ASSERT_TRUE(roz.run("event Tick { string sym; }\n"
                        "monitor Watcher { action onload() { on all Tick(sym=\"A\") { } } }")
                    .errors.empty());
    // The runner places the source in a package, so the dump shows the monitor as the package
    // name, a dot and Watcher. Both expected texts are built after the run, when that package is
    // known.
    monitor = roz.unit().package() + ".Watcher";
    header = "context " + roz.context().getName() + ":";
  }
  void TearDown() override {
    // Set for the whole process in SetUp, so it is removed before other tests run.
    unsetenv("VQ_DIAGNOSTICS_DIR");
  }
  static std::string readFile(const std::string& path) { return testsupport::readFile(path); }
  static bool exists(const std::string& path) {
    struct stat info;
    // lstat looks at the name itself and does not follow a link, so a link to nothing still counts
    // as existing.
    return lstat(path.c_str(), &info) == 0;
  }

  testsupport::RozRunner roz;
  testsupport::ScratchDirectory scratch{"vqdump"};
  std::string root, monitor, header;
};

TEST_F(DumpTest, MissingArgumentsAreRefusedWithTheUsageTexts) {
  using testsupport::refusalOf;
  EXPECT_EQ(refusalOf([] { return Engine::toStringAllFile({}); }), "Usage: toStringAllFile <filename>");
  EXPECT_EQ(refusalOf([] { return Engine::toStringSelectRequest({}); }),
            "Usage: toStringSelect <monitor-name, monitor-name, ...>");
  // A file name alone is not enough, as at least one monitor must follow. The check below shows
  // that the refusal comes before the file is created.
  EXPECT_EQ(refusalOf([] { return Engine::toStringSelectFile({"only.txt"}); }),
            "Usage: toStringSelectFile <filename, monitor-name, monitor-name, ...>");
  EXPECT_FALSE(exists(root + "/only.txt"));
}

TEST_F(DumpTest, TheDumpOfAllShowsEachContextAndItsMonitorsInstances) {
  std::string text = Engine::toStringAllRequest({});
  EXPECT_EQ(text.rfind("\n", 0), 0u);
  EXPECT_NE(text.find(header), std::string::npos) << text;
  // The monitor's line is indented by a tab under its context, and its instances appear as
  // "MThread " entries.
  EXPECT_NE(text.find("\tmonitor " + monitor + ":\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MThread "), std::string::npos) << text;
}

TEST_F(DumpTest, ChosenMonitorsOnlyAndEveryContextsHeader) {
  // Tick is an event type and not a monitor, so nothing is chosen, yet the context's header is
  // still printed.
  std::string none = Engine::toStringSelectRequest({roz.unit().package() + ".Tick"});
  EXPECT_NE(none.find(header + "\n"), std::string::npos) << none;
  EXPECT_EQ(none.find("\tmonitor "), std::string::npos) << none;
  std::string chosen = Engine::toStringSelectRequest({monitor});
  EXPECT_NE(chosen.find(header + "\n\tmonitor " + monitor + ":\n"), std::string::npos) << chosen;
}

TEST_F(DumpTest, FilesAreWrittenInsideTheDiagnosticsDirectoryForTheOwner) {
  EXPECT_EQ(Engine::toStringAllFile({"all.txt"}), "");
  EXPECT_NE(readFile(root + "/all.txt").find("\tmonitor " + monitor + ":\n"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat((root + "/all.txt").c_str(), &info), 0);
  // The mask drops the file type bits; 0600 lets the owner read and write and gives nobody else
  // access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Engine::toStringSelectFile({"chosen.txt", monitor}), "");
  EXPECT_NE(readFile(root + "/chosen.txt").find("\tmonitor " + monitor + ":\n"), std::string::npos);
}

TEST_F(DumpTest, UnopenableOrOutsideNamesAreRefusedWithTheOpenFailure) {
  using testsupport::refusalOf;
  // Each name fails for its own reason: a directory, a ".." part, and an absolute path outside the
  // folder. The message quotes the name as it was given, not the full path.
  EXPECT_EQ(refusalOf([] { return Engine::toStringAllFile({"sub"}); }), "Unable to open file \"sub\": Is a directory");
  EXPECT_EQ(refusalOf([] { return Engine::toStringAllFile({"../escaped.txt"}); }),
            "Unable to open file \"../escaped.txt\": a name with a \"..\" part is refused");
  EXPECT_EQ(refusalOf([&] { return Engine::toStringSelectFile({"/etc/x", monitor}); }),
            "Unable to open file \"/etc/x\": it lies outside the diagnostics folder " + root + " (VQ_DIAGNOSTICS_DIR)");
  // The link lies inside the folder and points to a file that does not exist. Opening it for
  // writing in the ordinary way would create sub/target, so the last check proves that the link
  // was not followed.
  ASSERT_EQ(symlink((root + "/sub/target").c_str(), (root + "/planted").c_str()), 0);
  EXPECT_EQ(refusalOf([] { return Engine::toStringAllFile({"planted"}); }),
            "Unable to open file \"planted\": a link stands where the file would be");
  EXPECT_FALSE(exists(root + "/sub/target"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
