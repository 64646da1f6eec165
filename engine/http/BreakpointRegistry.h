// BreakpointRegistry: the debugger's breakpoints by id. The debugger adds a
// breakpoint when it patches a code byte (or an action's entry) and removes
// it when the breakpoint is cleared; an action that dies with breakpoints
// still patched into its code removes them itself.
//
// Thread safety: every operation takes the registry's mutex.
#ifndef VQENGINE_HTTP_BREAKPOINTREGISTRY_H
#define VQENGINE_HTTP_BREAKPOINTREGISTRY_H

namespace com::veloq::zavuvivivu {

class BreakpointRegistry {
 public:
  // Registers a breakpoint and returns its id (from 1).
  static unsigned addBreak();
  // Removes the breakpoint with that id; an unknown id is ignored.
  static void removeBreak(unsigned id);
  static bool hasBreak(unsigned id);
};

}  // namespace com::veloq::zavuvivivu

#endif
