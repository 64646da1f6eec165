// The engine status: the walker's names, order and forms, and the record's
// edge cases (no Java, no receivers, the peak memory, unreadable swap
// rates, user status after the engine's own figures).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuStatus.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

// Records every property the walker hands over, with its form.
class RecordingWriter {
 public:
  struct Property {
    std::string name;
    std::variant<std::string, long, unsigned long, double> value;
    int precision = -1;  // doubles only
  };

  void appendProperty(const char* name, const char* value) { properties.push_back({name, std::string(value)}); }
  void appendProperty(const char* name, long value) { properties.push_back({name, value}); }
  void appendProperty(const char* name, unsigned long value) { properties.push_back({name, value}); }
  void appendProperty(const char* name, double value, int precision) {
    properties.push_back({name, value, precision});
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Property& p : properties) out.push_back(p.name);
    return out;
  }
  const Property& at(const std::string& name) const {
    for (const Property& p : properties) {
      if (p.name == name) return p;
    }
    ADD_FAILURE() << "no property " << name;
    return properties.front();
  }
  // The integer under name, of either integer form.
  int64_t integer(const std::string& name) const {
    const auto& v = at(name).value;
    if (const long* l = std::get_if<long>(&v)) return *l;
    if (const unsigned long* u = std::get_if<unsigned long>(&v)) return static_cast<int64_t>(*u);
    ADD_FAILURE() << name << " is not an integer";
    return -1;
  }
  std::string text(const std::string& name) const {
    const std::string* s = std::get_if<std::string>(&at(name).value);
    EXPECT_NE(s, nullptr) << name << " is not a string";
    return s != nullptr ? *s : std::string();
  }

  std::vector<Property> properties;
};

const std::vector<std::string> kReportedOrder = {
    "uptime", "numConsumers", "numContexts", "numEmits", "numEventTypes", "numFastTracked", "numInputQueuedInput",
    "numJavaApplications", "numListeners", "numMonitors", "numOutEventsQueued", "numOutEventsSent",
    "numOutEventsUnAcked", "numProcessed", "numProcesses", "numQueuedFastTrack", "numQueuedInput", "numReceived",
    "persistenceNumSnapshots", "persistenceLastSnapshotTime", "persistenceSnapshotWaitTimeEwmaMillis",
    "persistenceCommitTimeEwmaMillis", "persistenceLastSnapshotRowsChangedEwma", "numSubListeners",
    "slowestReceiver", "slowestReceiverQueueSize", "mostBackedUpICLatency", "mostBackedUpICQueueSize",
    "mostBackedUpInputContext", "enqueueQueueSize", "virtualMemoryMB", "physicalMemoryMB", "peakPhysicalMemoryMB",
    "swapPagesRead", "swapPagesWrite", "jvmMemoryHeapUsedMB", "jvmMemoryHeapFreeMB", "jvmMemoryNonHeapUsedMB",
    "jvmMemoryBufferPoolUsedMB", "jvmMemoryAllUsedMB", "jvmNumThreads"};

// Every field distinct, so that a name bound to the wrong field shows.
ZavuvivivuStatus distinctStatus() {
  ZavuvivivuStatus s;
  s.uptime = 1;
  s.virtualMemory = 2 * 1024 + 1023;
  s.physicalMemory = 3 * 1024;
  s.peakPhysicalMemory = 4 * 1024 + 5;
  s.numMonitors = 5;
  s.numProcesses = 6;
  s.numJavaApplications = 7;
  s.numListeners = 8;
  s.numSubListeners = 9;
  s.numEventTypes = 10;
  s.numQueuedFastTrack = 11;
  s.enqueueQueueSize = 12;
  s.numQueuedInput = 13;
  s.numOutEventsQueued = 14;
  s.numOutEventsUnAcked = 15;
  s.numReceived = 16;
  s.numOutEventsSent = 17;
  s.numProcessed = 18;
  s.numFastTracked = 19;
  s.numEmits = 20;
  s.numConsumers = 21;
  s.numContexts = 22;
  s.runQueueSize = 23;
  s.persistenceNumSnapshots = 24;
  s.persistenceLastSnapshotTime = 25;
  s.persistenceSnapshotWaitTimeEwmaMillis = 26.5;
  s.persistenceCommitTimeEwmaMillis = 27.5;
  s.persistenceLastSnapshotRowsChangedEwma = 28.5;
  s.mostBackedUpInputContext = "ctx29";
  s.mostBackedUpICLatency = 30.5;
  s.mostBackedUpICQueueSize = 31;
  s.numInputQueuedInput = 32;
  s.slowestReceiver = "rcv33";
  s.slowestReceiverQueueSize = 34;
  s.swapPagesRead = 35.5;
  s.swapPagesWrite = 36.5;
  s.jvmMemoryHeapUsed = (37ull << 20) + 12345;
  s.jvmMemoryHeapFree = 38ull << 20;
  s.jvmMemoryNonHeapUsed = 39ull << 20;
  s.jvmMemoryBufferPoolUsed = 40ull << 20;
  s.jvmMemoryAllUsed = 41ull << 20;
  s.jvmNumThreads = 42;
  s.userStatus = {{"user-b", "2"}, {"user-a", "1"}};
  return s;
}

TEST(StatusWalkerTest, HandsOverEveryFigureInTheReportedOrderThenTheUserStatusByKey) {
  RecordingWriter w;
  ZavuvivivuStatusWalker(w, distinctStatus());
  std::vector<std::string> expected = kReportedOrder;
  expected.push_back("user-a");
  expected.push_back("user-b");
  EXPECT_EQ(w.names(), expected);
  EXPECT_EQ(w.text("user-a"), "1");
  EXPECT_EQ(w.text("user-b"), "2");
}

TEST(StatusWalkerTest, EachNameCarriesItsOwnFieldInItsForm) {
  RecordingWriter w;
  ZavuvivivuStatusWalker(w, distinctStatus());
  struct Row {
    const char* name;
    int64_t value;
  };
  const Row integers[] = {
      {"uptime", 1}, {"numConsumers", 21}, {"numContexts", 22}, {"numEmits", 20}, {"numEventTypes", 10},
      {"numFastTracked", 19}, {"numInputQueuedInput", 32}, {"numJavaApplications", 7}, {"numListeners", 8},
      {"numMonitors", 5}, {"numOutEventsQueued", 14}, {"numOutEventsSent", 17}, {"numOutEventsUnAcked", 15},
      {"numProcessed", 18}, {"numProcesses", 6}, {"numQueuedFastTrack", 11}, {"numQueuedInput", 13},
      {"numReceived", 16}, {"persistenceNumSnapshots", 24}, {"persistenceLastSnapshotTime", 25},
      {"numSubListeners", 9}, {"slowestReceiverQueueSize", 34}, {"mostBackedUpICQueueSize", 31},
      {"enqueueQueueSize", 12},
      // KiB reported in whole MiB, truncated.
      {"virtualMemoryMB", 2}, {"physicalMemoryMB", 3}, {"peakPhysicalMemoryMB", 4},
      // Bytes shifted right by 20.
      {"jvmMemoryHeapUsedMB", 37}, {"jvmMemoryHeapFreeMB", 38}, {"jvmMemoryNonHeapUsedMB", 39},
      {"jvmMemoryBufferPoolUsedMB", 40}, {"jvmMemoryAllUsedMB", 41}, {"jvmNumThreads", 42},
  };
  for (const Row& row : integers) EXPECT_EQ(w.integer(row.name), row.value) << row.name;
  struct Decimal {
    const char* name;
    double value;
  };
  const Decimal doubles[] = {
      {"persistenceSnapshotWaitTimeEwmaMillis", 26.5}, {"persistenceCommitTimeEwmaMillis", 27.5},
      {"persistenceLastSnapshotRowsChangedEwma", 28.5}, {"mostBackedUpICLatency", 30.5},
      {"swapPagesRead", 35.5}, {"swapPagesWrite", 36.5},
  };
  for (const Decimal& d : doubles) {
    const auto& p = w.at(d.name);
    ASSERT_TRUE(std::holds_alternative<double>(p.value)) << d.name;
    EXPECT_EQ(std::get<double>(p.value), d.value) << d.name;
    EXPECT_EQ(p.precision, 2) << d.name;
  }
  EXPECT_EQ(w.text("slowestReceiver"), "rcv33");
  EXPECT_EQ(w.text("mostBackedUpInputContext"), "ctx29");
}

class EngineStatusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"load", "alpha"}) Engine::getImpl()->deleteUserStatus(name);
  }
};

TEST_F(EngineStatusTest, AnEngineWithoutJavaReportsZeroForEveryJavaFigure) {
  ZavuvivivuStatus s;
  s.jvmMemoryHeapUsed = s.jvmMemoryHeapFree = s.jvmMemoryNonHeapUsed = 7;
  s.jvmMemoryBufferPoolUsed = s.jvmMemoryAllUsed = s.jvmNumThreads = 7;
  Engine::setJVMMemoryUsage(s);
  for (uint64_t v : {s.jvmMemoryHeapUsed, s.jvmMemoryHeapFree, s.jvmMemoryNonHeapUsed, s.jvmMemoryBufferPoolUsed,
                     s.jvmMemoryAllUsed, s.jvmNumThreads}) {
    EXPECT_EQ(v, 0u);
  }
  ZavuvivivuStatus status = Engine::getImpl()->getStatus();
  EXPECT_EQ(status.jvmMemoryHeapUsed, 0u);
  EXPECT_EQ(status.jvmNumThreads, 0u);
}

TEST_F(EngineStatusTest, WithNothingConnectedThereIsNoSlowestReceiverOrContext) {
  ZavuvivivuStatus s = Engine::getImpl()->getStatus();
  EXPECT_EQ(s.slowestReceiver, "<none>");
  EXPECT_EQ(s.slowestReceiverQueueSize, 0u);
  EXPECT_EQ(s.mostBackedUpInputContext, "<none>");
  EXPECT_EQ(s.numConsumers, 0u);
  // The snapshot figures are 0 without a persistence thread.
  EXPECT_EQ(s.persistenceNumSnapshots, 0u);
  EXPECT_EQ(s.persistenceCommitTimeEwmaMillis, 0.0);
}

TEST_F(EngineStatusTest, TheMemoryFiguresAreTheProcesssOwnAndThePeakNeverFalls) {
  ZavuvivivuStatus first = Engine::getImpl()->getStatus();
  EXPECT_GT(first.virtualMemory, 0u);
  EXPECT_GT(first.physicalMemory, 0u);
  EXPECT_GE(first.peakPhysicalMemory, first.physicalMemory);
  // A peak raised beyond anything the process uses stays.
  const uint64_t high = first.peakPhysicalMemory + (1ull << 30);
  EXPECT_EQ(Engine::raisePeakPhysicalMemory(high), high);
  EXPECT_EQ(Engine::raisePeakPhysicalMemory(1), high);
  ZavuvivivuStatus second = Engine::getImpl()->getStatus();
  EXPECT_EQ(second.peakPhysicalMemory, high);
  EXPECT_GE(second.uptime, first.uptime);
}

TEST_F(EngineStatusTest, ThePeakIsTheLargestReadingOfAllThreads) {
  const uint64_t base = Engine::peakPMSize.load() + (4ull << 30);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, base] {
      for (uint64_t i = 0; i < 2000; ++i) Engine::raisePeakPhysicalMemory(base + i * 4 + static_cast<uint64_t>(t));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Engine::peakPMSize.load(), base + 1999 * 4 + 3);
}

TEST_F(EngineStatusTest, UnreadableSwapRatesAreMinusOne) {
  vq_sysinfoUseRoot("/nonexistent-vq-root");
  ZavuvivivuStatus s = Engine::getImpl()->getStatus();
  vq_sysinfoUseRoot(nullptr);
  EXPECT_EQ(s.swapPagesRead, -1.0);
  EXPECT_EQ(s.swapPagesWrite, -1.0);
  RecordingWriter w;
  ZavuvivivuStatusWalker(w, s);
  EXPECT_EQ(std::get<double>(w.at("swapPagesRead").value), -1.0);
  EXPECT_EQ(w.at("swapPagesRead").precision, 2);
  // Readable again, the rates are no longer the mark of failure.
  Engine::getImpl()->getStatus();
}

TEST_F(EngineStatusTest, UserStatusEntriesFollowTheEnginesFiguresInKeyOrder) {
  Engine::getImpl()->setUserStatus("load", "high");
  Engine::getImpl()->setUserStatus("alpha", "1");
  ZavuvivivuStatus s = Engine::getImpl()->getStatus();
  RecordingWriter w;
  ZavuvivivuStatusWalker(w, s);
  std::vector<std::string> names = w.names();
  ASSERT_GE(names.size(), kReportedOrder.size() + 2);
  EXPECT_EQ(names[kReportedOrder.size() - 1], "jvmNumThreads");
  std::vector<std::string> tail(names.begin() + static_cast<long>(kReportedOrder.size()), names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"user-alpha", "user-load"}));
  EXPECT_EQ(w.text("user-load"), "high");
}

// The status logger and the management interfaces may ask at once.
TEST_F(EngineStatusTest, ConcurrentCallersEachGetAWholeRecord) {
  std::vector<std::thread> threads;
  std::atomic<int> complete{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        ZavuvivivuStatus s = Engine::getImpl()->getStatus();
        if (s.slowestReceiver == "<none>" && s.physicalMemory > 0) ++complete;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(complete.load(), 200);
}

TEST_F(EngineStatusTest, WithoutPersistenceTheAdditionalStatusWritesNoPersistenceLine) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuStatus s = Engine::getImpl()->getStatus();
  Engine::getImpl()->logAdditionalStatus(s);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("Persistence Status:"), std::string::npos) << line;
}

TEST_F(EngineStatusTest, WithPersistenceTheAdditionalStatusWritesTheSnapshotFigures) {
  testsupport::TemporaryPersistence store;
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuStatus s;
  s.persistenceNumSnapshots = 3;
  s.persistenceLastSnapshotTime = 1700000000;
  s.persistenceSnapshotWaitTimeEwmaMillis = 1.234;
  s.persistenceCommitTimeEwmaMillis = 5.5;
  s.persistenceLastSnapshotRowsChangedEwma = 7.6;
  Engine::getImpl()->logAdditionalStatus(s);
  EXPECT_TRUE(log.has("Persistence Status: numSnapshots=3 lastSnapshotTime=1700000000 snapshotWaitTimeEwmaMillis=1.23 "
                      "commitTimeEwmaMillis=5.50 lastSnapshotRowsChangedEwma=8"))
      << testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
