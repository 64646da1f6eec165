/*
 * Carries out a debugger's requests against the running engine: it switches the debugging mode,
 * looks up contexts, reads stacks, locals and monitor variables, and sets or removes breakpoints
 * by rewriting opcode bytes. The name and id forms of a request only find the context; the
 * matching ByRef method does the work. Readers of an interpreter state declare a
 * DebuggerScopedLocks and then call getInterpreterState, which notes each lock it takes in the
 * flags that the destructor works from. A breakpoint request turns a line into candidate actions,
 * measures each with findbytecode and marks the nearest through frob_breakpoint, while the
 * synchroniser's registry hands out the ids.
 */
#include "interpreter/DebuggerFacade.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/EngineState.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/BreakpointRegistry.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/StackWalker.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/LoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/WholeNumber.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

// Thrown where values are read, by getLocalsByRef and getVariableValueByRef; the stack walk works
// during a plug-in call and does not test for one.
constexpr const char* kPluginRefusal =
    "Context is executing a plugin method and its variables cannot be inspected at this time";

[[noreturn]] void cannotInspect(const DebuggerFacade::ContextRef& context) {
  throw DebuggerFacadeException("Context " + context->getName() + " cannot be inspected at this time");
}

// The instance of the context with that id; the caller holds the table lock.
MThread* findInstanceLocked(Context& context, unsigned instanceId) {
  // The result is a bare pointer into the context's table, so callers keep the table lock until
  // they have finished with the instance.
  MThread* instance = context.mthreadsLocked().find(instanceId);
  if (instance == nullptr) throw DebuggerFacadeException("Invalid mThread id: " + std::to_string(instanceId));
  return instance;
}

// The file name and hash of the code source that defined owner; empty when
// none.
std::string sourceFilename(const ZavuvivivuTypeDependent* owner) {
  // A null owner and an owner without a source both give the empty string, so callers pass
  // getOwner() or getMonitor() unchecked.
  const CodeSource* source = owner != nullptr ? owner->getSource() : nullptr;
  return source != nullptr ? source->getFilename() : "";
}
std::string sourceHash(const ZavuvivivuTypeDependent* owner) {
  const CodeSource* source = owner != nullptr ? owner->getSource() : nullptr;
  return source != nullptr ? source->getHash() : "";
}

// The line text as a line number; 0 when it holds none.
// The line number line spells whole, from 1 to the largest 32-bit line; 0
// for anything else ("-3" is no line 4294967293).
unsigned parseLine(const char* line) {
  // Because 1 is the lowest number accepted, 0 is free to mean failure: "42" gives 42, while "0",
  // "4294967296" and a null pointer give 0, which breakpoint() refuses.
  return line != nullptr ? static_cast<unsigned>(wholeInteger(line, 1, UINT32_MAX).value_or(0)) : 0;
}

// One candidate of a breakpoint request with its line search.
struct Candidate {
  // findbytecode fills the three numbers. The position is the first instruction, in code order, at
  // or after the line asked for, firstDistance is how many lines later that instruction is, and
  // bestDistance is the smallest such gap in the whole action.
  ZavuvivivuAction* action;
  unsigned long position = DebuggerFacade::kNoPosition;
  // Has a meaning only when position is not kNoPosition; breakpoint() tests that before adding it
  // to the line.
  unsigned long firstDistance = 0;
  unsigned long bestDistance = DebuggerFacade::kNoPosition;
};

// The release order makes everything stored earlier, such as a saved opcode, visible to a thread
// that loads the new byte with acquire, as Run::returned does with entryOpcode.
void writeByte(uint8_t& target, uint8_t value) { __atomic_store_n(&target, value, __ATOMIC_RELEASE); }

// The lowest and highest line of action's code; false without code.
bool codeLines(const ZavuvivivuAction* action, uint32_t& low, uint32_t& high) {
  // An instruction and its debug record share one index, so only indexes present in both vectors
  // count. Lines need not rise with the index, hence the full scan. On false, low and high are
  // left as they were.
  const size_t count = std::min(action->code.count(), action->debugInfo.count());
  if (count == 0) return false;
  low = high = action->debugInfo[0].line;
  for (size_t i = 1; i < count; ++i) {
    low = std::min(low, action->debugInfo[i].line);
    high = std::max(high, action->debugInfo[i].line);
  }
  return true;
}

// The listeners that routine's code sets up have code of their own, in
// actions of the owner type whose lines lie within routine's: a line
// inside a listener's block (`on all Tick() { ... }`) that routine has no
// code of its own on is theirs.
void addNestedListeners(const ZavuvivivuTypeDependent* type, ZavuvivivuAction* routine, unsigned line,
                        std::vector<Candidate>& candidates) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!codeLines(routine, low, high) || line < low || line > high) return;
  Candidate own{routine};
  DebuggerFacade::findbytecode(routine, line, own.position, own.firstDistance, own.bestDistance);
  // An exact hit in the routine itself settles the matter, and no listener is looked for.
  if (own.bestDistance == 0) return;
  vqtl::Vector<void*> found;
  ZavuvivivuAction::findAction(sourceHash(type).c_str(), line, found);
  for (size_t i = 0; i < found.count(); ++i) {
    auto* action = static_cast<ZavuvivivuAction*>(found[i]);
    uint32_t from = 0;
    uint32_t to = 0;
    // rfind with position 0 matches only at the start of the name, so this is a prefix test. The
    // range test keeps out listeners set up by other routines of the type, whose lines lie
    // elsewhere.
    if (action == routine || action->getOwner() != type || action->getName().rfind("::listenerAction::", 0) != 0 ||
        !codeLines(action, from, to) || from < low || to > high) {
      continue;
    }
    candidates.push_back({action});
  }
}

}  // namespace

// Takes no lock. acquireStateLock sets a flag just after each lock is obtained, so an exception
// halfway releases exactly what was taken.
DebuggerScopedLocks::DebuggerScopedLocks(const IntrusivePtr<Context>& context) : context(context) {}

DebuggerScopedLocks::~DebuggerScopedLocks() {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Locks go back in the reverse order of taking. The state's lock must be first: the state is
  // looked up again here, and the mode or command lock still held keeps the context on the state
  // that was locked.
  if ((flags & kStateLock) != 0) {
    InterpreterState* state = context ? context->getCurrentInterpreterState() : nullptr;
    if (state != nullptr) state->dataLock()->readUnlock();
  }
  if ((flags & kCommandLock) != 0) synch.commandLock.unlock();
  if ((flags & kModeLock) != 0) synch.modeLock.writeUnlock();
  if ((flags & kRestartLock) != 0) synch.restartLock.writeUnlock();
}

// A member without a type is still listed, with an empty type name.
void CollectMemberNameAndType::operator()(const ZavuvivivuMember* member) const {
  out_.emplace_back(member->name, member->type != nullptr ? member->type->getFullName() : "", 0u);
}

bool DebuggerFacade::debuggerState() {
  return (globalthreadsynch->interpreterMode.load(std::memory_order_acquire) & ZavuvivivuSynch::kDebugMode) != 0;
}

bool DebuggerFacade::atBreakpoint() {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Whoever stops the engine or switches its mode holds restartLock, so getting it proves there is
  // no stop. It is given back at once, since this is only a question.
  if (synch.restartLock.tryWrite()) {
    synch.restartLock.writeUnlock();
    return false;
  }
  AutoMutex lock(&synch.commandLock);
  // With restartLock taken, a mode switch may be under way instead of a stop; only the stopped
  // flag tells them apart. The answer can be out of date once commandLock is released.
  return synch.stopped.load(std::memory_order_acquire);
}

std::string DebuggerFacade::heldDescription() {
  if (!atBreakpoint()) return std::string();
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Under commandLock the stop cannot end: the stopped context stays alive.
  AutoMutex lock(&synch.commandLock);
  // Tested again because the stop may have ended between the return of atBreakpoint and the taking
  // of commandLock.
  if (!synch.stopped.load(std::memory_order_acquire)) return std::string();
  const Context* context = synch.stoppedContext.load(std::memory_order_acquire);
  if (context == nullptr) return "the debugger holds every context (the stop it was asked for)";
  const std::string reason = synch.reason.load(std::memory_order_acquire);
  // A reason other than "breakpoint" or "step" is worded as an error, the third kind of stop the
  // interpreter makes.
  const char* where = reason == "breakpoint" ? "a breakpoint" : reason == "step" ? "a step" : "an error";
  return "the debugger holds context " + context->getName() + " at " + where;
}

// An empty result means that nothing is held and the caller may go on. Otherwise waits is set into
// the sentence as a clause: "the call waits" gives "..., and the call waits until it goes on
// (...)".
std::string DebuggerFacade::heldRefusal(const char* waits) {
  const std::string held = heldDescription();
  if (held.empty()) return held;
  return held + ", and " + waits +
         " until it goes on (PUT /zavuvivivu/debug/progress/run, or DELETE /zavuvivivu/debug/state)";
}

bool DebuggerFacade::toggleDebugger(bool enable) {
  // Only switching on is refused; switching off passes in any engine.
  if (enable && !EngineState::nooptimize.load(std::memory_order_acquire)) {
    // Interpreters hold the mode lock only in an engine started unoptimised:
    // elsewhere no stop could pause them.
    throw ZavuvivivuException(
        "Cannot start debugging: you must run the zavuvivivu with the -g argument to use the debugger",
        "IllegalStateException");
  }
  // Native code does not watch the interpreter mode: its contexts are
  // paused before the debugger comes on.
  // A stop the debugger holds keeps the locks the switch takes: switching
  // off ends it first, and the context it held runs on.
  if (!enable && atBreakpoint()) globalthreadsynch->debugger_request(ZavuvivivuSynch::DEBUG_END, false);
  // Declared outside the condition so that it lives until switchMode has returned. It is called
  // only if the LLVM runtime is enabled and debugging is not on yet.
  Context::RetryLockingFunctor world("Switch interpreter", false);
  if (EngineState::llvmRuntimeEnabled.load(std::memory_order_relaxed) && !debuggerState()) world(100);
  globalthreadsynch->switchMode(ZavuvivivuSynch::kDebugMode, enable, 1000, 0);
  return enable;
}

// --- contexts ---

void DebuggerFacade::getContexts(std::list<std::string>& out) {
  // The references are collected first and keep the contexts alive while their names are read.
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "DebuggerFacade::getContexts");
  for (const auto& context : contexts) out.push_back(context->getName());
}

DebuggerFacade::ContextRef DebuggerFacade::getNamedContext(const std::string& name, const char* tag) {
  ContextRef context = Context::getContext(name, tag);
  // Throwing here lets the callers use the reference without a null test.
  if (!context) throw DebuggerFacadeException("Invalid context name: '" + name + "'");
  return context;
}

DebuggerFacade::ContextRef DebuggerFacade::getIdContext(const std::string& id, const char* tag) {
  // Widened from a signed 32-bit value, as the pages' ids always were; an
  // id that is not one whole names no context.
  const std::optional<long long> number = wholeInteger(id, INT32_MIN, INT32_MAX);
  ContextRef context;
  // The cast extends the sign: "-1" looks up 18446744073709551615. "2147483648" is outside the
  // signed range, so no lookup is made and the id is reported as invalid.
  if (number) context = Context::getContextById(static_cast<uint64_t>(*number), tag);
  if (!context) throw DebuggerFacadeException("Invalid context id: '" + id + "'");
  return context;
}

namespace {

DebuggerFacade::ContextRef stoppedContext(const char* tag) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  // Under commandLock the stop cannot end, so the stopped context (standing
  // in its interpreter) stays alive while the reference is taken.
  AutoMutex lock(&synch.commandLock);
  Context* context = synch.stoppedContext.load(std::memory_order_acquire);
  // A stop that holds every context without naming one has a null stoppedContext, and is refused
  // like no stop at all.
  if (!synch.stopped.load(std::memory_order_acquire) || context == nullptr) {
    throw DebuggerFacadeException("No stopped contexts");
  }
  // The returned reference is built before the lock's destructor runs, so it is counted while the
  // stop still holds the context.
  return DebuggerFacade::ContextRef(context, tag);
}

}  // namespace

DebuggerFacade::ContextRef DebuggerFacade::getNamedOrStoppedContext(const std::string& name, const char* tag) {
  // An empty name is a request for the stopped context, not an invalid name; getIdOrStoppedContext
  // treats an empty id the same way.
  return name.empty() ? stoppedContext(tag) : getNamedContext(name, tag);
}

DebuggerFacade::ContextRef DebuggerFacade::getIdOrStoppedContext(const std::string& id, const char* tag) {
  return id.empty() ? stoppedContext(tag) : getIdContext(id, tag);
}

// --- monitors and instances ---

void DebuggerFacade::getContextMonitors(const std::string& name, std::list<std::string>& out) {
  getContextMonitorsByRef(getNamedContext(name, "DebuggerFacade::getContextMonitors"), out);
}

void DebuggerFacade::getContextMonitorsById(const std::string& id, std::list<std::string>& out) {
  getContextMonitorsByRef(getIdContext(id, "DebuggerFacade::getContextMonitors"), out);
}

void DebuggerFacade::getContextMonitorsByRef(const ContextRef& context, std::list<std::string>& out) {
  // Held for the whole walk, as the table may change under a running context. Names are appended
  // to out, which is not cleared.
  AutoMutex lock(&context->getLock());
  for (const auto& [monitor, instances] : context->mthreadsLocked().monitorInstancesByMonitor()) out.push_back(monitor);
}

void DebuggerFacade::getContextMonitorMThreads(const std::string& name, const std::string& monitor,
                                               std::list<InstanceEntry>& out) {
  getContextMonitorMThreadsByRef(getNamedContext(name, "DebuggerFacade::getContextMonitorMThreads"), monitor, out);
}

void DebuggerFacade::getContextMonitorMThreadsById(const std::string& id, const std::string& monitor,
                                                   std::list<InstanceEntry>& out) {
  getContextMonitorMThreadsByRef(getIdContext(id, "DebuggerFacade::getContextMonitorMThreads"), monitor, out);
}

void DebuggerFacade::getContextMonitorMThreadsByRef(const ContextRef& context, const std::string& monitor,
                                                    std::list<InstanceEntry>& out) {
  AutoMutex lock(&context->getLock());
  const auto* instances = context->mthreadsLocked().instancesOf(monitor);
  // A monitor the table does not know gives no entries and no error.
  if (instances == nullptr) return;
  for (const auto& [id, instance] : *instances) {
    const Monitor* owner = instance->getMonitor();
    out.emplace_back("dummy package", sourceFilename(owner), sourceHash(owner), static_cast<uint32_t>(id));
  }
}

// --- inspection ---

bool DebuggerFacade::acquireStateLock(const ContextRef& context, unsigned short& flags, bool pause) {
  // Two ways lead to an interpreter that stands still: pausing it here, with restartLock and the
  // mode lock, or using the stop that already holds it, with commandLock. On false, the locks
  // taken so far stay recorded in flags for the caller's DebuggerScopedLocks to release.
  ZavuvivivuSynch& synch = *globalthreadsynch;
  for (;;) {
    if (synch.restartLock.tryWrite()) {
      // Nobody stops the engine.
      flags |= DebuggerScopedLocks::kRestartLock;
      // Without pause, a running engine is not disturbed, and the context counts as one that
      // cannot be inspected.
      if (!pause) return false;
      // Returns with the write side of the mode lock held. Running interpreters hold the read
      // side, so none of them runs on until the destructor unlocks it.
      synch.pauseInterpreters();
      flags |= DebuggerScopedLocks::kModeLock;
    } else {
      synch.commandLock.lock();
      flags |= DebuggerScopedLocks::kCommandLock;
      if (!synch.stopped.load(std::memory_order_acquire)) {
        // A stop or a mode switch is under way.
        synch.commandLock.unlock();
        // The flag is cleared along with the unlock, or the destructor would unlock commandLock a
        // second time. The loop then tries again until restartLock is free or the stop is
        // complete.
        flags &= static_cast<unsigned short>(~DebuggerScopedLocks::kCommandLock);
        continue;
      }
    }
    InterpreterState* state = context->getCurrentInterpreterState();
    if (state == nullptr) return false;
    // A run holds the write side except inside doBreak and plug-in calls, so the read side can be
    // had at a stop, and several readers can share it.
    state->dataLock()->readLock(false, false);
    flags |= DebuggerScopedLocks::kStateLock;
    return true;
  }
}

InterpreterState* DebuggerFacade::getInterpreterState(const ContextRef& context, unsigned short& flags,
                                                      bool pause) {
  // The flags belong to the caller's DebuggerScopedLocks, so the locks taken before this throw are
  // released as the caller unwinds.
  if (!acquireStateLock(context, flags, pause)) cannotInspect(context);
  InterpreterState* state = context->getCurrentInterpreterState();
  if (state == nullptr) cannotInspect(context);
  return state;
}

// Returns the context's id, which tells a caller that passed an empty name which context was
// stopped.
unsigned long DebuggerFacade::getContextStack(const std::string& name, std::list<stack_tuple>& out) {
  ContextRef context = getNamedOrStoppedContext(name, "DebuggerFacade::getContextStack");
  getContextStackByRef(context, out);
  return context->getContextId();
}

void DebuggerFacade::getContextStackById(const std::string& id, std::list<stack_tuple>& out) {
  getContextStackByRef(getIdOrStoppedContext(id, "DebuggerFacade::getContextStack"), out);
}

void DebuggerFacade::getContextStackByRef(const ContextRef& context, std::list<stack_tuple>& out) {
  // Must stand before the call that fills its flags, and outlive the walker, which reads the state
  // under these locks.
  DebuggerScopedLocks locks(context);
  InterpreterState* state = getInterpreterState(context, locks.flags, false);
  for (StackWalker walker(state); !walker.end(); walker.next()) {
    stack_tuple frame;
    frame.owner = walker.owner();
    frame.action = walker.name();
    frame.line = walker.line();
    frame.monitor = walker.monitor();
    frame.mthreadid = walker.mthreadid();
    frame.ownerType = walker.ownerType();
    frame.source = walker.source();
    out.push_back(std::move(frame));
  }
}

void DebuggerFacade::getLocals(const std::string& name, unsigned frame, std::list<LocalEntry>& out) {
  getLocalsByRef(getNamedOrStoppedContext(name, "DebuggerFacade::getLocals"), frame, out);
}

void DebuggerFacade::getLocalsById(const std::string& id, unsigned frame, std::list<LocalEntry>& out) {
  getLocalsByRef(getIdOrStoppedContext(id, "DebuggerFacade::getLocals"), frame, out);
}

void DebuggerFacade::getLocalsByRef(const ContextRef& context, unsigned frame, std::list<LocalEntry>& out) {
  DebuggerScopedLocks locks(context);
  InterpreterState* state = getInterpreterState(context, locks.flags, false);
  // Holding the locks is not enough here: PluginWindow gives up both the data lock and the mode
  // lock, so they can be obtained while the plug-in method is still running.
  if (state->inPluginCall != 0) throw DebuggerFacadeException(kPluginRefusal);
  StackWalker walker(state);
  // Frame 0 is the one the walker starts on; frame 2 takes two steps. A number past the last frame
  // leaves out unchanged and raises no error.
  for (unsigned i = 0; i < frame && !walker.end(); ++i) walker.next();
  if (walker.end()) return;
  // Parameters come before locals in out. Each array ends at an entry whose name is null, and
  // belongs to this method, which frees it after copying the texts.
  for (StackVariable* vars : {walker.params(), walker.locals()}) {
    for (const StackVariable* v = vars; v->name != nullptr; ++v) {
      out.emplace_back(v->name, v->typeName != nullptr ? v->typeName : "",
                       v->hasValue && v->valueText != nullptr ? v->valueText : "<uninitialized>");
    }
    StackWalker::freeVariables(vars);
  }
}

void DebuggerFacade::getMThreadVariables(const std::string& name, unsigned instanceId,
                                         std::list<VariableEntry>& out) {
  getMThreadVariablesByRef(getNamedContext(name, "DebuggerFacade::getMThreadVariables"), instanceId, out);
}

void DebuggerFacade::getMThreadVariablesById(const std::string& id, unsigned instanceId,
                                             std::list<VariableEntry>& out) {
  getMThreadVariablesByRef(getIdContext(id, "DebuggerFacade::getMThreadVariables"), instanceId, out);
}

void DebuggerFacade::getMThreadVariablesByRef(const ContextRef& context, unsigned instanceId,
                                              std::list<VariableEntry>& out) {
  // Has to come before the next line, which already uses the context.
  if (!context) throw DebuggerFacadeException("Invalid context name");
  // The table lock is enough here: names and types come from the monitor's type and not from its
  // values, so this works on a running context without pausing it.
  AutoMutex lock(&context->getLock());
  MThread* instance = findInstanceLocked(*context, instanceId);
  const ZavuvivivuEventType* globals = instance->getMonitor()->getGlobalsType();
  if (globals == nullptr) return;
  CollectMemberNameAndType collect(out);
  for (unsigned i = 0; i < globals->numMembers(); ++i) collect(globals->getMember(i));
}

std::string DebuggerFacade::getVariableValue(const std::string& name, unsigned instanceId,
                                             const std::string& variable) {
  return getVariableValueByRef(getNamedContext(name, "DebuggerFacade::getVariableValue"), instanceId, variable);
}

std::string DebuggerFacade::getVariableValueById(const std::string& id, unsigned instanceId,
                                                 const std::string& variable) {
  return getVariableValueByRef(getIdContext(id, "DebuggerFacade::getVariableValue"), instanceId, variable);
}

std::string DebuggerFacade::getVariableValueByRef(const ContextRef& context, unsigned instanceId,
                                                  const std::string& variable) {
  DebuggerScopedLocks locks(context);
  // Passing true pauses a running engine, so a value can be read without a breakpoint stop, and no
  // interpreter changes it while it is turned into text.
  InterpreterState* state = getInterpreterState(context, locks.flags, true);
  if (state->inPluginCall != 0) throw DebuggerFacadeException(kPluginRefusal);
  // Declared after locks, so the table lock is released before the interpreters go on.
  AutoMutex lock(&context->getLock());
  MThread* instance = findInstanceLocked(*context, instanceId);
  ZavuvivivuEventType* globals = instance->getMonitor()->getGlobalsType();
  ZavuvivivuEvent* values = instance->getTopLevelObject();
  if (globals != nullptr && values != nullptr) {
    for (unsigned i = 0; i < globals->numMembers(); ++i) {
      const ZavuvivivuMember* member = globals->getMember(i);
      if (member == nullptr || variable != member->name) continue;
      StringBuffer text;
      // A value's slot has the same index as its member in the globals type, which is why i serves
      // for both.
      member->type->toStringGraph(values->slot(i), text, true);
      return std::string(text.data, text.size);
    }
  }
  // Reached for an unknown name, and also when the monitor has no globals type or the instance has
  // no values object.
  throw DebuggerFacadeException("Non-existant variable: " + variable);
}

// --- breakpoints ---

void DebuggerFacade::findbytecode(ZavuvivivuAction* action, unsigned line, unsigned long& position,
                                  unsigned long& firstDistance, unsigned long& bestDistance) {
  position = kNoPosition;
  bestDistance = kNoPosition;
  const size_t count = std::min(action->code.count(), action->debugInfo.count());
  // Without code, firstDistance is not written, and the other two stay kNoPosition.
  if (count == 0) return;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = action->debugInfo[i].line;
    if (at < line) continue;
    // The test above rules out a smaller line, so this subtraction cannot wrap.
    const unsigned long distance = at - line;
    if (position == kNoPosition) {
      position = i;
      firstDistance = distance;
    }
    if (distance < bestDistance) bestDistance = distance;
    if (distance == 0) return;
  }
  if (position == kNoPosition) bestDistance = static_cast<uint32_t>(action->debugInfo[count - 1].line - line);
}

vqtl::Vector<unsigned> DebuggerFacade::breakpoint(const char* owner, const char* action, const char* file,
                                                  const char* fileHash, const char* line, bool once, bool add) {
  const unsigned L = parseLine(line);
  if (L == 0) throw std::runtime_error("Breakpoint not processed: Cannot parse line number.");
  // The read side covers both the search and the marking, because the candidates are bare pointers
  // to actions that are used until the last marker is written.
  NameStore::namestoreLock.readLock(false, false);
  AutoReaderWriter names(NameStore::namestoreLock, AutoReaderWriter::kRead);

  std::vector<Candidate> candidates;
  // A file name or hash takes precedence over owner and action, and the name over the hash. Only
  // without both are owner and action needed.
  if (file != nullptr || fileHash != nullptr) {
    vqtl::Vector<void*> found;
    ZavuvivivuAction::findAction(file != nullptr ? file : fileHash, L, found);
    for (size_t i = 0; i < found.count(); ++i) candidates.push_back({static_cast<ZavuvivivuAction*>(found[i])});
  } else {
    auto* type = dynamic_cast<ZavuvivivuTypeDependent*>(
        owner != nullptr ? NameStore::lookupLocked(owner, true) : nullptr);
    // A null owner, an unknown name and a name that is not a ZavuvivivuTypeDependent all end here,
    // since the dynamic_cast gives null for each.
    if (type == nullptr) throw std::runtime_error("Breakpoint not processed: Cannot find owner.");
    auto* routine = dynamic_cast<ZavuvivivuAction*>(action != nullptr ? type->getRoutine(action) : nullptr);
    if (routine == nullptr) throw std::runtime_error("Breakpoint not processed: Cannot find action.");
    candidates.push_back({routine});
    addNestedListeners(type, routine, L, candidates);
  }

  // Every candidate at the least distance is marked, not just the first: with distances 0, 0 and 3
  // the first two get a breakpoint and the third does not.
  unsigned long least = kNoPosition;
  for (Candidate& c : candidates) {
    findbytecode(c.action, L, c.position, c.firstDistance, c.bestDistance);
    least = std::min(least, c.bestDistance);
  }
  vqtl::Vector<unsigned> ids;
  bool visited = false;
  // Candidates without code share the largest distance: there is nothing
  // to mark in them.
  if (least != kNoPosition) {
    for (const Candidate& c : candidates) {
      if (c.bestDistance != least || c.action->getName().find("::generic") != std::string::npos) continue;
      visited = true;
      const ZavuvivivuTypeDependent* type = c.action->getOwner();
      const std::string filename = sourceFilename(type);
      const std::string filehash = sourceHash(type);
      const char* ownerName = type != nullptr ? type->getFullName().c_str() : "";
      const char* actionName = c.action->getName().c_str();
      // Without a position the marker sits on the action as a whole, at the
      // line asked for.
      const unsigned at = c.position == kNoPosition ? L : static_cast<unsigned>(L + c.firstDistance);
      if (add) {
        engineLog(LoggingService::DEBUG, "Added breakpoint to file %s, line %u (%s, %s)", filename.c_str(), at,
                  ownerName, actionName);
        // Registered before the byte is written, because the id returned here is stored beside the
        // marker.
        const unsigned id = globalthreadsynch->breakpoints->addBreak(filename.c_str(), filehash.c_str(), ownerName,
                                                                     actionName, at, c.action, once, c.position);
        // The sum relies on kBreakOnceOpcode being the value right after kBreakOpcode.
        frob_breakpoint(c.action, c.position,
                        static_cast<unsigned char>(ZavuvivivuAction::kBreakOpcode + (once ? 1 : 0)), id);
        ids.add(id);
      } else {
        // kNopOpcode asks frob_breakpoint to put the original opcode back.
        frob_breakpoint(c.action, c.position, ZavuvivivuAction::kNopOpcode, 0);
        globalthreadsynch->breakpoints->removeBreak(ownerName, actionName, at, c.action);
        engineLog(LoggingService::DEBUG, "Removed breakpoint from file %s, line %u (%s, %s)", filename.c_str(), at,
                  ownerName, actionName);
      }
    }
  }
  // Also reached when candidates were found but none has code, or the nearest ones are all
  // "::generic" actions. After a removal the returned ids are empty.
  if (!visited) throw std::runtime_error("Breakpoint not processed: Cannot find action.");
  return ids;
}

bool DebuggerFacade::removeBreakpoint(unsigned id) {
  ZavuvivivuAction* action = nullptr;
  unsigned long position = kNoPosition;
  unsigned line = 0;
  // The registry entry goes first here, because it alone tells which action and position belong to
  // the id. An unknown id changes nothing and gives false.
  if (!globalthreadsynch->breakpoints->removeBreak(id, action, position, line)) return false;
  if (action != nullptr) {
    NameStore::namestoreLock.readLock(false, false);
    AutoReaderWriter names(NameStore::namestoreLock, AutoReaderWriter::kRead);
    frob_breakpoint(action, position, ZavuvivivuAction::kNopOpcode, 0);
    engineLog(LoggingService::DEBUG, "Removed breakpoint from action %s, line %u", action->getName().c_str(), line);
  }
  return true;
}

void DebuggerFacade::frob_breakpoint(ZavuvivivuAction* action, unsigned long position, unsigned char marker,
                                     unsigned id) {
  // A marker for the whole action goes into entryOpcode, which Run::returned reads when a call
  // returns into the action. No opcode is replaced, so none is saved, and kNopOpcode simply clears
  // the marker.
  if (position == kNoPosition) {
    writeByte(action->entryOpcode, marker);
    return;
  }
  // A position outside the code or its debug records is ignored.
  if (position >= action->code.count() || position >= action->debugInfo.count()) return;
  uint8_t& byte = action->code[position];
  DebugInfo& info = action->debugInfo[position];
  uint8_t written = marker;
  if (marker == ZavuvivivuAction::kNopOpcode) {
    written = __atomic_load_n(&info.savedOpcode, __ATOMIC_ACQUIRE);
  } else {
    const uint8_t current = __atomic_load_n(&byte, __ATOMIC_ACQUIRE);
    // Only a real opcode is saved. If a BREAK is replaced by a BREAKONCE, saving the current byte
    // would lose the original, and both the interpreter and a later removal would get a marker
    // back instead of the instruction.
    if (current != ZavuvivivuAction::kBreakOpcode && current != ZavuvivivuAction::kBreakOnceOpcode) {
      writeByte(info.savedOpcode, current);
    }
  }
  // Written after savedOpcode, so a thread that dispatches the marker finds the opcode it has to
  // run in its place.
  writeByte(byte, written);
  __atomic_store_n(&info.breakpointId, id, __ATOMIC_RELEASE);
}

}  // namespace com::veloq::zavuvivivu
