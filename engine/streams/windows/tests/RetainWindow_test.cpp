// The window of a retain clause: the newest N items held, each with an
// expiry of its own that expires when N newer items arrived; sizes that
// change, sizes the node cannot use, the node's persisted cells and its
// recovery; end to end through ROZ programs.
#include "streams/windows/RetainWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "execution/InterpreterRuntimeException.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "runtime/TypedValuesIterator.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using logging::LoggingService;

// Whether a line log kept holds text.
bool logs(testsupport::LogLineRecorder& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A retain window whose size is what size holds when the node evaluates it.
class RetainFixture : public testsupport::StreamNodeHarness<RetainWindow> {
 public:
  explicit RetainFixture(int64_t initial) : StreamNodeHarness(1), size(initial) {
    definition.inputs[0].windowKind = StreamQueryDefinition::Retain;
    sizeAction = queries.clause("retain");
    definition.inputs[0].retainAction = sizeAction;
    definition.selectAction = queries.clause("select");
    runner.define(sizeAction, [this](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
      return ZavuvivivuValue::fromInt(size);
    });
    window = build();
  }
  void push(const std::vector<int64_t>& values) { ASSERT_TRUE(StreamNodeHarness::push(values).isDone()); }
  // A run without input.
  void rerun() {
    window->activateImpl(network);
    ASSERT_TRUE(network.run(instance, NAN).isDone());
  }
  std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> out;
    for (int64_t v = from; v <= to; ++v) out.push_back(v);
    return out;
  }

  int64_t size;
  ZavuvivivuActionNested* sizeAction = nullptr;
  testsupport::ActionRunner runner;
  RetainWindow* window = nullptr;
};

TEST(RetainWindowTest, OfABatchLargerThanTheWindowOnlyTheNewestAreHandled) {
  RetainFixture f(3);
  EXPECT_EQ(8u, f.window->getTypeDiscriminant());
  f.push(f.range(1, 10));
  EXPECT_EQ((std::vector<int64_t>{8, 9, 10}), f.values());
  EXPECT_TRUE(f.sink->expired.empty());
  ASSERT_EQ(3u, f.window->count());
  for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(f.sink->items[k].expiry, f.window->expiry(k));
  EXPECT_EQ(4u, f.window->nextOrdinal()) << "ordinals only for the items taken in";
}

// Table: the lots pushed into a window of size 3, what it wrote and what
// expired after all of them, and what it holds.
TEST(RetainWindowTest, PushesOutTheOldestBeforeTakingInTheNew) {
  struct Case {
    const char* name;
    std::vector<std::vector<int64_t>> lots;
    std::vector<int64_t> written;
    std::vector<int64_t> expired;
  };
  const Case cases[] = {
      {"one at a time", {{1}, {2}, {3}, {4}, {5}}, {1, 2, 3, 4, 5}, {1, 2}},
      {"a full window and a lot of two", {{1, 2, 3}, {4, 5}}, {1, 2, 3, 4, 5}, {1, 2}},
      {"a full window and a lot of five", {{1, 2, 3}, {4, 5, 6, 7, 8}}, {1, 2, 3, 6, 7, 8}, {1, 2, 3}},
      {"not yet full", {{1}, {2}}, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RetainFixture f(3);
    for (const auto& lot : c.lots) f.push(lot);
    // The expiries reach the sink as it next runs.
    f.sink->activateImpl(f.network);
    ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
    EXPECT_EQ(c.written, f.values());
    EXPECT_EQ(c.expired, f.sink->expired);
    EXPECT_EQ(std::min<uint64_t>(3, c.written.size()), f.window->count());
  }
}

TEST(RetainWindowTest, AChangedSizeIsLoggedAndPushesOutWhatNoLongerFits) {
  RetainFixture f(5);
  f.push({1, 2, 3, 4, 5});
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  f.size = 3;
  f.rerun();
  EXPECT_EQ((std::vector<int64_t>{1, 2}), f.sink->expired);
  EXPECT_EQ(3u, f.window->count());
  EXPECT_EQ(3u, f.window->capacity());
  EXPECT_TRUE(logs(log, "Fixed-size window changed to 3 items")) << ::testing::PrintToString(log.lines());
  // Larger again: nothing goes, the next two come in beside the three.
  f.size = 5;
  f.push({6, 7});
  EXPECT_EQ((std::vector<int64_t>{1, 2}), f.sink->expired);
  EXPECT_EQ(5u, f.window->count());
  for (uint64_t k = 0; k < 5; ++k) EXPECT_EQ(f.sink->items[2 + k].expiry, f.window->expiry(k)) << k;
}

TEST(RetainWindowTest, TheRingGrowsWithTheItemsHeldNotWithTheSize) {
  RetainFixture f(100000000);
  f.push({1, 2, 3});
  EXPECT_EQ(3u, f.window->count());
  EXPECT_GE(8u, f.window->slots());
  f.push(f.range(4, 20));
  EXPECT_EQ(20u, f.window->count());
  EXPECT_GE(32u, f.window->slots());
  for (uint64_t k = 0; k < 20; ++k) EXPECT_EQ(f.sink->items[k].expiry, f.window->expiry(k)) << k;
  // Doubling stops at the size.
  RetainFixture small(10);
  small.push(small.range(1, 9));
  small.push({10, 11});
  EXPECT_EQ(10u, small.window->slots());
  EXPECT_EQ(10u, small.window->count());
}

TEST(RetainWindowTest, APlainSizeIsEvaluatedOnceAnyOtherAtEveryRun) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "not plain");
    RetainFixture f(2);
    f.sizeAction->pureCode = plain;
    f.push({1});
    f.push({2});
    f.push({3});
    EXPECT_EQ(plain ? 1u : 3u, f.runner.runs(f.sizeAction));
  }
}

// A size the node cannot use ends the monitor instance (never the server):
// nothing is taken in or pushed out.
TEST(RetainWindowTest, ASizeBelowOneOrTooLargeEndsTheInstance) {
  struct Case {
    int64_t size;
    const char* message;
    const char* stderrLine;
  };
  const Case cases[] = {
      {0, "Retain window size function less than 1, killing the monitor instance.", ""},
      {-4, "Retain window size function less than 1, killing the monitor instance.", ""},
      {int64_t{1} << 59, "Retain window size function too large, killing the monitor instance.",
       "Retain window size function too large.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RetainFixture f(1);
    f.push({1});
    f.size = c.size;
    ::testing::internal::CaptureStderr();
    try {
      (void)f.StreamNodeHarness::push({2});
      ::testing::internal::GetCapturedStderr();
      FAIL() << "the run went on";
    } catch (const InterpreterRuntimeException& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
      EXPECT_STREQ("IllegalArgumentException", e.getType());
      // The monitor's log goes to standard error here, after the line of
      // a size too large.
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(0u, err.find(c.stderrLine)) << err;
      const size_t logged = err.find(std::string(" [1] ") + c.message);
      EXPECT_NE(std::string::npos, logged) << err;
      EXPECT_NE(std::string::npos, err.find("Stack dump:", logged)) << err;
      EXPECT_NE(std::string::npos, err.find("\tnode.retain", logged)) << err;
    }
    EXPECT_EQ(1u, f.window->count());
    EXPECT_EQ(f.sink->items[0].expiry, f.window->expiry(0));
  }
}

// The node's own cells: the window ordinals of the oldest and newest held.
std::pair<int64_t, int64_t> persistedCells(RetainFixture& f) {
  static const persistence::TypeDisc kTwoIntegers[] = {persistence::INTEGER, persistence::INTEGER};
  persistence::TypedValuesImpl<8, 1> row(kTwoIntegers);
  row.checkSize(2);
  persistence::TypedValuesIterator cells{0, &row};
  visitors::Persist persist{&f.instance, &cells};
  f.window->applyVisitor(persist);
  EXPECT_EQ(2u, cells.index);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&f.instance);
  cells.index = 0;
  const int64_t start = cells.getValue(args, nullptr).i;
  ++cells.index;
  return {start, cells.getValue(args, nullptr).i};
}

TEST(RetainWindowTest, PersistsTheOrdinalsOfItsOldestAndNewestItems) {
  RetainFixture f(3);
  EXPECT_EQ((std::pair<int64_t, int64_t>{0, 0}), persistedCells(f)) << "an empty window";
  f.push({1, 2, 3, 4, 5, 6});
  EXPECT_EQ((std::pair<int64_t, int64_t>{1, 3}), persistedCells(f)) << "items 4 to 6 were window ordinals 1 to 3";
  f.push({7, 8, 9});
  EXPECT_EQ((std::pair<int64_t, int64_t>{4, 6}), persistedCells(f));
}

// Recovery of a window that held ordinals 4 to 6: each recovered item at
// its ordinal's place, a row outside the range let go with a warning, and
// the size evaluated again at the next run.
TEST(RetainWindowTest, RecoveryPutsEachItemAtItsOrdinalsPlaceAndSkipsRowsOutsideTheWindow) {
  RetainFixture f(3);
  f.sizeAction->pureCode = true;
  Expiry recovered[4];
  persistence::RecoveredObjects objects;
  const std::pair<int64_t, Expiry*> rows[] = {
      {6, &recovered[2]}, {4, &recovered[0]}, {9, &recovered[3]}, {5, &recovered[1]}};
  static const persistence::TypeDisc kOneInteger[] = {persistence::INTEGER};
  for (const auto& [order, expiry] : rows) {
    persistence::TypedValuesImpl<8, 1> row(kOneInteger);
    row.checkSize(1);
    persistence::TypedValuesIterator cells{0, &row};
    cells.put(ZavuvivivuValue::fromInt(order));
    cells.index = 0;
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&f.instance);
    RecoverInterest item{nullptr, &cells, &args, &objects, expiry};
    f.window->applyVisitorImpl(item);
    EXPECT_EQ(1u, cells.index);
  }
  static const persistence::TypeDisc kTwoIntegers[] = {persistence::INTEGER, persistence::INTEGER};
  persistence::TypedValuesImpl<8, 1> node(kTwoIntegers);
  node.checkSize(2);
  persistence::TypedValuesIterator cells{0, &node};
  cells.put(ZavuvivivuValue::fromInt(4));
  cells.put(ZavuvivivuValue::fromInt(6));
  cells.index = 0;
  testsupport::LogLineRecorder log(LoggingService::WARN);
  visitors::Recover recover{&f.instance, &cells, &objects};
  f.window->applyVisitor(recover);
  EXPECT_EQ(2u, cells.index);

  ASSERT_EQ(3u, f.window->count());
  for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(&recovered[k], f.window->expiry(k)) << k;
  EXPECT_EQ(7u, f.window->nextOrdinal());
  EXPECT_EQ(0u, f.window->capacity());
  EXPECT_TRUE(logs(log, "window ordinal 9 lies outside the window (4 to 6)")) << ::testing::PrintToString(log.lines());

  // The next run evaluates the size, even a plain one, and goes on from
  // the recovered items.
  f.push({10});
  EXPECT_EQ(1u, f.runner.runs(f.sizeAction));
  EXPECT_EQ(3u, f.window->capacity());
  EXPECT_EQ(3u, f.window->count());
  EXPECT_EQ(&recovered[1], f.window->expiry(0));
  EXPECT_EQ((std::pair<int64_t, int64_t>{5, 7}), persistedCells(f));
}

TEST(RetainWindowTest, AnEmptyRecoveredWindowStartsAgainAtOrdinalOne) {
  RetainFixture f(3);
  static const persistence::TypeDisc kTwoIntegers[] = {persistence::INTEGER, persistence::INTEGER};
  persistence::TypedValuesImpl<8, 1> node(kTwoIntegers);
  node.checkSize(2);
  persistence::TypedValuesIterator cells{0, &node};
  cells.put(ZavuvivivuValue::fromInt(0));
  cells.put(ZavuvivivuValue::fromInt(0));
  cells.index = 0;
  visitors::Recover recover{&f.instance, &cells, nullptr};
  f.window->applyVisitor(recover);
  EXPECT_EQ(0u, f.window->count());
  EXPECT_EQ(0u, f.window->slots());
  EXPECT_EQ(1u, f.window->nextOrdinal());
}

// --- retain windows end to end, interpreted and native ---

struct RetainProgram {
  const char* name;
  std::string body;
  std::vector<std::string> inputs;
  std::vector<std::string> printed;
};

const std::string kTick = "event Tick { string sym; integer qty; }\n";

class RetainQueryRunTest : public ::testing::TestWithParam<std::tuple<RetainProgram, bool>> {};

TEST_P(RetainQueryRunTest, PrintsEachItemAsItEnters) {
  const auto& [program, native] = GetParam();
  std::optional<testsupport::CompiledRuntime> compiled;
  if (native) compiled.emplace();
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out =
      roz.run(kTick + "monitor M { action onload() {\n" + program.body + "\n} }", program.inputs);
  EXPECT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ(program.printed, out.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, RetainQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            RetainProgram{"RetainThree",
                          "integer q; from t in all Tick() retain 3 select t.qty : q { print q.toString(); }",
                          {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)", "Tick(\"A\",4)", "Tick(\"A\",5)"},
                          {"1", "2", "3", "4", "5"}},
            RetainProgram{"SizeFromALocal",
                          "integer n := 2; integer q; from t in all Tick() retain n select rstream t.qty : q "
                          "{ print q.toString(); }",
                          {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)"},
                          {"1"}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<RetainProgram, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
    });

// A size the program computes badly ends that instance with the error and
// its stack dump in the monitor's log; the monitor's other instances and
// the server go on.
TEST(RetainQueryKillTest, ASizeTheWindowCannotUseEndsOnlyThatInstance) {
  struct Case {
    const char* size;
    const char* message;
    const char* stderrLine;
  };
  const Case cases[] = {
      {"0", "Retain window size function less than 1, killing the monitor instance.", ""},
      {"576460752303423488", "Retain window size function too large, killing the monitor instance.",
       "Retain window size function too large.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testsupport::RozRunner roz;
    ::testing::internal::CaptureStderr();
    const testsupport::RozRunner::Outcome out =
        roz.run(kTick +
                    "monitor M { action onload() {\n"
                    "  spawn other();\n"
                    "  integer n := " + c.size + "; integer q;\n"
                    "  from t in all Tick() retain n select t.qty : q { print q.toString(); }\n"
                    "}\n"
                    "action other() { on all Tick() as t { print \"other \" + t.qty.toString(); } } }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)"});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::vector<std::string>{}, out.errors);
    EXPECT_NE(std::string::npos, errors.find(c.stderrLine));
    EXPECT_EQ((std::vector<std::string>{"other 1", "other 2"}), out.printed);
    EXPECT_EQ(1u, roz.instances()) << "the instance of the query ended, the other goes on";
    // "<monitor> [<id>] <message>", then the dump naming the size action
    // where the query is written.
    const std::string monitor = roz.unit().package() + ".M [";
    const std::string dump = std::string("] ") + c.message + "\nStack dump:\n\t" + roz.unit().package() +
                             ".M.::retain::() " + roz.unit().package() + ".mon:5";
    bool logged = false;
    for (const std::string& line : out.logged) {
      if (line.rfind(monitor, 0) == 0 && line.find(dump) != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged) << ::testing::PrintToString(out.logged);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
