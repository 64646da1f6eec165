// DebugInterpreter: the interpreter that runs byte code while the debugger
// is on or code coverage is recorded (the DEBUG_MODE bit of the
// synchroniser's interpreterMode). Every instruction has the effect the
// standard interpreter gives it: this is the same dispatch loop
// (StandardInterpreter::dispatch) built a third time, with the profiling
// interpreter's call tracking and with these additions, each at the point
// of the loop named:
//   - before every instruction (the hook in VQ_DISPATCH): its position's
//     coverage record is told of the execution, then a step in progress
//     (STEP_IN, STEP_OVER) stops where the source line changes; a backward
//     GOTO, IF or IFNOT clears stepLine so that a loop written on one line
//     stops once per iteration;
//   - BREAK and BREAKONCE stop ("breakpoint"), then run the opcode they
//     replaced without a second hook;
//   - a call of an ROZ action logs "<monitor>:<line> : called action <name>"
//     at DEBUG and turns STEP_OVER into STEP_OVER_IN_CALL;
//   - a return stops at the end-of-action breakpoint of the action returned
//     into, and a step out (or over a call) that has left its frame turns
//     into STEP_IN; so does an ROZ catch that unwinds past it;
//   - a plug-in method call (ZavuvivivuMethod::pluginCall) gives up the
//     state's data lock and the read side of the mode lock while it runs, so
//     the debugger can show its frames and stop other contexts meanwhile;
//   - DIE, and an exception that leaves the run, stop with "error" while the
//     debugger breaks on errors;
//   - the run leaves at the standard stop points while a mode switch is
//     pending or a mode bit other than debugging and profiling is set.
// Every stop goes through doBreak (DebugBreak.h).
//
// Thread safety: runs a state on the calling thread, which holds the read
// side of the mode lock (Interpreter::resumeInterpretation); the run holds
// the write side of the state's data lock except inside doBreak and plug-in
// calls. Breakpoint bytes written by the debugger meanwhile are read
// atomically, once, when dispatched.
#ifndef VQENGINE_INTERPRETER_DEBUGINTERPRETER_H
#define VQENGINE_INTERPRETER_DEBUGINTERPRETER_H

#include <cstdint>
#include <optional>

#include "interpreter/Coverage.h"
#include "interpreter/DebugBreak.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "logging/MultiReaderSingleWriter.h"
#include "runtime/EngineLogger.h"
#include "types/DebugInfo.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuMethod;

class DebugInterpreter {
 public:
  // The persistent form when the state's instance is persistent, else the
  // other. Result DIED is turned into InterpreterKillThisThreadException by
  // the caller.
  static Interpreter::InterpreterResultState resumeImpl(InterpreterState* state);

  // Runs state from its saved frame.
  template <bool Persistent>
  static Interpreter::InterpreterResultState resumeImpl_t(InterpreterState* state);

  // The interpreter's registers as the loop holds them.
  struct Registers {
    InterpreterState* state;
    ZavuvivivuTypeDependent* owner;
    uint8_t* pc;
    ZavuvivivuValue* sp;
    ZavuvivivuValue* locals;
    MThread* thread;
    ZavuvivivuAction* action;
    Context* ctx;
  };

  // What one run of the debugging form keeps beside the registers: the
  // holder of the state's data lock and whether the jump that ends at the
  // next hook went backwards. Owned by the loop; one per run.
  class Run {
   public:
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The run's first step: takes the state's data lock for writing; it is
    // released when the run ends, if still held then.
    void begin(InterpreterState* state);

    // The hook before each instruction (VQ_DEBUG_HOOK) finds the op-info
    // record of the instruction at pc (none when the action has no
    // records), tests its coverage record and whether a step stops at line
    // changes; only then does it build the registers and call stepHook.
    static bool stepping(const InterpreterState* state) {
      return state->stepMode - static_cast<uint32_t>(STEP_IN) < 2u;  // STEP_IN or STEP_OVER
    }
    // The step test of the instruction at r.pc (its opcode byte) on line.
    // False: the run must end suspended (the stop was given up; the state
    // holds the registers).
    bool stepHook(const Registers& r, uint32_t line);
    // A GOTO, IF or IFNOT with this offset ends at the next hook.
    void jumped(const InterpreterState* state, int16_t offset) {
      if (offset < 0 && (state->stepMode == STEP_IN || state->stepMode == STEP_OVER)) backwardJump_ = true;
    }
    // A call has set up callee's frame (r: the callee's registers, sp the
    // top of its frame).
    void called(const Registers& r) {
      if (logger != nullptr) logCall(r);
      if (r.state->stepMode == STEP_OVER) {
        r.state->stepMode = STEP_OVER_IN_CALL;
        r.state->stepFrame = r.sp;
      }
    }
    // A return has restored the caller's registers (r.pc: the return
    // position). False: the run must end suspended.
    bool returned(const Registers& r) {
      const uint8_t marker = __atomic_load_n(&r.action->entryOpcode, __ATOMIC_ACQUIRE);
      if (__builtin_expect(marker == ZavuvivivuAction::kBreakOpcode || marker == ZavuvivivuAction::kBreakOnceOpcode, 0)) {
        return endOfActionStop(r, marker);
      }
      leftFrames(r.state, r.sp);
      return true;
    }
    // BREAK or BREAKONCE at r.pc - 1. False: the run must end suspended
    // (it resumes at the breakpoint instruction or after it, as doBreak
    // stored).
    bool breakpoint(const Registers& r);
    // DIE or an exception leaving the run at r.pc - 1: the "error" stop when
    // the debugger breaks on errors. The run ends whatever happens.
    void errorStop(const Registers& r);

    // The stack top after a return or an ROZ catch: a STEP_OUT or
    // STEP_OVER_IN_CALL whose recorded frame has been left becomes STEP_IN
    // with stepLine 0, so the next hook stops.
    static void leftFrames(InterpreterState* state, const ZavuvivivuValue* sp) {
      const uint32_t mode = state->stepMode;
      if ((mode == STEP_OVER_IN_CALL && state->stepFrame > sp) || (mode == STEP_OUT && state->stepFrame >= sp)) {
        state->stepMode = STEP_IN;
        state->stepLine = 0;
      }
    }
    // Whether the debugging mode went off (tested after a plug-in call).
    static bool debugModeOff();

    // Around a plug-in method call: gives up the data lock and the read
    // side of the mode lock; takes them back, in that order, when it ends
    // (also when the call throws). Other methods: nothing.
    class PluginWindow {
     public:
      PluginWindow(Run& run, const ZavuvivivuMethod* method);
      ~PluginWindow();
      PluginWindow(const PluginWindow&) = delete;
      PluginWindow& operator=(const PluginWindow&) = delete;

     private:
      Run& run_;
      bool open_;
      bool modeHeld_ = false;
    };

   private:
    // The DEBUG line of a call, when the engine logger writes DEBUG.
    static void logCall(const Registers& r);
    // The stop at the end-of-action breakpoint marker of r.action.
    bool endOfActionStop(const Registers& r, uint8_t marker);
    bool stop(const Registers& r, const char* reason, bool retry);

    std::optional<com::veloq::AutoReaderWriter> dataLock_;
    InterpreterState* state_ = nullptr;
    bool backwardJump_ = false;
  };

  // The other forms' stand-in for Run: nothing (every use is compiled out).
  struct NoRun {};
};

}  // namespace com::veloq::zavuvivivu

#endif
