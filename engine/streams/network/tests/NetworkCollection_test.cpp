// A copying collection after every run of a monitor instance must carry
// what its stream network holds in the pile (a window's expiry records, the
// objects a select or a listener block captured) into the new pile, and
// leave the network's walks at rest afterwards. Under AddressSanitizer a
// value left in the freed pile is a use-after-free at the next run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "streams/network/Network.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/FunctionExecutor.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Lines = std::vector<std::string>;

// Every consideration collects while it lives.
class AlwaysCollect {
 public:
  AlwaysCollect() : saved_(MThread::alwaysGC) { MThread::alwaysGC = true; }
  AlwaysCollect(const AlwaysCollect&) = delete;
  AlwaysCollect& operator=(const AlwaysCollect&) = delete;
  ~AlwaysCollect() { MThread::alwaysGC = saved_; }

 private:
  bool saved_;
};

struct CollectedProgram {
  const char* name;
  std::string body;
  Lines printed;
  // Stream listener nodes still counted after the collections.
  uint64_t listenerNodes;
};

const Lines kTicks = {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"C\",3)"};

class NetworkCollectionTest : public ::testing::TestWithParam<std::tuple<CollectedProgram, bool>> {};

TEST_P(NetworkCollectionTest, ResultsSurviveACollectionAfterEveryRun) {
  const auto& [program, native] = GetParam();
  std::optional<testsupport::CompiledRuntime> compiled;
  if (native) compiled.emplace();
  AlwaysCollect collect;
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out =
      roz.run("using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
              "monitor M { action onload() {\n" +
                  program.body + "\n} }",
              kTicks);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(program.printed, out.printed);
  ASSERT_EQ(1u, roz.instances());
  uint64_t collections = 0;
  uint64_t listeners = 0;
  testsupport::runOn(roz.context(), [&](Context* context) {
    MThread* instance = context->copyMThreads().at(0);
    collections = instance->getNumGCs();
    Network* network = esq::Network::from(instance->getEsqNetwork());
    listeners = network != nullptr ? network->getStreamEventListenerCount() : 0;
  });
  EXPECT_LE(kTicks.size(), collections) << "a collection between runs";
  EXPECT_EQ(program.listenerNodes, listeners) << "the collections left no mark word set";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NetworkCollectionTest,
    ::testing::Combine(
        ::testing::Values(
            // The window holds each run's expiry record until the next run
            // expires it; the select reads a captured sequence.
            CollectedProgram{"WindowExpiriesAndCapturedSelectValue",
                             "sequence<integer> w := [10]; integer q;\n"
                             "from t in all Tick() select t.qty + w[0] : q { print q.toString(); }",
                             {"11", "12", "13"}, 1},
            // The listener block's captured sequence grows across runs.
            CollectedProgram{"StreamListenerCapturedLocal",
                             "sequence<string> seen := new sequence<string>; stream<Tick> s := all Tick();\n"
                             "from s as t { seen.append(t.sym); print seen.toString(); }",
                             {"[\"A\"]", "[\"A\",\"B\"]", "[\"A\",\"B\",\"C\"]"}, 1},
            // The source hands the query the dispatcher's events: the
            // projection's frame must not hold one past its pass.
            CollectedProgram{"RetainedSumOverEventsTakenUncopied",
                             "integer q;\n"
                             "from t in all Tick() retain 2 select sum(t.qty) : q { print q.toString(); }",
                             {"1", "3", "5"}, 1},
            CollectedProgram{"QueryFeedingAListenerWithCapturedLocals",
                             "sequence<integer> w := [100]; sequence<integer> seen := new sequence<integer>;\n"
                             "integer q;\n"
                             "from t in all Tick() select t.qty + w[0] : q { seen.append(q); print seen.toString(); }",
                             {"[101]", "[101,102]", "[101,102,103]"}, 1}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<CollectedProgram, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
    });

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
