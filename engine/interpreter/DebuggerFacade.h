// DebuggerFacade: the ROZ debugger's programming interface, over the
// engine's synchroniser (globalthreadsynch): switching the debugger on and
// off, finding contexts, listing a context's monitors and instances,
// reading the call stack, parameters, locals and instance variables of a
// context that the debugger stopped or paused, and setting and removing
// breakpoints.
//
// A breakpoint lives in two places that the debugger keeps in step: a
// record in the synchroniser's BreakpointRegistry and a marker in the
// action: at a code position the code byte is replaced by BREAK (108) or
// BREAKONCE (109), the position's DebugInfo keeping the replaced opcode
// and the breakpoint's id; or, past the action's code, the action's own
// end-of-action slot (entryOpcode) holds the marker, 1 meaning none.
//
// Context operations come in three forms: by name (the plain ones), by id
// as decimal text (...ById) and by counted reference (...ByRef). An empty
// name or id for the stack and locals means the context the debugger
// stopped in. Refusals are DebuggerFacadeException with the texts below.
//
// Thread safety: the operations are static and may run on any thread, also
// several at once. Lock order: restartLock, modeLock, commandLock, an
// interpreter state's data lock; the breakpoint operations hold the name
// store's read lock while they take the registry's mutex. Markers are
// written while interpreters may run the code: the replaced opcode is saved
// before the marker is written, the id after it, each a single atomic
// store.
#ifndef VQENGINE_INTERPRETER_DEBUGGERFACADE_H
#define VQENGINE_INTERPRETER_DEBUGGERFACADE_H

#include <list>
#include <stdexcept>
#include <string>
#include <tuple>

#include "types/CodeSource.h"
#include "platform/IntrusivePtr.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class InterpreterState;
class ZavuvivivuAction;
class ZavuvivivuMember;

// A refusal of the facade's context and variable operations.
class DebuggerFacadeException : public std::runtime_error {
 public:
  explicit DebuggerFacadeException(const std::string& message) : std::runtime_error(message) {}
};

// One frame of a call stack, innermost first in the facade's lists.
struct stack_tuple {
  std::string owner;       // the type that owns the frame's action
  std::string action;      // the action's name
  uint32_t line = 0;       // the frame's source line
  std::string monitor;     // the monitor of the state's instance
  uint32_t mthreadid = 0;  // the instance's id
  std::string ownerType;   // "monitor" or "event"
  CodeSource::Ref source;  // the code source of the frame's action
};

// The locks an inspection holds (flags, the bits below), released by the
// destructor in this order, also when an exception passes: the data lock of
// the context's current interpreter state, commandLock, modeLock,
// restartLock; then the context reference is dropped.
class DebuggerScopedLocks {
 public:
  static constexpr unsigned short kRestartLock = 0x0001;
  static constexpr unsigned short kModeLock = 0x0010;
  static constexpr unsigned short kStateLock = 0x0100;
  static constexpr unsigned short kCommandLock = 0x1000;

  explicit DebuggerScopedLocks(const IntrusivePtr<Context>& context);
  ~DebuggerScopedLocks();
  DebuggerScopedLocks(const DebuggerScopedLocks&) = delete;
  DebuggerScopedLocks& operator=(const DebuggerScopedLocks&) = delete;

  unsigned short flags = 0;
  IntrusivePtr<Context> context;
};

// Appends (name, type name, 0) of each member it is handed.
class CollectMemberNameAndType {
 public:
  using Entry = std::tuple<std::string, std::string, unsigned>;
  explicit CollectMemberNameAndType(std::list<Entry>& out) : out_(out) {}
  void operator()(const ZavuvivivuMember* member) const;

 private:
  std::list<Entry>& out_;
};

class DebuggerFacade {
 public:
  DebuggerFacade() = delete;

  using ContextRef = IntrusivePtr<Context>;
  // ("dummy package", file name, file hash, instance id).
  using InstanceEntry = std::tuple<std::string, std::string, std::string, uint32_t>;
  // (name, type name, value text or "<uninitialized>").
  using LocalEntry = std::tuple<std::string, std::string, std::string>;
  // (name, type name, 0).
  using VariableEntry = CollectMemberNameAndType::Entry;

  // The position of a marker on the action as a whole (its end-of-action
  // slot); also the distance of an action without code.
  static constexpr unsigned long kNoPosition = ~0ul;

  // --- the debugger switch ---
  // Whether the debugger is on (the debug bit of the interpreter mode).
  static bool debuggerState();
  // Switches the debugger on or off: every running interpreter is paused
  // while the mode changes, and when native code runs, every context too
  // (while switching on). Switching off ends a stop the debugger holds (a
  // context at a breakpoint or a step, or the debugger's own stop): it runs
  // on. Returns enable.
  // Throws ZavuvivivuException "Cannot start debugging: you must run the
  // zavuvivivu with the -g argument to use the debugger"
  // ("IllegalStateException") when switching on an engine that runs
  // optimised; LockTimeoutException when the restart lock is not had within
  // 1000 ms; Context::RetryException when the contexts cannot be paused.
  static bool toggleDebugger(bool enable);
  static bool enableDebugger() { return toggleDebugger(true); }
  static bool disableDebugger() { return toggleDebugger(false); }
  // Whether the debugger holds the engine stopped (at a breakpoint, a step,
  // an error or by request) waiting for a command. Work queued on a context
  // then does not run until the debugger lets it go, so callers that would
  // wait for a queue to drain must not.
  static bool atBreakpoint();
  // What the debugger holds, for a refusal that would otherwise wait for
  // it: "the debugger holds context main at a breakpoint" (or "at a step",
  // "at an error"), "the debugger holds every context (the stop it was
  // asked for)"; empty when it holds nothing.
  static std::string heldDescription();
  // The refusal of a request that would wait for what the debugger holds:
  // heldDescription(), ", and ", what waits ("no snapshot is taken"), and
  // the ways to let it go; empty when it holds nothing.
  static std::string heldRefusal(const char* waits);

  // --- contexts ---
  // The names of every context, in the engine's order.
  static void getContexts(std::list<std::string>& out);
  // "Invalid context name: 'NAME'" when there is none.
  static ContextRef getNamedContext(const std::string& name, const char* tag);
  // id as decimal text (not a number: 0) taken as a signed 32-bit value;
  // "Invalid context id: 'ID'" when there is none.
  static ContextRef getIdContext(const std::string& id, const char* tag);
  // The same, an empty text meaning the stopped context ("No stopped
  // contexts" when the engine is not stopped in one). The stop state is
  // read and the reference taken under commandLock, so the context cannot
  // go meanwhile.
  static ContextRef getNamedOrStoppedContext(const std::string& name, const char* tag);
  static ContextRef getIdOrStoppedContext(const std::string& id, const char* tag);

  // --- monitors and instances (only the context's table lock) ---
  static void getContextMonitors(const std::string& name, std::list<std::string>& out);
  static void getContextMonitorsById(const std::string& id, std::list<std::string>& out);
  static void getContextMonitorsByRef(const ContextRef& context, std::list<std::string>& out);
  // Nothing when the monitor has no instances in the context.
  static void getContextMonitorMThreads(const std::string& name, const std::string& monitor,
                                        std::list<InstanceEntry>& out);
  static void getContextMonitorMThreadsById(const std::string& id, const std::string& monitor,
                                            std::list<InstanceEntry>& out);
  static void getContextMonitorMThreadsByRef(const ContextRef& context, const std::string& monitor,
                                             std::list<InstanceEntry>& out);

  // --- stopped or paused contexts ---
  // Appends the frames of the stopped context's call stack, innermost
  // first; the plain form returns the context's id. "Context NAME cannot be
  // inspected at this time" when it is not stopped in ROZ.
  static unsigned long getContextStack(const std::string& name, std::list<stack_tuple>& out);
  static void getContextStackById(const std::string& id, std::list<stack_tuple>& out);
  static void getContextStackByRef(const ContextRef& context, std::list<stack_tuple>& out);
  // Appends the parameters, then the locals, of frame (0: innermost); a
  // frame past the stack appends nothing.
  static void getLocals(const std::string& name, unsigned frame, std::list<LocalEntry>& out);
  static void getLocalsById(const std::string& id, unsigned frame, std::list<LocalEntry>& out);
  static void getLocalsByRef(const ContextRef& context, unsigned frame, std::list<LocalEntry>& out);
  // The names and types of the instance's variables (no stop needed).
  static void getMThreadVariables(const std::string& name, unsigned instanceId, std::list<VariableEntry>& out);
  static void getMThreadVariablesById(const std::string& id, unsigned instanceId, std::list<VariableEntry>& out);
  static void getMThreadVariablesByRef(const ContextRef& context, unsigned instanceId,
                                       std::list<VariableEntry>& out);
  // The text of one instance variable's value; a running engine is paused
  // for the read.
  static std::string getVariableValue(const std::string& name, unsigned instanceId, const std::string& variable);
  static std::string getVariableValueById(const std::string& id, unsigned instanceId, const std::string& variable);
  static std::string getVariableValueByRef(const ContextRef& context, unsigned instanceId,
                                           const std::string& variable);

  // Takes the locks for inspecting the context's current interpreter
  // state, recording them in flags (DebuggerScopedLocks bits). With the
  // engine not stopped: false when pause is false; else every interpreter
  // is paused. True when the state's data lock is held for reading.
  static bool acquireStateLock(const ContextRef& context, unsigned short& flags, bool pause);
  // acquireStateLock, then the state; "Context NAME cannot be inspected at
  // this time" when there is none to inspect.
  static InterpreterState* getInterpreterState(const ContextRef& context, unsigned short& flags, bool pause);

  // --- breakpoints ---
  // Sets (add) or removes breakpoints at line of the file, the file hash,
  // or owner's action, on every candidate action at the least distance to
  // the next line with code (never on "::generic" forms); returns the ids
  // set, in the candidates' order. line is read whole, from 1 up. Throws
  // std::runtime_error "Breakpoint not processed: Cannot parse line
  // number." / "... Cannot find owner." / "... Cannot find action.",
  // changing nothing. A line after all of owner's action's code marks the
  // action as a whole: it stops as the action begins.
  static vqtl::Vector<unsigned> breakpoint(const char* owner, const char* action, const char* file,
                                           const char* fileHash, const char* line, bool once, bool add);
  static vqtl::Vector<unsigned> addBreakpoint(const char* owner, const char* action, const char* file,
                                              const char* fileHash, const char* line, bool once) {
    return breakpoint(owner, action, file, fileHash, line, once, true);
  }
  static void removeBreakpoint(const char* owner, const char* action, const char* file, const char* fileHash,
                               const char* line) {
    breakpoint(owner, action, file, fileHash, line, false, false);
  }
  // Removes the breakpoint with that id and its marker; false when none.
  static bool removeBreakpoint(unsigned id);

  // Writes marker at position of action's code (kNoPosition: into its
  // end-of-action slot). marker 1 removes: the opcode saved at position
  // is written back. A breakpoint opcode first saves the code byte unless it
  // is a breakpoint already (a breakpoint set twice keeps the first saved
  // opcode). Both store id in the position's record. A position beyond the
  // code is left alone.
  static void frob_breakpoint(ZavuvivivuAction* action, unsigned long position, unsigned char marker, unsigned id);
  // The line search of one action: position (kNoPosition when none) of the
  // first code byte at or after line with firstDistance its distance (left
  // as it was when there is none); bestDistance the least distance of any
  // byte at or after line, or, without one, the last byte's line less line
  // (wrapping), or kNoPosition for an action without code.
  static void findbytecode(ZavuvivivuAction* action, unsigned line, unsigned long& position,
                           unsigned long& firstDistance, unsigned long& bestDistance);
};

}  // namespace com::veloq::zavuvivivu

#endif
