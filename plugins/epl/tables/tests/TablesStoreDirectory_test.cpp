// The table plug-in's store directory as a user meets it: a server started
// with recordVault.storeDir naming a folder that is not there, running the
// guide's sample, tells that the folder cannot be opened, and goes no
// further with that store.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;

constexpr int kTimeoutMs = 60000;

TEST(TablesStoreDirectory, AStoreDirectoryThatIsNotThereIsNamedToTheMonitor) {
  com::veloq::zavuvivivu::testsupport::ScratchDirectory dir("vaultstoredir");
  {
    std::ofstream config(dir.path() + "/config.yaml");
    config << "zavuvivivu:\n  initialization:\n    list:\n      - " VQ_SOURCE_DIR "/samples/tables/Finished.mon\n"
           << "      - " VQ_SOURCE_DIR "/samples/tables/vault.mon\n";
  }
  const std::string missing = dir.path() + "/missing";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", dir.path() + "/config.yaml", "-p",
                       std::to_string(com::veloq::zavuvivivu::testsupport::freePort()),
                       "-DrecordVault.storeDir=" + missing},
                      {"LD_LIBRARY_PATH=" VQ_PLUGIN_DIRECTORY});
  ASSERT_TRUE(server.waitForLine("scratch: alice has 42", kTimeoutMs)) << server.all();
  ASSERT_TRUE(server.waitForLine("ledger store: ", kTimeoutMs)) << server.all();
  EXPECT_GE(server.find("ledger store: Store directory " + missing +
                        " (recordVault.storeDir) cannot be opened: No such file or directory"),
            0)
      << server.all();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
  EXPECT_LT(server.find("must be a relative path"), 0) << server.all();
  EXPECT_LT(server.find("Entry 'ledger' not found"), 0) << server.all();
}

}  // namespace
