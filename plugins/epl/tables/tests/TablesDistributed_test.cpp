// Two started servers with Java and the same distributed-store
// configuration, over the Redis cluster of the CTest fixture: a row one
// commits is read by the other, the other's commit of its stale copy fails,
// a subscription in one hears the other's commit, a preparation with
// another field type and one of an unconfigured store fail, and neither
// server's log holds the cluster's password.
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

constexpr int kTimeoutMs = 60000;

// Holds row k of table t and listens to the table's updates (its own first
// write, an insert, is not one): when it hears the second server's commit
// it reads the row again and commits its stale copy.
const char* const kFirst =
    "monitor First {\n"
    "  import \"RecordVaultPlugin\" as v;\n"
    "  chunk table;\n"
    "  chunk held;\n"
    "  action onload() {\n"
    "    integer s := v.prepareDistributed(\"s\");\n"
    "    on com.veloq.zizuzurizir.Finished(id=s) as store {\n"
    "      print \"First store: \" + store.message;\n"
    "      integer w := v.StoreChunk_prepare(v.open(\"s\"), \"w\", [\"n\"], [\"integer\"], false, false, 0.0);\n"
    "      integer job := v.StoreChunk_prepare(v.open(\"s\"), \"t\", [\"n\"], [\"integer\"], false, false, 0.0);\n"
    "      on com.veloq.zizuzurizir.Finished(id=job) {\n"
    "        table := v.StoreChunk_open(v.open(\"s\"), \"t\");\n"
    "        chunk row := v.TableChunk_get(table, \"k\");\n"
    "        v.RowChunk_setInteger(row, \"n\", 1);\n"
    "        v.RowChunk_forceCommit(row, 0.0);\n"
    "        held := v.TableChunk_get(table, \"k\");\n"
    "        v.TableChunk_subscribeRowChanged(table, 7);\n"
    "        on com.veloq.zizuzurizir.RowChanged(id=7, kind=\"updated\") as changed {\n"
    "          print \"First heard \" + changed.toString();\n"
    "          print \"First reads \" + v.RowChunk_getInteger(v.TableChunk_get(table, \"k\"), \"n\").toString();\n"
    "          v.RowChunk_setInteger(held, \"n\", 3);\n"
    "          try {\n"
    "            v.RowChunk_commit(held, 0.0);\n"
    "            print \"First committed\";\n"
    "          } catch (com.veloq.exceptions.Exception e) {\n"
    "            print \"First stale: \" + e.getMessage();\n"
    "          }\n"
    "        }\n"
    "        print \"First ready\";\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n";

// Reads what the first server committed and commits a change of it; then
// prepares table w with another field type and a store nobody configured.
const char* const kSecond =
    "monitor Second {\n"
    "  import \"RecordVaultPlugin\" as v;\n"
    "  action onload() {\n"
    "    integer s := v.prepareDistributed(\"s\");\n"
    "    on com.veloq.zizuzurizir.Finished(id=s) {\n"
    "      integer job := v.StoreChunk_prepare(v.open(\"s\"), \"t\", [\"n\"], [\"integer\"], false, false, 0.0);\n"
    "      on com.veloq.zizuzurizir.Finished(id=job) {\n"
    "        chunk row := v.TableChunk_get(v.StoreChunk_open(v.open(\"s\"), \"t\"), \"k\");\n"
    "        print \"Second reads \" + v.RowChunk_getInteger(row, \"n\").toString();\n"
    "        v.RowChunk_setInteger(row, \"n\", 2);\n"
    "        v.RowChunk_commit(row, 0.0);\n"
    "        print \"Second committed\";\n"
    "        integer w := v.StoreChunk_prepare(v.open(\"s\"), \"w\", [\"n\"], [\"float\"], false, false, 0.0);\n"
    "        on com.veloq.zizuzurizir.Finished(id=w) as mismatch {\n"
    "          print \"Second mismatch: \" + mismatch.success.toString() + \" \" + mismatch.message;\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "    integer nowhere := v.prepareDistributed(\"nowhere\");\n"
    "    on com.veloq.zizuzurizir.Finished(id=nowhere) as missing {\n"
    "      print \"Second unconfigured: \" + missing.success.toString() + \" \" + missing.message;\n"
    "    }\n"
    "  }\n"
    "}\n";

// The line holding text, or "".
std::string lineWith(ChildProcess& server, const std::string& text) {
  for (const std::string& line : server.lines()) {
    if (line.find(text) != std::string::npos) return line;
  }
  return "";
}

std::string password() {
  std::ifstream in(VQ_TEST_REDIS_CLUSTER_DIR "/password");
  std::string value;
  std::getline(in, value);
  return value;
}

class TablesDistributed : public ::testing::Test {
 protected:
  // The arguments of a server whose initialisation list injects monitor.
  std::vector<std::string> serverArguments(const std::string& name, const char* monitor) {
    std::ofstream(dir.path() + "/" + name + ".mon") << monitor;
    const std::string config = dir.path() + "/" + name + ".yaml";
    std::ofstream(config) << "zavuvivivu:\n  initialization:\n    list:\n"
                          << "      - " VQ_SOURCE_DIR "/samples/tables/Finished.mon\n"
                          << "      - " VQ_SOURCE_DIR "/samples/tables/RowChanged.mon\n"
                          << "      - ${PARENT_DIR}/" << name << ".mon\n";
    const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
    return {"--config", config, "-p", port, "-j", "--distMemStoreConfig", VQ_TEST_REDIS_CLUSTER_DIR, "-v", "DEBUG"};
  }

  com::veloq::zavuvivivu::testsupport::ScratchDirectory dir{"vaultdistributed"};
  const std::vector<std::string> env{"LD_LIBRARY_PATH=" VQ_PLUGIN_DIRECTORY, "VELOQ_HOME=" VQ_BUILD_HOME,
                                     "JAVA_HOME=" VQ_TEST_JAVA_HOME};
};

TEST_F(TablesDistributed, TwoServersShareRowsCommitsAndNotifications) {
  ChildProcess first(VQ_ZAVUVIVIVU_PATH, serverArguments("first", kFirst), env);
  ASSERT_TRUE(first.waitForLine("First ready", kTimeoutMs)) << first.all();
  EXPECT_NE(lineWith(first, "First store: prepare(\"s\") completed"), "") << first.all();

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, serverArguments("second", kSecond), env);
  ASSERT_TRUE(second.waitForLine("Second committed", kTimeoutMs)) << second.all();
  EXPECT_NE(lineWith(second, "Second reads 1"), "") << second.all();

  ASSERT_TRUE(first.waitForLine("First stale: ", kTimeoutMs)) << first.all();
  EXPECT_NE(lineWith(first, "First heard com.veloq.zizuzurizir.RowChanged(7,\"s\",\"t\",\"k\",\"updated\")"), "")
      << first.all();
  EXPECT_NE(lineWith(first, "First reads 2"), "") << first.all();
  EXPECT_NE(lineWith(first, "First stale: Commit failed due to out-of-date row"), "") << first.all();

  ASSERT_TRUE(second.waitForLine("Second mismatch: ", kTimeoutMs)) << second.all();
  EXPECT_NE(lineWith(second, "Second mismatch: false "), "") << second.all();
  EXPECT_NE(lineWith(second, "exists with another schema"), "") << second.all();
  EXPECT_NE(lineWith(second, "Distributed ZizuzuRizir table preparation error: ").find("ERROR"), std::string::npos)
      << second.all();
  ASSERT_TRUE(second.waitForLine("Second unconfigured: ", kTimeoutMs)) << second.all();
  EXPECT_NE(lineWith(second, "Second unconfigured: false").find("nowhere"), std::string::npos) << second.all();

  for (ChildProcess* server : {&first, &second}) {
    EXPECT_EQ(server->all().find(password()), std::string::npos);
    server->signal(SIGINT);
    EXPECT_EQ(server->waitForExit(kTimeoutMs), 0) << server->all();
  }
}

}  // namespace
