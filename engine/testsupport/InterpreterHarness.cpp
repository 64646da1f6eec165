/*
 * Builds a context, a monitor and one instance, then steps interpreter invocations by hand on the
 * calling thread. An action is assembled and installed first, start binds it to its arguments, and
 * resume advances it; run joins the last two and repeats until the end. All invocations share the
 * one instance, so what an action changes there is seen by the next.
 */
#include "testsupport/InterpreterHarness.h"

#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "interpreter/InterpreterState.h"
#include "testsupport/BytecodeAssembler.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

InterpreterHarness::InterpreterHarness(bool persistent)
    : context(std::make_unique<Context>("interpreterHarness")),
      monitor(std::make_unique<TestMonitor>("interp.M", TestMonitor::Globals{})),
      instance(std::make_unique<MThread>(monitor->monitor, context.get(), persistent)) {}

InterpreterHarness::InterpreterHarness(const TestMonitor::Globals& globals, const std::vector<ZavuvivivuValue>& values)
    : context(std::make_unique<Context>("interpreterHarness")),
      monitor(std::make_unique<TestMonitor>("interp.M", globals)),
      instance(std::make_unique<MThread>(monitor->globals(values), monitor->monitor, context.get())) {}

// The instance was built from the monitor and the context, so it goes first and the context last.
InterpreterHarness::~InterpreterHarness() {
  instance.reset();
  monitor.reset();
  context.reset();
}

ZavuvivivuAction* InterpreterHarness::action(const BytecodeAssembler& code, unsigned params, unsigned extraLocals,
                                             uint32_t frameSize) {
  // The counter keeps names apart within the monitor: act1, act2 and so on. Parameters come before
  // the added locals, so with two parameters the local l0 is the third variable.
  ZavuvivivuAction* a =
      monitor->action(("act" + std::to_string(++actions_)).c_str(),
                      std::vector<ZavuvivivuType*>(params, ZavuvivivuType::integerType));
  {
    NameStore::Locker locked;
    for (unsigned i = 0; i < extraLocals; ++i) {
      a->addMember(new ZavuvivivuMember(("l" + std::to_string(i)).c_str(), ZavuvivivuType::integerType));
    }
  }
  // Test code stays out of the engine's action lookup.
  a->lookupEnabled = false;
  // Installed after the locals are added and the name-store lock is released.
  code.install(*a, frameSize);
  return a;
}

ZavuvivivuAction* InterpreterHarness::action(const std::string& source, unsigned params, unsigned extraLocals,
                                             uint32_t frameSize) {
  BytecodeAssembler code;
  code.text(source);
  return action(code, params, extraLocals, frameSize);
}

std::unique_ptr<InterpreterState> InterpreterHarness::start(ZavuvivivuAction* action,
                                                            const std::vector<ZavuvivivuValue>& args) {
  // This copy ends with the function, so the state has to take its values during construction. For
  // an action with two parameters and one argument given, the second is a default-made value.
  std::vector<ZavuvivivuValue> copy = args;
  // Parameters the test leaves out start empty (the state reads all of them).
  if (copy.size() < action->paramCount) copy.resize(action->paramCount);
  return std::unique_ptr<InterpreterState>(new InterpreterState(instance.get(), action, copy.data()));
}

Continuation<ZavuvivivuValue, void>::Result InterpreterHarness::resume(InterpreterState& state) {
  return state.resume(context.get());
}

ZavuvivivuValue InterpreterHarness::run(ZavuvivivuAction* action, const std::vector<ZavuvivivuValue>& args) {
  std::unique_ptr<InterpreterState> state = start(action, args);
  // A suspended invocation is resumed at once, without waiting for an event; the same state object
  // carries its progress from one pass to the next.
  for (;;) {
    Continuation<ZavuvivivuValue, void>::Result r = resume(*state);
    if (r.isDone()) return r.value();
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport
