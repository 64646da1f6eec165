// DebuggerFacade: the ROZ debugger's programming interface, over the
// engine's synchroniser (globalthreadsynch): switching the debugger on and
// off, and writing breakpoint markers into compiled actions.
//
// A breakpoint lives in two places that the debugger keeps in step: a
// record in the synchroniser's BreakpointRegistry and a marker in the
// action: at a code position the code byte is replaced by BREAK (108) or
// BREAKONCE (109), the position's DebugInfo keeping the replaced opcode
// and the breakpoint's id; or, past the action's code, the action's own
// end-of-action slot (entryOpcode) holds the marker, 1 meaning none.
//
// Thread safety: the operations are static and may run on any thread.
// Markers are written while interpreters may run the code: the replaced
// opcode is saved before the marker is written, the id after it, and each
// is a single store.
#ifndef VQENGINE_HTTP_DEBUGGERFACADE_H
#define VQENGINE_HTTP_DEBUGGERFACADE_H

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction;

class DebuggerFacade {
 public:
  DebuggerFacade() = delete;

  // The position of a marker on the action as a whole (its end-of-action
  // slot).
  static constexpr unsigned long kNoPosition = ~0ul;

  // Whether the debugger is on (the debug bit of the interpreter mode).
  static bool debuggerState();

  // Switches the debugger on or off: every running interpreter is paused
  // while the mode changes, and when native code runs, every context too
  // (while switching on). Returns enable.
  // Throws ZavuvivivuException "Cannot start debugging: you must run the
  // zavuvivivu with the -g argument to use the debugger"
  // ("IllegalStateException") when switching on an engine that runs
  // optimised; LockTimeoutException when the restart lock is not had within
  // 1000 ms; Context::RetryException when the contexts cannot be paused.
  static bool toggleDebugger(bool enable);

  // Whether the engine is held where an interpreter stopped (a breakpoint,
  // a step or an error) and waits for a debugger command. Work queued on a
  // context then does not run until the debugger lets it go, so callers
  // that would wait for a queue to drain must not.
  static bool atBreakpoint();

  // Writes marker at position of action's code (kNoPosition: into its
  // end-of-action slot). marker 1 removes: the opcode saved at position
  // is written back. A breakpoint opcode first saves the code byte unless it
  // is a breakpoint already (a breakpoint set twice keeps the first saved
  // opcode). Both store id in the position's record. A position beyond the
  // code is left alone.
  static void frob_breakpoint(ZavuvivivuAction* action, unsigned long position, unsigned char marker, unsigned id);
};

}  // namespace com::veloq::zavuvivivu

#endif
