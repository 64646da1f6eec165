// A persistent monitor with a zavuvivivu-persistent store in a started
// server with persistence, over two stops and restarts: its store, table,
// row, the chunks it holds and the next job id come back from the engine's
// persistence each time.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::waitForSnapshotAfter;

constexpr int kTimeoutMs = 60000;

// The first start runs onload, which fills the row and holds both chunks in monitor fields. A
// restart runs onConcludeRecovery instead, which uses those recovered chunks without opening
// anything again; its debugSleep(0) starts a job just to show the id it gets.
const char* const kKeeper =
    "persistent monitor Keeper {\n"
    "  import \"RecordVaultPlugin\" as v;\n"
    "  chunk store;\n"
    "  chunk balances;\n"
    "  action onload() {\n"
    "    // A listener for ever: the instance, and so the plug-in, stays.\n"
    "    on all com.veloq.zizuzurizir.Finished(id=-1) {}\n"
    "    integer s := v.prepareZavuvivivuPersistent(\"vault\");\n"
    "    store := v.open(\"vault\");\n"
    "    integer job := v.StoreChunk_prepare(store, \"t\", [\"n\"], [\"integer\"], false, false, 0.0);\n"
    "    on com.veloq.zizuzurizir.Finished(id=job) {\n"
    "      balances := v.StoreChunk_open(store, \"t\");\n"
    "      chunk r := v.TableChunk_get(balances, \"a\");\n"
    "      v.RowChunk_setInteger(r, \"n\", 7);\n"
    "      v.RowChunk_commit(r, 0.0);\n"
    "      print \"filled \" + v.TableChunk_size(balances).toString() + \" after job \" + job.toString();\n"
    "    }\n"
    "  }\n"
    "  action onConcludeRecovery() {\n"
    "    chunk r := v.TableChunk_get(balances, \"a\");\n"
    "    print \"recovered \" + v.RowChunk_getInteger(r, \"n\").toString() + \" in \" +\n"
    "          v.StoreChunk_getStoreName(store) + \" next job \" + v.debugSleep(0).toString();\n"
    "  }\n"
    "}\n";

// The number after marker on the first line holding it; -1 when none.
long numberAfter(ChildProcess& server, const std::string& marker) {
  for (const std::string& line : server.lines()) {
    const size_t at = line.find(marker);
    // stol stops at the first character that is not part of the number, so text after it does no
    // harm, but it throws if no number follows the marker.
    if (at != std::string::npos) return std::stol(line.substr(at + marker.size()));
  }
  return -1;
}

TEST(TablesRestart, APersistentStoreComesBackWithItsRowsChunksAndNextJobId) {
  com::veloq::zavuvivivu::testsupport::ScratchDirectory dir("vaultrestart");
  // The temporary stream is closed at the end of the statement, so the monitor is fully on disk
  // before a server reads it.
  std::ofstream(dir.path() + "/keeper.mon") << kKeeper;
  {
    std::ofstream config(dir.path() + "/config.yaml");
    config << "zavuvivivu:\n  initialization:\n    list:\n      - " VQ_SOURCE_DIR "/samples/tables/Finished.mon\n"
           << "      - ${PARENT_DIR}/keeper.mon\n";
  }
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  // Each start uses these same arguments. The shared store location is what lets a later server
  // find the state of the one before it.
  const std::vector<std::string> args{"--config", dir.path() + "/config.yaml", "-p", port, "-P",
                                      "-PstoreLocation=" + dir.path(), "-v", "DEBUG"};
  const std::vector<std::string> env{"LD_LIBRARY_PATH=" VQ_PLUGIN_DIRECTORY};
  long lastJob = 0;
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, args, env);
    ASSERT_TRUE(first.waitForLine("filled 1 after job ", kTimeoutMs)) << first.all();
    lastJob = numberAfter(first, "after job ");
    // The stop must wait for a snapshot taken after the row was filled; a server stopped earlier
    // could leave a state without the row.
    ASSERT_TRUE(waitForSnapshotAfter(first, "filled 1", kTimeoutMs)) << first.all();
    first.signal(SIGINT);
    // The old server has to be gone before the next one takes the same port and store location.
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << first.all();
  }
  // The second round starts from what a recovered server persisted, so recovered state must itself
  // survive being stored again.
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args, env);
    ASSERT_TRUE(server.waitForLine("recovered 7 in vault next job ", kTimeoutMs)) << server.all();
    const long next = numberAfter(server, "next job ");
    // Each recovery uses up an id itself, so the bound rises every round: if the fill was job 2,
    // the first restart must print more than 2, and the second more than what the first printed.
    EXPECT_GT(next, lastJob) << "job ids go on from the persisted counter";
    lastJob = next;
    ASSERT_TRUE(waitForSnapshotAfter(server, "recovered 7", kTimeoutMs)) << server.all();
    server.signal(SIGINT);
    ASSERT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
  }
}

}  // namespace
