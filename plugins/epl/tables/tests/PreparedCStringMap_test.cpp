/*
 * Drives a map that creates named objects through jobs, and checks the returned ids, the
 * completion events and what lookups report at each stage. Each prepare hands its job to a
 * launcher chosen by the test, which runs it at once, queues it, keeps it for later or wraps it
 * for a pool, so the test controls when creation happens. Maker functors do the creation, and
 * their equality decides whether a repeated prepare agrees with the first. A gate shared by maker
 * and test holds a creation half done while the map is queried, joined or destroyed.
 */
#include "PreparedCStringMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "JobQueue.h"
#include "platform/IntrusivePtr.h"
#include "JobTestSupport.h"
#include "testsupport/Eventually.h"

namespace com::veloq::storage_plugin {
namespace {

using testing::finished;
using zavuvivivu::testsupport::eventually;

// Makes "<name>:<file>"; file is its parameter. A gate, when given, holds
// the creation until it opens, and tells that the creation has begun.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> entered{false};
};

// The file also selects the outcome: "bad" throws a standard exception, "int" throws a plain
// integer, and other values give a string such as "Orders:a.db".
struct FileMaker {
  std::string file;
  std::shared_ptr<Gate> gate{};
  std::string operator()(const char* name) const {
    if (gate) {
      // Set before the wait, so a test that sees it knows the job is inside the maker and will
      // stay there until the gate opens.
      gate->entered = true;
      while (!gate->open.load()) std::this_thread::yield();
    }
    if (file == "bad") throw std::runtime_error("cannot open bad");
    if (file == "int") throw 3;
    return std::string(name) + ":" + file;
  }
  // The gate is left out of the comparison, so FileMaker{"x"} agrees with an earlier
  // FileMaker{"x", gate}.
  bool operator==(const FileMaker& other) const { return file == other.file; }
};

// Equal to every other OtherMaker, so a contradiction with a FileMaker entry can come only from
// the difference in type.
struct OtherMaker {
  std::string operator()(const char*) const { return "other"; }
  bool operator==(const OtherMaker&) const { return true; }
};

// Runs the job on the calling thread inside prepare, so the object exists and the completion event
// has been sent by the time prepare returns.
auto runNow = [](const std::shared_ptr<Job>& job) { job->run(); };

class PreparedCStringMapTest : public testing::JobHostTest {
 protected:
  void SetUp() override {
    JobHostTest::SetUp();
    host.contextId = 1;
  }
  // Turns a failed open into text, so one comparison covers both outcomes. Exceptions not derived
  // from runtime_error pass through and fail the test.
  std::string openText(const PreparedCStringMap<std::string>& map, const char* name) {
    try {
      return map.open(name);
    } catch (const std::runtime_error& e) {
      return std::string("error: ") + e.what();
    }
  }
  PreparedCStringMap<std::string> map;
};

TEST_F(PreparedCStringMapTest, NamesMatchWithoutCaseAndKeepTheFirstCase) {
  int64_t first = map.prepare("Orders", FileMaker{"a.db"}, runNow);
  int64_t second = map.prepare("orders", FileMaker{"a.db"}, runNow);
  int64_t other = map.prepare("ORDERS", FileMaker{"b.db"}, runNow);
  int64_t kind = map.prepare("orders", OtherMaker{}, runNow);
  // One event per call, in call order. The messages quote the stored spelling "Orders", whichever
  // spelling the later call used.
  EXPECT_EQ(host.sentTexts(),
            (std::vector<std::string>{
                finished(first, true, "prepare(\\\"Orders\\\") completed"),
                finished(second, true, "Already prepared"),
                finished(other, false, "prepare(\\\"Orders\\\") has already been called with contradictory parameters"),
                finished(kind, false, "prepare(\\\"Orders\\\") has already been called with contradictory parameters"),
            }));
  EXPECT_TRUE(map.has("ORDERS"));
  EXPECT_EQ(openText(map, "oRdErS"), "Orders:a.db");
}

TEST_F(PreparedCStringMapTest, PrepareWhilePreparingJoinsTheRunningJob) {
  JobQueue queue;
  queue.add_ref();
  auto gate = std::make_shared<Gate>();
  auto onQueue = [&](const std::shared_ptr<Job>& job) { queue.enqueue(job); };
  int64_t first = map.prepare("s", FileMaker{"x", gate}, onQueue);
  // The second prepare comes from another context, which must get a completion event of its own
  // although no second job is made.
  host.contextId = 2;
  int64_t joined = map.prepare("S", FileMaker{"x", gate}, onQueue);
  EXPECT_EQ(joined, first);
  EXPECT_FALSE(map.has("s"));
  // The error quotes the spelling passed to open, 'S', and not the stored 's'.
  EXPECT_EQ(openText(map, "S"), "error: Entry 'S' still being prepared");
  // An entry still being prepared has no object yet, so the visitor must skip it.
  map.visit_all([](const std::string& value) { ADD_FAILURE() << "visited " << value; });
  // The gate must open before the flush: the queued job spins on it, and a flush that waits for
  // that job would not return.
  gate->open = true;
  queue.flush();
  // The same text twice, one for each waiting context, both with the id of the single job.
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{finished(first, true, "prepare(\\\"s\\\") completed"),
                                                         finished(first, true, "prepare(\\\"s\\\") completed")}));
  host.contextId = 1;
  int64_t later = map.prepare("s", FileMaker{"x"}, onQueue);
  // Once the entry is ready there is no job to join, so the call gets a fresh id.
  EXPECT_GT(later, first);
  EXPECT_EQ(host.sentTexts().back(), finished(later, true, "Already prepared"));
  queue.release();
}

TEST_F(PreparedCStringMapTest, FailedCreationLeavesNoEntry) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {{"bad", "cannot open bad"}, {"int", "An unknown error occurred"}};
  // Both rounds use the name "t". The second is no contradiction, because the failed first round
  // has removed its entry along with its maker.
  for (const Case& c : cases) {
    host.sentEvents.clear();
    int64_t id = map.prepare("t", FileMaker{c.file}, runNow);
    EXPECT_EQ(host.sentTexts(), std::vector<std::string>{finished(id, false, c.message)});
    EXPECT_FALSE(map.has("t"));
    EXPECT_EQ(openText(map, "t"), "error: Entry 't' not found");
  }
  // The name is free again after two failures, so a different maker is accepted.
  map.prepare("t", FileMaker{"good"}, runNow);
  EXPECT_EQ(openText(map, "T"), "t:good");
}

// A recovered entry is prepared as its maker would have made it: the same
// prepare is answered as in the first life, another is a contradiction, and
// the recovered object is never made again.
TEST_F(PreparedCStringMapTest, RecoveredEntriesAnswerTheirOwnPrepareAndRefuseOthers) {
  map.addRecovered("Kept", "recovered", FileMaker{"x"});
  try {
    // Duplicates are found without regard to case, and the message quotes the spelling of the
    // second call.
    map.addRecovered("kept", "again", FileMaker{"x"});
    ADD_FAILURE() << "duplicate accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Entry 'kept' duplicated during recovery");
  }
  const std::string contradiction = "prepare(\\\"Kept\\\") has already been called with contradictory parameters";
  const int64_t same = map.prepare("kept", FileMaker{"x"}, runNow);
  const int64_t other = map.prepare("KEPT", FileMaker{"y"}, runNow);
  const int64_t kind = map.prepare("kept", OtherMaker{}, runNow);
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{finished(same, true, "Already prepared"),
                                                        finished(other, false, contradiction),
                                                        finished(kind, false, contradiction)}));
  // Had the maker run, the value would be "Kept:x".
  EXPECT_EQ(openText(map, "kept"), "recovered");
}

TEST_F(PreparedCStringMapTest, VisitsPreparedObjectsInCaseBlindKeyOrder) {
  for (const char* name : {"b", "C", "a"}) map.prepare(name, FileMaker{"f"}, runNow);
  std::vector<std::string> visited;
  map.visit_all([&](const std::string& value) { visited.push_back(value); });
  // A plain byte comparison would put "C" first, since capitals sort before small letters.
  EXPECT_EQ(visited, (std::vector<std::string>{"a:f", "b:f", "C:f"}));
  EXPECT_EQ(map.values(), visited);
}

TEST_F(PreparedCStringMapTest, FunctorSeesEachPreparedObjectAndItsFailureErasesTheEntry) {
  // Called with the new object after the maker has succeeded. Throwing here still fails the whole
  // preparation. The vector is shared by pointer, so the test can read what the map's functor
  // recorded.
  struct Announce {
    std::shared_ptr<std::vector<std::string>> seen;
    void operator()(const char* name, const std::string& value) const {
      if (std::string(name) == "refused") throw std::runtime_error("announce failed");
      seen->push_back(std::string(name) + "=" + value);
    }
  };
  auto seen = std::make_shared<std::vector<std::string>>();
  PreparedCStringMap<std::string, Announce> announcing(Announce{seen});
  announcing.prepare("ok", FileMaker{"f"}, runNow);
  int64_t id = announcing.prepare("refused", FileMaker{"f"}, runNow);
  // Recovery does not call the functor, so "quiet" is missing from the list checked next.
  announcing.addRecovered("quiet", "r", FileMaker{"f"});
  EXPECT_EQ(*seen, std::vector<std::string>{"ok=ok:f"});
  EXPECT_FALSE(announcing.has("refused"));
  EXPECT_EQ(host.sentTexts().back(), finished(id, false, "announce failed"));
}

TEST_F(PreparedCStringMapTest, DestructionWaitsForRunningJobsAndLaterJobsFail) {
  JobQueue queue;
  queue.add_ref();
  auto gate = std::make_shared<Gate>();
  auto doomed = std::make_unique<PreparedCStringMap<std::string>>();
  std::shared_ptr<Job> running;
  std::shared_ptr<Job> queued;
  doomed->prepare("first", FileMaker{"x", gate}, [&](const std::shared_ptr<Job>& job) {
    running = job;
    queue.enqueue(job);
  });
  // This launcher only keeps the job, so it has not started when the map goes away.
  doomed->prepare("second", FileMaker{"y"}, [&](const std::shared_ptr<Job>& job) { queued = job; });
  // Destruction may begin only once the first job is inside its maker; otherwise that job could
  // find the map already gone and fail like the second one.
  ASSERT_TRUE(eventually([&] { return gate->entered.load(); }));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    doomed.reset();
    destroyed = true;
  });
  // The running job keeps the map alive until it has made its object.
  EXPECT_FALSE(destroyed.load());
  // Opened before the join, since the destroyer is blocked in the map's destructor until the held
  // creation ends.
  gate->open = true;
  destroyer.join();
  queue.flush();
  EXPECT_TRUE(running->hasFinished());
  // The job outlives its map through the shared pointer, and must report a failure instead of
  // reaching for the entry it was made for.
  queued->run();
  EXPECT_EQ(host.sentTexts().back(), finished(queued->getId(), false, "Structure destroyed during preparation"));
  queue.release();
}

TEST_F(PreparedCStringMapTest, APoolJobRunsThePrepare) {
  using Map = PreparedCStringMap<std::string>;
  // Fully qualified because plain Job in this namespace is the plug-in's own job class.
  // TPPrepareJob adapts that one to the reference-counted pool interface.
  com::veloq::IntrusivePtr<com::veloq::Job> pooled;
  int64_t id = map.prepare("p", FileMaker{"x"}, [&](const std::shared_ptr<Job>& job) {
    pooled = com::veloq::IntrusivePtr<com::veloq::Job>(new Map::TPPrepareJob(job));
  });
  EXPECT_FALSE(map.has("p"));
  pooled->runJob();
  EXPECT_EQ(openText(map, "p"), "p:x");
  EXPECT_EQ(host.sentTexts(), std::vector<std::string>{finished(id, true, "prepare(\\\"p\\\") completed")});
}

TEST_F(PreparedCStringMapTest, ConcurrentPreparesMakeEachNameOnce) {
  std::atomic<int> made{0};
  struct CountingMaker {
    // A pointer, so that copies of the maker count into the same total.
    std::atomic<int>* made;
    std::string operator()(const char* name) const {
      made->fetch_add(1);
      return name;
    }
    bool operator==(const CountingMaker&) const { return true; }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads ask for n0 to n49, 200 calls in all. A repeated name either joins the running
      // job or finds the entry ready, so the maker runs 50 times.
      for (int i = 0; i < 50; ++i) map.prepare(("n" + std::to_string(i)).c_str(), CountingMaker{&made}, runNow);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 50);
  EXPECT_EQ(map.values().size(), 50u);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
