// A whole server with Java over a Redis cluster of the test's own, whose
// monitor commits one row per event while a master of the cluster is
// killed: every commit fails while the master is away and the monitor gets
// each failure as an exception, but the log writes only the first failure
// of each kind with its Java stack trace and counts the others in the
// summary lines; once the master is started again the commits succeed by
// themselves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::readFile;
using com::veloq::zavuvivivu::testsupport::ScratchDirectory;

constexpr int kTimeoutMs = 60000;

// Commits one of 64 rows per event, routing the next event as soon as a
// commit is done or has failed; "writer running" once a thousand commits
// went through. (While a master is away the other masters' rows are still
// written, until the cluster marks it failed.) At the 1,000th failure it
// prints the count and retries the row that failed every 0.1 s, until its
// commit goes through: then it prints how many failures it caught in all,
// and stops.
const char* const kWriter =
    "event Write { integer n; }\n"
    "monitor Writer {\n"
    "  import \"RecordVaultPlugin\" as v;\n"
    "  sequence<chunk> rows;\n"
    "  integer written;\n"
    "  integer failures;\n"
    "  action onload() {\n"
    "    integer s := v.prepareDistributed(\"s\");\n"
    "    on com.veloq.zizuzurizir.Finished(id=s) {\n"
    "      integer job := v.StoreChunk_prepare(v.open(\"s\"), \"t\", [\"n\"], [\"integer\"], false, false, 0.0);\n"
    "      on com.veloq.zizuzurizir.Finished(id=job) {\n"
    "        chunk rowsOf := v.StoreChunk_open(v.open(\"s\"), \"t\");\n"
    "        integer i := 0;\n"
    "        while i < 64 {\n"
    "          rows.append(v.TableChunk_get(rowsOf, \"r\" + i.toString()));\n"
    "          i := i + 1;\n"
    "        }\n"
    "        on all Write() as w { write(w.n); }\n"
    "        route Write(0);\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "  action write(integer n) {\n"
    "    chunk row := rows[n % 64];\n"
    "    try {\n"
    "      v.RowChunk_setInteger(row, \"n\", n);\n"
    "      v.RowChunk_forceCommit(row, 0.0);\n"
    "    } catch (com.veloq.exceptions.Exception e) {\n"
    "      failures := failures + 1;\n"
    "      if failures < 1000 {\n"
    "        route Write(n + 1);\n"
    "      } else {\n"
    "        if failures = 1000 { print \"writer caught \" + failures.toString() + \" failures\"; }\n"
    "        on wait(0.1) { route Write(n); }\n"
    "      }\n"
    "      return;\n"
    "    }\n"
    "    written := written + 1;\n"
    "    if written = 1000 { print \"writer running\"; }\n"
    "    if failures >= 1000 {\n"
    "      print \"writer resumed after \" + failures.toString() + \" failures\";\n"
    "    } else {\n"
    "      route Write(n + 1);\n"
    "    }\n"
    "  }\n"
    "}\n";

// Three masters under a folder of their own (scripts/redis-cluster.sh),
// stopped when the object goes, whatever the test did to them.
class OwnCluster {
 public:
  explicit OwnCluster(std::string dir) : dir_(std::move(dir)) {
    started_ = script("start") == 0;
  }
  ~OwnCluster() {
    if (started_) {
      EXPECT_EQ(script("stop"), 0);
    }
  }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  bool started() const { return started_; }
  const std::string& dir() const { return dir_; }

  // The recorded process ids, one per master.
  std::vector<pid_t> pids() const {
    std::vector<pid_t> all;
    std::ifstream in(dir_ + "/pids");
    for (pid_t pid = 0; in >> pid;) all.push_back(pid);
    return all;
  }

  // Starts master 0 again from its own configuration (its node file keeps
  // its identity and slots) and records its new process, so that stop ends
  // it. Empty once it runs, else what went wrong.
  std::string restartFirst() {
    const std::string node = dir_ + "/node-0";
    const std::string old = readFile(node + "/redis.pid");
    ChildProcess server("/usr/bin/env", {"redis-server", node + "/redis.conf"});
    if (server.waitForExit(kTimeoutMs) != 0) return "redis-server did not start: " + server.all();
    // The daemon writes its pid file after the launcher returned.
    std::string current;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while ((current = readFile(node + "/redis.pid")).empty() || current.back() != '\n' || current == old) {
      if (std::chrono::steady_clock::now() > deadline) return "no new pid: " + readFile(node + "/redis.log");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<pid_t> all = pids();
    all[0] = static_cast<pid_t>(std::stol(current));
    std::ofstream out(dir_ + "/pids", std::ios::trunc);
    for (pid_t pid : all) out << pid << "\n";
    return "";
  }

 private:
  int script(const char* command) const {
    ChildProcess run(VQ_REDIS_CLUSTER_SCRIPT, {command, dir_});
    const int status = run.waitForExit(kTimeoutMs);
    if (status != 0) ADD_FAILURE() << VQ_REDIS_CLUSTER_SCRIPT << " " << command << ":\n" << run.all();
    return status;
  }

  std::string dir_;
  bool started_ = false;
};

// The number after text in line, up to the next character that is not a
// digit; -1 when line does not hold text.
int64_t numberAfter(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  return std::stoll(line.substr(at + text.size()));
}

TEST(TablesStoreOutage, AKilledMasterCostsAFewFailureLinesWhileEveryFailureIsCounted) {
  ScratchDirectory dir{"vaultoutage"};
  OwnCluster cluster(dir.path() + "/redis");
  ASSERT_TRUE(cluster.started());

  std::ofstream(dir.path() + "/writer.mon") << kWriter;
  const std::string config = dir.path() + "/writer.yaml";
  std::ofstream(config) << "zavuvivivu:\n  initialization:\n    list:\n"
                        << "      - " VQ_SOURCE_DIR "/samples/tables/Finished.mon\n"
                        << "      - ${PARENT_DIR}/writer.mon\n";
  const std::string port = std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", config, "-p", port, "-j", "--distMemStoreConfig",
                       cluster.dir(), "--logQueueSizePeriod", "2"},
                      {"LD_LIBRARY_PATH=" VQ_PLUGIN_DIRECTORY, "VELOQ_HOME=" VQ_BUILD_HOME,
                       "JAVA_HOME=" VQ_TEST_JAVA_HOME});
  ASSERT_TRUE(server.waitForLine("writer running", kTimeoutMs)) << server.all();

  // The other masters hold the lock of its ports (they inherited it from
  // the script), so no other test takes them while it is away.
  ASSERT_EQ(::kill(cluster.pids().at(0), SIGKILL), 0);
  ASSERT_TRUE(server.waitForLine("writer caught 1000 failures", kTimeoutMs)) << server.all();
  ASSERT_EQ(cluster.restartFirst(), "");
  ASSERT_TRUE(server.waitForLine("writer resumed after ", kTimeoutMs)) << server.all();
  const std::string resumedLine = "writer resumed after ";
  const int64_t failures = numberAfter(server.lines().at(static_cast<size_t>(server.find(resumedLine))), resumedLine);
  // Every failure before the line has been summarised by the second status
  // line after it.
  const std::string status = "Zavuvivivu Status: ";
  size_t from = static_cast<size_t>(server.find(resumedLine)) + 1;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(server.waitForLine(status, kTimeoutMs, from)) << server.all();
    const std::vector<std::string> lines = server.lines();
    while (lines.at(from).find(status) == std::string::npos) ++from;
    ++from;
  }

  const std::string failed = "Distributed ZizuzuRizir failed to perform ";
  const std::string summaryLead = "<plugins.RecordVaultPlugin> " + failed;
  const std::string more = " more since the last summary";
  int64_t full = 0;
  int64_t counted = 0;
  int64_t traces = 0;
  std::set<std::string> kinds;
  for (const std::string& line : server.lines()) {
    if (line.find(" ERROR ") != std::string::npos && line.find(failed) != std::string::npos) {
      ++full;
      kinds.insert(line.substr(line.find(failed)));
    } else if (line.find(" WARN ") != std::string::npos && line.find(summaryLead) != std::string::npos) {
      const size_t end = line.rfind(more);
      ASSERT_NE(end, std::string::npos) << line;
      const size_t number = line.rfind(": ", end);
      counted += std::stoll(line.substr(number + 2, end - number - 2));
      // A summary names a kind whose first failure was written in full.
      EXPECT_EQ(kinds.count(line.substr(line.find(failed), number - line.find(failed))), 1u) << line;
    } else if (line.rfind("\tat ", 0) == 0) {
      ++traces;
    }
  }
  EXPECT_GE(failures, 1000);
  EXPECT_GE(full, 1);
  // One full line per kind (the operation, the exception, the node) and
  // summary period of the outage, not one per failure.
  EXPECT_LE(full, 40) << full << " failure lines in full for " << failures << " failures";
  EXPECT_GT(traces, full);
  EXPECT_EQ(full + counted, failures) << full << " in full, " << counted << " counted";

  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
}

}  // namespace
