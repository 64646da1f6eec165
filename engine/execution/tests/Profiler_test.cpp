#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/FunctionExecutor.h"
#include "threads/Thread.h"
#include "vqcommon/vq_sysinfo.h"
#include "testsupport/RefusalOf.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::runOn;

std::string request(const std::string& command) { return Profiler::profilerRequest({command}); }

// The lines of text that start with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string refusal(const std::vector<std::string>& args) {
  return testsupport::refusalOf([&] { return Profiler::profilerRequest(args); });
}

TEST(ProfilerTest, MissingOrUnknownCommandsAreRefusedWithTheUsage) {
  const std::string usage = "Unknown cpuProfile command. Usage: cpuProfile on | off | get | gettotal | reset | frequency";
  EXPECT_EQ(usage, refusal({}));
  for (const char* wrong : {"", "ON", "bogus", "get "}) EXPECT_EQ(usage, refusal({wrong})) << wrong;
  EXPECT_EQ("CPU profile already disabled", request("off"));
  EXPECT_FALSE(Profiler::isEnabled());
}

TEST(ProfilerTest, FrequencyFollowsTheNumberOfCpus) {
  EXPECT_EQ(80.0, Profiler::samplingRate(1));
  EXPECT_EQ(80.0, Profiler::samplingRate(8));
  EXPECT_EQ(247.0, Profiler::samplingRate(9));
  EXPECT_EQ(vq_numberOfCPUs() >= 9 ? "247.0" : "80.0", request("frequency"));
}

// No sub-command takes a value: one given is refused, not dropped unseen.
TEST(ProfilerTest, AnArgumentAfterTheCommandIsRefusedNamingIt) {
  for (const char* command : {"on", "off", "get", "gettotal", "reset", "frequency"}) {
    EXPECT_EQ(refusal({command, "abc"}), std::string("cpuProfile ") + command + " takes no argument: abc");
  }
  EXPECT_FALSE(Profiler::isEnabled());
}

TEST(ProfilerTest, LabelsAndDescriptions) {
  EXPECT_EQ("Idle,", Profiler::createEntryLabel("Idle", nullptr));
  EXPECT_EQ("M:Spawn,", Profiler::createEntryLabel("M", "Spawn"));
  EXPECT_EQ("Other,", Profiler::getDescription(0));
  const unsigned first = Profiler::addEntry("Gone", nullptr);
  Profiler::removeEntry(first);
  EXPECT_EQ("Gone,", Profiler::getDescription(first)) << "kept until the next reset";
  const unsigned second = Profiler::addString("Plain,");
  EXPECT_GT(second, first) << "ids are never reused";
  EXPECT_EQ("CPU profile state reset", request("reset"));
  EXPECT_EQ("Deleted entry,", Profiler::getDescription(first));
  EXPECT_EQ("Plain,", Profiler::getDescription(second));
}

// A recursive call counts once in cumulative; the cpu tick goes to the
// innermost location that is not a repeat.
TEST(ProfilerTest, TheStackWalkCountsEachLocationOnce) {
  IntrusivePtr<CallStack> stack(new CallStack(), "test");
  for (unsigned entry : {7u, 8u, 7u, 0u, 8u}) stack->push(entry);
  ProfileMap map;
  const ProfileKey key(3, 9);
  EXPECT_EQ(ProfileKey(3, 8), Profiler::walkStackAddCumulative(map, key, stack->depth(), stack.get()));
  EXPECT_EQ(3u, map.size());
  for (unsigned entry : {7u, 8u, 9u}) EXPECT_EQ(1u, map[ProfileKey(3, entry)].cumulative) << entry;
  ProfileMap alone;
  EXPECT_EQ(key, Profiler::walkStackAddCumulative(alone, key, 0, nullptr));
  EXPECT_EQ(1u, alone[key].cumulative);
}

bool pausing = false;
int persistence = 0;
bool fakePausing() { return pausing; }
int fakePersistence() { return persistence; }

// What one sample adds, by what the context is doing.
TEST(ProfilerTest, ASampleCountsWhatTheContextIsDoing) {
  struct Case {
    const char* name;
    uint32_t kind;
    BaseContinuation::State state;
    int persistence;
    bool pausing;
    Profile expected;  // on the key; the stack is empty
  };
  auto p = [](uint64_t cpu, uint64_t empty, uint64_t nonIdle, uint64_t idle, uint64_t runnable, uint64_t plugin,
              uint64_t blocked, uint64_t zivo, uint64_t blocking, bool walked) {
    return Profile{cpu, walked ? 1u : 0u, empty, nonIdle, idle, runnable, plugin, blocked, zivo, blocking};
  };
  const Case cases[] = {
      {"plugin", Context::kCallingPlugin, BaseContinuation::IDLE, 0, true, p(0, 0, 1, 0, 0, 1, 0, 0, 1, true)},
      {"java", Context::kCallingJava, BaseContinuation::IDLE, 0, false, p(0, 0, 1, 0, 0, 0, 0, 1, 0, true)},
      {"idle", Context::kCallingRoz, BaseContinuation::IDLE, 0, true, p(0, 0, 0, 1, 0, 0, 0, 0, 0, false)},
      {"runnable", Context::kCallingRoz, BaseContinuation::RUNNABLE, 0, false, p(0, 0, 1, 0, 1, 0, 0, 0, 0, true)},
      {"running", Context::kCallingRoz, BaseContinuation::RUNNING, 0, true, p(1, 0, 1, 0, 0, 0, 0, 0, 1, true)},
      {"blocked", Context::kCallingRoz, BaseContinuation::BLOCKED, 0, false, p(0, 0, 1, 0, 0, 0, 1, 0, 0, true)},
      {"snapshot", Context::kCallingRoz, BaseContinuation::SUSPENDED, 3, true, p(1, 0, 1, 0, 0, 0, 0, 0, 0, false)},
      {"waiting", Context::kCallingRoz, BaseContinuation::SUSPENDED, 1, true, p(0, 0, 1, 0, 0, 0, 1, 0, 0, false)},
  };
  auto savedPausing = Profiler::isPersistencePausing;
  auto savedState = Profiler::persistenceState;
  Profiler::isPersistencePausing = &fakePausing;
  Profiler::persistenceState = &fakePersistence;
  for (const Case& c : cases) {
    Context context(c.name);
    context.setRunningState(c.state);
    context.setBlockingCallKind(c.kind);
    pausing = c.pausing;
    persistence = c.persistence;
    ProfileMap map;
    Profiler::sampleContext(context, map, 2, 5, 0, nullptr);
    ASSERT_EQ(1u, map.size()) << c.name;
    const Profile& got = map.begin()->second;
    const Profile& want = c.expected;
    EXPECT_EQ(ProfileKey(2, 5), map.begin()->first) << c.name;
    EXPECT_EQ((std::vector<uint64_t>{want.cpu, want.cumulative, want.empty, want.nonIdle, want.idle, want.runnable,
                                     want.plugin, want.blocked, want.zivo, want.blocking}),
              (std::vector<uint64_t>{got.cpu, got.cumulative, got.empty, got.nonIdle, got.idle, got.runnable,
                                     got.plugin, got.blocked, got.zivo, got.blocking}))
        << c.name;
    context.setBlockingCallKind(Context::kCallingRoz);
    context.setRunningState(BaseContinuation::IDLE);
  }
  Profiler::isPersistencePausing = savedPausing;
  Profiler::persistenceState = savedState;
}

TEST(ProfilerTest, TablesHaveAHeaderAndOneRowPerLocation) {
  const unsigned action = Profiler::addEntry("Act", "x");
  const unsigned state = Profiler::addEntry("State", nullptr);
  Context one("one");
  Context two("two");
  request("reset");
  const std::string header = request("get");
  EXPECT_EQ(1u, linesStartingWith(header, "Context ID,Context name,Location,Filename and line number,Cumulative time,"
                                          "CPU time,Empty,Non-Idle,Idle,Runnable,Plugin,Blocked,ZIvo,Blocking,Total ticks:")
                    .size())
      << header;
  for (const char* field : {",Version:", ",Snapshot time:", ",Profile start time:", ",Component ID:", ",Host:", ",Port:"})
    EXPECT_NE(std::string::npos, header.find(field)) << field;
  EXPECT_EQ('\n', header.back());
  EXPECT_EQ(header.size() - 1, header.find('\n')) << "the header only, before any sample";

  // Each context samples itself while it runs: state, then one call. The
  // run has ended once the job has run, but the context's thread leaves it
  // RUNNING a moment longer: the next sample must find it idle.
  for (Context* context : {&one, &two}) {
    runOn(*context, [&](Context* c) {
      c->setProfilerState(state);
      c->addCall(action);
      Profiler::takeSample();
      c->allCallsFinished();
    });
    testsupport::waitUntilIdle(*context);
  }
  const std::string perContext = request("get");
  const std::string prefix = std::to_string(one.getId()) + ",one,";
  // Context one was sampled running (its call) and then idle (two's run).
  EXPECT_EQ((std::vector<std::string>{prefix + "Act:x,,1,1,0,1,0,0,0,0,0,0", prefix + "State,,1,0,0,0,1,0,0,0,0,0"}),
            linesStartingWith(perContext, prefix))
      << perContext;
  const std::string total = request("gettotal");
  EXPECT_EQ(0u, linesStartingWith(total, "Context ID").size());
  EXPECT_EQ(1u, linesStartingWith(total, "Location,").size());
  EXPECT_EQ((std::vector<std::string>{"Act:x,,2,2,0,2,0,0,0,0,0,0"}), linesStartingWith(total, "Act:x,")) << total;
}

unsigned long failingSpawn(void* (*)(void*), void*) { throw std::runtime_error("no threads left"); }

TEST(ProfilerTest, SwitchingOnAndOff) {
  Context context("switched");
  runOn(context, [](Context*) {});
  EXPECT_EQ("CPU profile enabled", request("on"));
  EXPECT_TRUE(Profiler::isEnabled());
  EXPECT_NE(0u, globalthreadsynch->interpreterMode.load() & ZavuvivivuSynch::kProfileMode);
  EXPECT_EQ("Only just started CPU profile,", Profiler::getDescription(context.getProfilerState()));
  EXPECT_EQ("CPU profile already enabled", request("on"));
  Thread::sleepFloat(0.05);
  EXPECT_EQ("CPU profile disabled", request("off"));
  EXPECT_FALSE(Profiler::isEnabled());
  EXPECT_EQ(0u, globalthreadsynch->interpreterMode.load() & ZavuvivivuSynch::kProfileMode);
  const std::string prefix = std::to_string(context.getId()) + ",switched,";
  EXPECT_FALSE(linesStartingWith(request("get"), prefix).empty()) << "the sampler has run";
}

TEST(ProfilerTest, ASamplerThatCannotStartLeavesTheProfilerOff) {
  auto saved = Profiler::spawnSampler;
  Profiler::spawnSampler = &failingSpawn;
  EXPECT_EQ("Failed to enable CPU profile: no threads left", refusal({"on"}));
  Profiler::spawnSampler = saved;
  EXPECT_FALSE(Profiler::isEnabled());
  EXPECT_EQ(0u, globalthreadsynch->interpreterMode.load() & ZavuvivivuSynch::kProfileMode);
  EXPECT_EQ("CPU profile enabled", request("on")) << "a later attempt may succeed";
  EXPECT_EQ("CPU profile disabled", request("off"));
}

TEST(ProfilerTest, ALockTimeOutChangesNothing) {
  globalthreadsynch->restartLock.writeLock(0);
  std::string reply;
  std::thread requester([&reply] { reply = refusal({"on"}); });
  requester.join();
  globalthreadsynch->restartLock.writeUnlock();
  EXPECT_EQ("Timed out trying to enable CPU profile", reply);
  EXPECT_FALSE(Profiler::isEnabled());
  EXPECT_EQ(0u, globalthreadsynch->interpreterMode.load() & ZavuvivivuSynch::kProfileMode);
  EXPECT_FALSE(globalthreadsynch->modeSwitchPending.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
