#include "logging/TreeLoggingService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogTestFiles.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/MultiReaderSingleWriter.h"

namespace com::veloq::logging {
namespace {

// Holds the tree's write side for a scope, as the ...Locked operations expect.
class WriteSide {
 public:
  explicit WriteSide(TreeLoggingService& tree) : lock_(tree.lock()) { lock_.writeLock(0); }
  ~WriteSide() { lock_.writeUnlock(); }

 private:
  MultiReaderSingleWriter& lock_;
};

// The address of a DefaultLoggingService's threshold, as the engine hands it
// to updateCachedThreshold: a first call with an empty cache points it there.
int* thresholdOf(LoggingService* logger) {
  int* slot = nullptr;
  logger->getThreshold(nullptr, &slot);
  return slot;
}

// A _cat call from a call site of its own.
bool logCategory(LoggingService& service, const char* category, int level, const char* fmt, ...) {
  int* cache = nullptr;
  va_list args;
  va_start(args, fmt);
  bool written = service.logItem_cat(category, &cache, level, fmt, args);
  va_end(args);
  return written;
}

class TreeLoggingServiceTest : public testing::Test {
 protected:
  TreeLoggingService tree;
  LogTestFiles files;
};

TEST_F(TreeLoggingServiceTest, EmptyCategoryIsTheRootNodeBelowTheTop) {
  TreeLoggingService* root = tree.findLogger("");
  EXPECT_EQ(root->name(), "<root>");
  EXPECT_EQ(root->parent(), &tree);
  EXPECT_EQ(tree.name(), "");
}

TEST_F(TreeLoggingServiceTest, LookupCreatesTheMissingAncestorsOnce) {
  struct Case {
    const char* category;
    std::vector<std::string> path;  // from the node up to the top's child
  };
  const Case cases[] = {
      {"a.b", {"<root>.a.b", "<root>.a", "<root>"}},
      {"a..b", {"<root>.a..b", "<root>.a.", "<root>.a", "<root>"}},
      {"Veloq.Socket", {"<root>.Veloq.Socket", "<root>.Veloq", "<root>"}},
  };
  for (const Case& c : cases) {
    TreeLoggingService* node = tree.findLogger(c.category);
    EXPECT_EQ(tree.findLogger(c.category), node) << c.category;
    std::vector<std::string> path;
    for (TreeLoggingService* n = node; n->parent() != nullptr; n = n->parent()) path.push_back(n->name());
    EXPECT_EQ(path, c.path) << c.category;
  }
  EXPECT_NE(tree.findLogger("veloq.socket"), tree.findLogger("Veloq.Socket"));
  // A lookup from any node starts at the top.
  EXPECT_EQ(tree.findLogger("a")->findLogger("a.b"), tree.findLogger("a.b"));
}

TEST_F(TreeLoggingServiceTest, ConcurrentFirstLookupsGetOneNode) {
  constexpr int kThreads = 8;
  std::vector<TreeLoggingService*> found(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      found[t] = tree.findLogger("x.y");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (TreeLoggingService* node : found) EXPECT_EQ(node, found[0]);
  EXPECT_EQ(found[0]->parent()->parent()->name(), "<root>");
}

TEST_F(TreeLoggingServiceTest, ChildrenFollowTheirParentUntilSet) {
  TreeLoggingService* a = tree.findLogger("a");
  TreeLoggingService* ab = tree.findLogger("a.b");
  TreeLoggingService* ad = tree.findLogger("a.d");
  ad->setThreshold(LoggingService::ERROR);
  a->setThreshold(LoggingService::DEBUG);
  // Made after its parent was set: inherits as well.
  TreeLoggingService* ac = tree.findLogger("a.c.e");

  struct Expect {
    TreeLoggingService* node;
    int threshold;
  };
  for (const Expect& e : {Expect{a, 7}, Expect{ab, 7}, Expect{ac, 7}, Expect{ad, 4}, Expect{tree.findLogger("z"), 5}}) {
    EXPECT_EQ(e.node->getThreshold(), e.threshold) << e.node->name();
    EXPECT_TRUE(e.node->isEnabled(e.threshold)) << e.node->name();
    EXPECT_FALSE(e.node->isEnabled(e.threshold + 1)) << e.node->name();
  }

  {
    WriteSide write(tree);
    a->unsetThresholdLocked();
  }
  for (TreeLoggingService* node : {a, ab, ac}) EXPECT_EQ(node->getThreshold(), LoggingService::WARN) << node->name();
  EXPECT_EQ(ad->getThreshold(), LoggingService::ERROR);
  EXPECT_EQ(a->ownThreshold(), -1);

  // The top node's level now reaches them.
  tree.setThreshold(LoggingService::INFO);
  EXPECT_EQ(ab->getThreshold(), LoggingService::INFO);
  EXPECT_EQ(ad->getThreshold(), LoggingService::ERROR);
}

TEST_F(TreeLoggingServiceTest, ThresholdOutsideTheLevelsChangesNothing) {
  TreeLoggingService* a = tree.findLogger("a");
  for (int level : {9, -1, 100}) {
    a->setThreshold(static_cast<LoggingService::LogLevel>(level));
    EXPECT_EQ(a->ownThreshold(), -1);
    EXPECT_EQ(a->getThreshold(), LoggingService::WARN);
  }
}

TEST_F(TreeLoggingServiceTest, CategoryCallsCheckTheNamedCategory) {
  const std::string file = files.path("cat.log");
  tree.setFilename(LogfileName(file, true), false);
  tree.findLogger("chatty")->setThreshold(LoggingService::TRACE);
  EXPECT_TRUE(logCategory(tree, "chatty", LoggingService::TRACE, "chatty %s", "line"));
  EXPECT_FALSE(logCategory(tree, "quiet", LoggingService::INFO, "quiet line"));
  EXPECT_EQ(tree.getThreshold("chatty", nullptr), LoggingService::TRACE);
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]), "chatty line");
}

TEST_F(TreeLoggingServiceTest, LinesGoThroughTheEffectiveLogger) {
  const std::string topFile = files.path("top.log");
  const std::string aFile = files.path("a.log");
  EXPECT_TRUE(tree.setFilename(LogfileName(topFile, true), false));
  TreeLoggingService* a = tree.findLogger("a");
  TreeLoggingService* ab = tree.findLogger("a.b");
  EXPECT_TRUE(a->setFilename(LogfileName(aFile, true), false));
  tree.findLogger("other")->logWarn("to the top file");
  ab->logWarn("to a's file %d", 1);
  ab->logMultilineItem(LoggingService::ERROR, "multi\nline");
  ab->logFatalNoLocking("without the lock");
  ab->logInfo("not enabled");

  EXPECT_EQ(tree.getFilename(), topFile);
  EXPECT_EQ(ab->getFilename(), aFile);
  std::vector<std::string> top = readLines(topFile);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(messageOf(top[0]), "to the top file");
  std::vector<std::string> lines = readLines(aFile);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(messageOf(lines[0]), "to a's file 1");
  EXPECT_EQ(messageOf(lines[1]), "multi");
  EXPECT_EQ(messageOf(lines[2]), "line");
  EXPECT_EQ(messageOf(lines[3]), "without the lock");
  EXPECT_EQ(ab->getFD(), a->getFD());
  EXPECT_NE(ab->getFD(), tree.getFD());
}

TEST_F(TreeLoggingServiceTest, SecondFileNameGoesToTheLoggerMadeForTheFirst) {
  TreeLoggingService* a = tree.findLogger("a");
  const std::string first = files.path("first.log");
  const std::string second = files.path("second.log");
  a->setFilename(LogfileName(first, true), false);
  std::vector<TreeLoggingService::LogSetting> before;
  {
    WriteSide write(tree);
    a->collectLogSettingsLocked(before);
  }
  a->setFilename(LogfileName(second, true), false);
  a->logWarn("in second");
  // The first logger moved on, and says so in its old file.
  EXPECT_EQ(messageOf(readLines(first).at(0)), "Log moving to " + second);
  EXPECT_EQ(messageOf(readLines(second).back()), "in second");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0], TreeLoggingService::LogSetting("<root>.a", first, -1));
}

TEST_F(TreeLoggingServiceTest, UnopenableFileIsReportedAsFailure) {
  const std::string blocker = files.path("blocker");
  { std::ofstream(blocker) << "x"; }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tree.findLogger("a")->setFilename(LogfileName(blocker + "/x.log", true), false));
  testing::internal::GetCapturedStderr();
}

TEST_F(TreeLoggingServiceTest, SettingsOfAFreshTreeAreTheTopNode) {
  std::vector<TreeLoggingService::LogSetting> settings;
  WriteSide write(tree);
  tree.collectLogSettingsLocked(settings);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0], TreeLoggingService::LogSetting("", "stderr", LoggingService::WARN));
}

TEST_F(TreeLoggingServiceTest, SettingsListConfiguredNodesOnly) {
  tree.findLogger("a.b")->setThreshold(LoggingService::DEBUG);
  tree.findLogger("c");
  std::vector<TreeLoggingService::LogSetting> settings;
  WriteSide write(tree);
  tree.collectLogSettingsLocked(settings);
  std::set<TreeLoggingService::LogSetting> found(settings.begin(), settings.end());
  EXPECT_EQ(found, (std::set<TreeLoggingService::LogSetting>{{"", "stderr", 5}, {"<root>.a.b", "", 7}}));
}

TEST_F(TreeLoggingServiceTest, NodeDecidingByItsLoggerFallsBackBeforeTheLoggerGoes) {
  TreeLoggingService* a = tree.findLogger("a");
  TreeLoggingService* ab = tree.findLogger("a.b");
  LoggingService* logger = TreeLoggingService::createLogger(LogfileName(files.path("a.log"), true), false);
  {
    WriteSide write(tree);
    a->setNodeLoggerLocked(logger, true);
    a->updateCachedThreshold(thresholdOf(logger));
  }
  logger->setThreshold(LoggingService::DEBUG);
  EXPECT_TRUE(ab->isEnabled(LoggingService::DEBUG));
  {
    WriteSide write(tree);
    a->unsetNodeLoggerLocked();
  }
  // The logger is gone (ASan would see a read of it); the parent decides.
  EXPECT_EQ(a->getThreshold(), LoggingService::WARN);
  EXPECT_EQ(ab->getThreshold(), LoggingService::WARN);
  EXPECT_EQ(ab->getFD(), 2);
}

// The engine's arrangement: the top node decides by its logger's level until
// a level is set on it (the management's log level); from then on the top
// node and every node that inherits decide by the level set, whichever way.
TEST_F(TreeLoggingServiceTest, ALevelSetOnATopNodeThatDecidedByItsLoggerIsTheLevel) {
  TreeLoggingService* a = tree.findLogger("a");
  TreeLoggingService* ab = tree.findLogger("a.b");
  LoggingService* logger = new DefaultLoggingService(LogfileName(files.path("main.log"), true), "main",
                                                     LoggingService::INFO, false, false);
  {
    WriteSide write(tree);
    tree.setNodeLoggerLocked(logger, true);
    tree.updateCachedThreshold(thresholdOf(logger));
  }
  for (LoggingService::LogLevel level : {LoggingService::DEBUG, LoggingService::ERROR, LoggingService::INFO}) {
    tree.setThreshold(level);
    for (TreeLoggingService* node : {&tree, a, ab}) {
      EXPECT_EQ(node->getThreshold(), level) << node->name();
      EXPECT_TRUE(node->isEnabled(level)) << node->name();
      EXPECT_FALSE(node->isEnabled(level + 1)) << node->name();
    }
  }
}

TEST_F(TreeLoggingServiceTest, ReplacedLoggerIsNotReadAfterItIsDeleted) {
  TreeLoggingService* a = tree.findLogger("a");
  LoggingService* first = TreeLoggingService::createLogger(LogfileName(files.path("1.log"), true), false);
  LoggingService* second = TreeLoggingService::createLogger(LogfileName(files.path("2.log"), true), false);
  second->setThreshold(LoggingService::INFO);
  WriteSide write(tree);
  a->setNodeLoggerLocked(first, true);
  a->updateCachedThreshold(thresholdOf(first));
  a->setNodeLoggerLocked(second, true);
  EXPECT_EQ(a->getThreshold(), LoggingService::INFO);
}

// The crash path of a node, as the fatal-signal handler takes it through the
// process's tree, shares no buffer with a thread logging through the same
// node under the lock: every line stays whole. (Under TSan a shared buffer
// also shows as a data race.)
TEST_F(TreeLoggingServiceTest, CrashLinesThroughANodeAndLockedLinesStayWhole) {
  const std::string file = files.path("crash.log");
  EXPECT_TRUE(tree.setFilename(LogfileName(file, true), false));
  TreeLoggingService* node = tree.findLogger("crashing");
  node->setThreshold(LoggingService::INFO);
  constexpr int kLines = 300;
  const std::string payload(200, 'p');
  std::thread crashing([&] {
    for (int i = 0; i < kLines; ++i) node->logFatalNoLocking("crash %d %s", i, payload.c_str());
  });
  for (int i = 0; i < kLines; ++i) node->logInfo("locked %d %s", i, payload.c_str());
  crashing.join();
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kLines));
  const std::regex whole("(crash|locked) \\d+ p{200}");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(messageOf(line), whole)) << line;
}

// Loggers replaced while other threads use them, with and without the tree's
// lock. Run under ASan and TSan: nobody may use a logger after it is deleted.
// One thread writes without the lock, as a crash report does; the others use
// only calls that need no line buffer, or a node with a logger of its own,
// since unlocked writes are only safe from one thread at a time.
TEST_F(TreeLoggingServiceTest, LoggersReplacedWhileInUse) {
  tree.setFilename(LogfileName(files.path("top.log"), true), false);
  TreeLoggingService* parent = tree.findLogger("busy");
  TreeLoggingService* node = tree.findLogger("busy.node");
  TreeLoggingService* other = tree.findLogger("other");
  other->setFilename(LogfileName(files.path("other.log"), true), false);
  parent->setThreshold(LoggingService::INFO);
  other->setThreshold(LoggingService::INFO);
  std::atomic<bool> stop{false};
  std::atomic<int> linesLogged{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) node->logFatalNoLocking("unlocked %d", i);
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        other->logInfo("thread %d line %d", t, i);
        ++linesLogged;
        EXPECT_GE(node->getFD(), 0);
        EXPECT_TRUE(node->isEnabled(LoggingService::WARN));
        EXPECT_FALSE(node->getFilename().empty());
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    const std::string file = files.path("r" + std::to_string(round % 3) + ".log");
    WriteSide write(tree);
    parent->setNodeLoggerLocked(TreeLoggingService::createLogger(LogfileName(file, true), false), true);
    if (round % 2 == 1) parent->unsetNodeLoggerLocked();
    parent->unsetThresholdLocked();
    parent->setThresholdLocked(LoggingService::INFO);
  }
  // On a loaded machine the replacements may all be done before a logging
  // thread has run: let them log first.
  while (linesLogged.load() < 3) std::this_thread::yield();
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(readLines(files.path("other.log")).empty());
}

// Level checks take no lock and count as no call in progress, yet a node may
// decide by the level of its own logger. Threads check levels on such a node
// and on a descendant while the node's logger is replaced again and again,
// each new logger deciding in turn. Run under TSan (or ASan): no check may
// read the level of a logger after it is deleted.
TEST_F(TreeLoggingServiceTest, LevelChecksWhileTheDecidingLoggerIsReplaced) {
  TreeLoggingService* node = tree.findLogger("deciding");
  TreeLoggingService* child = tree.findLogger("deciding.child");
  std::atomic<bool> stop{false};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 3; ++t) {
    checkers.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      while (!stop.load(std::memory_order_relaxed)) {
        TreeLoggingService* target = random() % 2 == 0 ? node : child;
        EXPECT_TRUE(target->isEnabled(LoggingService::ERROR));
        int level = target->getThreshold();
        EXPECT_TRUE(level == LoggingService::WARN || level == LoggingService::DEBUG) << level;
        if (random() % 8 == 0) std::this_thread::yield();
      }
    });
  }
  std::minstd_rand random(42);
  for (int round = 0; round < 3000; ++round) {
    LoggingService* logger = TreeLoggingService::createLogger(LogfileName(), false);
    if (round % 2 == 0) logger->setThreshold(LoggingService::DEBUG);
    WriteSide write(tree);
    node->setNodeLoggerLocked(logger, true);
    node->updateCachedThreshold(thresholdOf(logger));
    if (random() % 4 == 0) std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& thread : checkers) thread.join();
}

// A level check caches the level it read; every way of changing a level
// must reach a check made after the change, on the node and on the nodes
// that inherit from it. Each case checks (so the old level is cached),
// changes, and checks again.
TEST_F(TreeLoggingServiceTest, ChangesReachChecksThatCachedTheOldLevel) {
  struct Case {
    const char* name;
    // logFile: where a logger the change makes writes.
    std::function<void(TreeLoggingService& tree, TreeLoggingService* node, const std::string& logFile)> change;
    int before;
    int after;
  };
  const std::vector<Case> cases = {
      {"own threshold", [](TreeLoggingService&, TreeLoggingService* node,
                           const std::string&) { node->setThreshold(LoggingService::DEBUG); },
       LoggingService::WARN, LoggingService::DEBUG},
      {"parent's threshold", [](TreeLoggingService& tree, TreeLoggingService*,
                                const std::string&) { tree.setThreshold(LoggingService::ERROR); },
       LoggingService::WARN, LoggingService::ERROR},
      {"own threshold unset",
       [](TreeLoggingService& tree, TreeLoggingService* node, const std::string&) {
         node->setThreshold(LoggingService::TRACE);
         EXPECT_EQ(node->getThreshold(), LoggingService::TRACE);
         WriteSide write(tree);
         node->unsetThresholdLocked();
       },
       LoggingService::WARN, LoggingService::WARN},
      {"deciding logger's threshold",
       [](TreeLoggingService& tree, TreeLoggingService* node, const std::string& logFile) {
         LoggingService* logger = TreeLoggingService::createLogger(LogfileName(logFile, true), false);
         {
           WriteSide write(tree);
           node->setNodeLoggerLocked(logger, true);
           node->updateCachedThreshold(thresholdOf(logger));
         }
         EXPECT_EQ(node->getThreshold(), LoggingService::WARN);
         logger->setThreshold(LoggingService::INFO);
       },
       LoggingService::WARN, LoggingService::INFO},
      {"deciding logger replaced",
       [](TreeLoggingService& tree, TreeLoggingService* node, const std::string& logFile) {
         LoggingService* logger = TreeLoggingService::createLogger(LogfileName(logFile, true), false);
         logger->setThreshold(LoggingService::CRIT);
         WriteSide write(tree);
         node->setNodeLoggerLocked(logger, true);
         node->updateCachedThreshold(thresholdOf(logger));
       },
       LoggingService::WARN, LoggingService::CRIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeLoggingService fresh;
    TreeLoggingService* node = fresh.findLogger("cached");
    TreeLoggingService* child = fresh.findLogger("cached.child");
    for (TreeLoggingService* n : {node, child}) {
      EXPECT_EQ(n->getThreshold(), c.before);
      EXPECT_TRUE(n->isEnabled(c.before));
      EXPECT_FALSE(n->isEnabled(c.before + 1));
    }
    c.change(fresh, node, files.path("cached.log"));
    for (TreeLoggingService* n : {node, child}) {
      EXPECT_EQ(n->getThreshold(), c.after) << n->name();
      EXPECT_TRUE(n->isEnabled(c.after)) << n->name();
      EXPECT_FALSE(n->isEnabled(c.after + 1)) << n->name();
    }
  }
}

// Checks on other threads see a level change as soon as they can know it was
// made: the changing thread publishes each round only after the change, and
// every check after that sees the new level. Run under TSan.
TEST_F(TreeLoggingServiceTest, ChangesReachCheckingThreadsAtOnce) {
  TreeLoggingService* node = tree.findLogger("watched.node");
  constexpr int kRounds = 2000;
  std::atomic<int> published{0};
  std::atomic<int> seen{0};
  std::thread checker([&] {
    for (int round = 1; round <= kRounds; ++round) {
      while (published.load(std::memory_order_acquire) < round) {
        (void)node->isEnabled(LoggingService::DEBUG);  // keeps a level cached meanwhile
      }
      const bool debug = round % 2 == 1;
      EXPECT_EQ(node->isEnabled(LoggingService::DEBUG), debug) << "round " << round;
      seen.store(round, std::memory_order_release);
    }
  });
  for (int round = 1; round <= kRounds; ++round) {
    tree.setThreshold(round % 2 == 1 ? LoggingService::DEBUG : LoggingService::WARN);
    published.store(round, std::memory_order_release);
    while (seen.load(std::memory_order_acquire) < round) std::this_thread::yield();
  }
  checker.join();
}

// Everything that changes a tree at run time, at once: lines logged by
// several threads while logs rotate, levels change, categories appear and
// nodes get and lose files of their own. Run under TSan. Every line lands in
// one of the log files, whole.
TEST_F(TreeLoggingServiceTest, LinesSurviveRotationAndReconfiguration) {
  ASSERT_TRUE(tree.setFilename(LogfileName(files.path("top_${ID}.log"), true), false));
  tree.setThreshold(LoggingService::INFO);
  const std::vector<std::string> categories = {"a", "a.b", "c"};
  constexpr int kWriters = 3;
  constexpr int kLinesEach = 3000;
  std::atomic<int> writersLeft{kWriters};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      TreeLoggingService* node = tree.findLogger(categories[t]);
      for (int i = 0; i < kLinesEach; ++i) node->logForce("line %d.%d", t, i);
      writersLeft.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    while (writersLeft.load() != 0) {
      LogfileName::rotateNames();
      DefaultLoggingService::reopenAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  threads.emplace_back([&] {
    TreeLoggingService* a = tree.findLogger("a");
    for (int round = 0; writersLeft.load() != 0; ++round) {
      tree.findLogger("c.new" + std::to_string(round))->setThreshold(LoggingService::DEBUG);
      a->setThreshold(round % 2 == 0 ? LoggingService::DEBUG : LoggingService::WARN);
      if (round % 3 == 0) {
        a->setFilename(LogfileName(files.path("a" + std::to_string(round % 2) + "_${ID}.log"), true), false);
      } else if (round % 3 == 1) {
        WriteSide write(tree);
        a->unsetNodeLoggerLocked();
      }
      EXPECT_GE(a->getFD(), 0);
      EXPECT_FALSE(a->getFilename().empty());
    }
  });
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(files.path(""))) {
    for (const std::string& line : readLines(entry.path().string())) {
      std::string message = messageOf(line);
      if (message.rfind("line ", 0) == 0) {
        EXPECT_TRUE(seen.insert(message).second) << message;
      }
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLinesEach));
}

}  // namespace
}  // namespace com::veloq::logging
