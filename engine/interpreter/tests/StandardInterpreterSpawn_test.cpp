// SELFSPAWN, SELFSPAWNTO and DIE in the standard interpreter: arguments
// taken in place and popped, spawned actions running after the spawning
// work in spawn order, refusals raised at the spawning instruction, the
// silent spawn-to of a stopping monitor, and a die that abandons the
// calling frames.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/StandardInterpreter.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FunctionMethod;
using testsupport::InterpreterHarness;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }
ZavuvivivuValue O(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }

// Spawned instances run their actions through the interpreter, as at
// engine start; `record` is a static method of the monitor that notes its
// integer argument, so actions show when and in which order they ran.
class SpawnInstructionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRunner_ = MThread::getActionRunner();
    MThread::setActionRunner(&Interpreter::runAction);
    Monitor* owner = h.monitor->monitor;
    auto* method = new FunctionMethod(owner, "record", nullptr, {ZavuvivivuType::integerType}, true, true,
                                      [this](MThread*, ZavuvivivuValue* args) {
                                        recorded.push_back(args[0].i);
                                        return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
                                      });
    NameStore::Locker locked;
    owner->addMethod(method);
    record_ = std::to_string(owner->addPeerRoutine(method));
  }
  void TearDown() override {
    Context::flushAllQueues();
    Monitor::allStopped.store(false);
    MThread::setActionRunner(previousRunner_);
  }

  // An action of one integer parameter that records it.
  ZavuvivivuAction* recorder() { return h.action("LLOAD 0; VOIDMETHOD " + record_ + "; RETURNVOID", 1, 0, 8); }
  // The constant index that names a to SELFSPAWN, SELFSPAWNTO and SELFCALL.
  static std::string index(ZavuvivivuAction* a) { return std::to_string(a->constantIndex); }
  // The runtime error that running a with args raises; fails when none.
  InterpreterRuntimeException runtimeError(ZavuvivivuAction* a, const std::vector<ZavuvivivuValue>& args) {
    try {
      h.run(a, args);
    } catch (const InterpreterRuntimeException& e) {
      return e;
    }
    ADD_FAILURE() << "no runtime error";
    return InterpreterRuntimeException("", "", nullptr, nullptr, nullptr);
  }
  // A context value for the harness's instance.
  ZavuvivivuContext* contextValue(uint64_t id, const char* name) {
    return ZavuvivivuContextType::create(id, name, false, MThread::getCorrObjConsArgs(h.instance.get()));
  }
  // Runs the harness context's fast track as the end of a unit of work does.
  void runFastTrack() {
    EXPECT_EQ(nullptr, h.context->processFastTrackQueues());
    h.context->endOfPass();
  }

  InterpreterHarness h;
  std::vector<int64_t> recorded;
  // The VOIDMETHOD operand of `record`.
  std::string record_;

 private:
  MThread::ActionRunner previousRunner_ = nullptr;
};

TEST_F(SpawnInstructionTest, SpawnedActionsRunAfterTheSpawningActionInSpawnOrder) {
  ZavuvivivuAction* child = recorder();
  // main(a, b, marker): spawns child(a) and child(b) over the marker, then
  // records and returns the marker: each spawn popped exactly its argument.
  ZavuvivivuAction* main = h.action("LLOAD 2; LLOAD 0; SELFSPAWN " + index(child) + "; LLOAD 1; SELFSPAWN " +
                                        index(child) + "; LLOAD 2; VOIDMETHOD " + record_ + "; RETURN",
                                    3, 0, 8);
  const uint64_t queuedBefore = h.context->fastTrackQueueSizeCounter()->load();
  const uint64_t routedBefore = h.context->fastTrackedCounter()->load();

  EXPECT_EQ(99, h.run(main, {I(10), I(20), I(99)}).i);
  EXPECT_EQ((std::vector<int64_t>{99}), recorded) << "no spawned action runs inside the spawning action";
  EXPECT_EQ(2u, h.context->getFastTrackQueue().count());
  EXPECT_EQ(queuedBefore + 2, h.context->fastTrackQueueSizeCounter()->load());
  EXPECT_EQ(routedBefore, h.context->fastTrackedCounter()->load()) << "a spawn is no routed event";

  runFastTrack();
  EXPECT_EQ((std::vector<int64_t>{99, 10, 20}), recorded);
}

TEST_F(SpawnInstructionTest, SpawnsOfAShuttingDownInstanceFailAtTheInstruction) {
  ZavuvivivuAction* child = recorder();
  ZavuvivivuAction* spawn = h.action("LLOAD 0; SELFSPAWN " + index(child) + "; RETURNVOID", 1, 0, 8);
  ZavuvivivuAction* spawnTo = h.action("LLOAD 0; LLOAD 1; SELFSPAWNTO " + index(child) + "; RETURNVOID", 2, 0, 8);
  Context target("spawnInstrShutdownTarget");
  ZavuvivivuContext* value = contextValue(target.getId(), "spawnInstrShutdownTarget");
  h.instance->cleanShutdown(nullptr, false);
  ASSERT_TRUE(h.instance->isShuttingDown());

  InterpreterRuntimeException e = runtimeError(spawn, {I(1)});
  EXPECT_STREQ("Calling spawn in ondie or onunload action", e.what());
  EXPECT_STREQ("IllegalStateException", e.getType());
  EXPECT_EQ(spawn->code.items() + 3, e.getPosition()) << "at SELFSPAWN";

  e = runtimeError(spawnTo, {I(1), O(value)});
  EXPECT_STREQ("Calling spawn-to in ondie or onunload action", e.what());
  EXPECT_STREQ("IllegalStateException", e.getType());
  EXPECT_EQ(spawnTo->code.items() + 6, e.getPosition()) << "at SELFSPAWNTO";
  EXPECT_EQ(0u, h.context->getFastTrackQueue().count());
}

TEST_F(SpawnInstructionTest, SpawnToADefaultContextValueIsRefusedEvenWhileStopping) {
  ZavuvivivuAction* child = recorder();
  ZavuvivivuAction* main = h.action("LLOAD 0; LLOAD 1; SELFSPAWNTO " + index(child) + "; RETURNVOID", 2, 0, 8);
  const uint64_t spawnIds = Interpreter::spawnToId.load();
  Monitor::allStopped.store(true);
  for (ZavuvivivuObjectBase* none : {static_cast<ZavuvivivuObjectBase*>(contextValue(0, "")),
                                     static_cast<ZavuvivivuObjectBase*>(nullptr)}) {
    InterpreterRuntimeException e = runtimeError(main, {I(1), O(none)});
    EXPECT_STREQ("Calling spawn-to on a default context value, not an actual context", e.what());
    EXPECT_STREQ("DefaultContextException", e.getType());
    EXPECT_EQ(main->code.items() + 6, e.getPosition());
  }
  EXPECT_EQ(spawnIds, Interpreter::spawnToId.load());
}

TEST_F(SpawnInstructionTest, SpawnToFromAStoppingMonitorPopsItsArgumentsAndGoesOn) {
  ZavuvivivuAction* child = recorder();
  // main(a, context, marker): the marker is left on top only when the
  // spawn-to popped the context and its one argument.
  ZavuvivivuAction* main =
      h.action("LLOAD 2; LLOAD 0; LLOAD 1; SELFSPAWNTO " + index(child) + "; RETURN", 3, 0, 8);
  Context target("spawnInstrStoppedTarget");
  ZavuvivivuContext* value = contextValue(target.getId(), "spawnInstrStoppedTarget");
  const uint64_t spawnIds = Interpreter::spawnToId.load();
  const uint32_t instances = h.monitor->monitor->getInstanceCount();

  Monitor::allStopped.store(true);
  EXPECT_EQ(77, h.run(main, {I(1), O(value), I(77)}).i) << "every monitor stopping";
  Monitor::allStopped.store(false);
  h.monitor->monitor->stop();
  EXPECT_EQ(78, h.run(main, {I(1), O(value), I(78)}).i) << "this monitor stopping";

  Context::flushAllQueues();
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(spawnIds, Interpreter::spawnToId.load()) << "nothing spawned, no id taken";
  EXPECT_EQ(instances, h.monitor->monitor->getInstanceCount());
}

TEST_F(SpawnInstructionTest, EachSpawnToTakesTheNextIdAndRunsInTheTarget) {
  std::atomic<Context*> ranIn{nullptr};
  std::atomic<int64_t> argument{0};
  Monitor* owner = h.monitor->monitor;
  auto* note = new FunctionMethod(owner, "noteTarget", nullptr, {ZavuvivivuType::integerType}, true, true,
                                  [&](MThread* instance, ZavuvivivuValue* args) {
                                    ranIn = instance->getContext();
                                    argument = args[0].i;
                                    return FunctionMethod::CallResult{nullptr, ZavuvivivuValue()};
                                  });
  unsigned noteIndex = 0;
  {
    NameStore::Locker locked;
    owner->addMethod(note);
    noteIndex = owner->addPeerRoutine(note);
  }
  ZavuvivivuAction* child = h.action("LLOAD 0; VOIDMETHOD " + std::to_string(noteIndex) + "; RETURNVOID", 1, 0, 8);
  ZavuvivivuAction* main =
      h.action("LLOAD 2; LLOAD 0; LLOAD 1; SELFSPAWNTO " + index(child) + "; RETURN", 3, 0, 8);
  Context target("spawnInstrTarget");
  ZavuvivivuContext* value = contextValue(target.getId(), "spawnInstrTarget");
  const uint64_t spawnIds = Interpreter::spawnToId.load();

  EXPECT_EQ(5, h.run(main, {I(11), O(value), I(5)}).i);
  EXPECT_EQ(spawnIds + 1, Interpreter::spawnToId.load()) << "the id passed is the counter before the increment";
  EXPECT_EQ(0u, h.context->getFastTrackQueue().count()) << "not the spawning context's fast track";
  Context::flushAllQueues();
  EXPECT_EQ(&target, ranIn.load());
  EXPECT_EQ(11, argument.load());
}

TEST_F(SpawnInstructionTest, DieInACalledActionAbandonsTheCallingFrames) {
  ZavuvivivuAction* dies = h.action("DIE; RETURNVOID", 0, 0, 4);
  ZavuvivivuAction* main = h.action("SELFVOIDCALL " + index(dies) + "; ICONST1; VOIDMETHOD " + record_ + "; RETURNVOID", 0, 0, 8);
  std::unique_ptr<InterpreterState> state = h.start(main, {});
  EXPECT_EQ(Interpreter::DIED, StandardInterpreter::resumeImpl(state.get()));
  EXPECT_EQ(dies, state->action);
  EXPECT_EQ(dies->code.items() + 1, state->pc) << "the frame is saved past DIE";
  EXPECT_EQ(nullptr, state->pendingContinuation);
  EXPECT_EQ(0, state->methodMayBlock);
  EXPECT_TRUE(recorded.empty()) << "nothing of the caller runs after the die";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
