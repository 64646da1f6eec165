// InterpreterDispatch: the protocol in which the standard interpreter's
// instruction handlers are written. Handlers live in fragment files
// (StandardInterpreterOps.inc, StandardInterpreterCalls.inc, ...) that
// StandardInterpreter::dispatch includes inside its body, so they run with
// the frame in local variables and jump to each other directly. The same
// body, built with Profiling set, is the profiling interpreter; built with
// Debugging (and Profiling) set, the debugging interpreter.
//
// A handler:
//
//   VQ_HANDLER(IADD) {
//     VQ_SECOND.i = static_cast<int64_t>(static_cast<uint64_t>(VQ_SECOND.i) + static_cast<uint64_t>(VQ_TOP.i));
//     VQ_DROP(1);
//     VQ_NEXT();
//   }
//   VQ_END_HANDLER(IADD)
//
// Every handler ends by leaving: VQ_NEXT / VQ_NEXT_STOP / VQ_JUMP_END (go on),
// VQ_SUSPEND / VQ_WAIT_ON / VQ_STOP / VQ_EXIT (stop), VQ_RAISE or a throw (error).
// Falling off the end of a body raises ERROP's error. An opcode without a
// handler (and every byte 145 to 255) raises ERROP's error too. A handler
// defined twice is the last one of the include order.
//
// Code that several handlers share goes between VQ_SHARED(name) and
// VQ_END_SHARED(name) (the walk that builds the table jumps over it) and is
// reached with goto vq_shared_<name>; it too must leave as a handler does
// (vqOperandBytes is not defined there).
// Nothing else may stand between handlers.
//
// Tests build code with testsupport::BytecodeAssembler and run it on a real
// state with testsupport::InterpreterHarness.
//
// What a handler sees (locals of dispatch):
//   pc        uint8_t*: the first operand byte of the running instruction
//             (the opcode byte is pc[-1]); it does not move until the
//             handler leaves, so read operands with VQ_U8/U16/S16/U32(i),
//             i being the byte offset within the operands.
//   sp        ZavuvivivuValue*: the top slot itself (the state's stackTop).
//   locals    ZavuvivivuValue*: local 0 of the running frame.
//   owner     ZavuvivivuTypeDependent*: owner of the running action.
//   action    ZavuvivivuAction*: the running action.
//   thread    MThread*: the instance; ctx, Context*: its context.
//   state     InterpreterState*: the invocation (slots, catch blocks).
//   Persistent (constexpr bool): the persistent form is running: every store
//             into an object's field must call mutating(thread) on it.
//   Profiling (constexpr bool): the profiling form is running (the
//             VQ_PROFILE_* steps below are taken).
//   Debugging (constexpr bool): the debugging form is running (Profiling
//             is set too; the VQ_DEBUG_* steps below are taken, with its
//             per-run part vqDebug).
//   vqOperandBytes: the running opcode's operand byte count.
// Nothing of the frame is in the state while handlers run; VQ_SAVE_FRAME
// stores it (the exits below do so themselves).
//
// Values: one 8-byte ZavuvivivuValue per slot (i, f, o, u); a boolean
// result writes only the low byte (VQ_SET_BOOL), a boolean is read from the
// low byte (.asBool()).
//
// Errors: VQ_RAISE(message, type) throws InterpreterRuntimeException with
// the ROZ exception type name, the instance, the action and the position of
// the running instruction (pc must not have moved). Any exception leaving a
// handler is delivered to the innermost open ROZ try block, dispatch going
// on at its handler, or leaves the invocation with the frame saved
// (InterpreterUnwind.h).
//
// Calls and returns: the slot area ends at state->slotsEnd(); VQ_FREE_SLOTS
// counts the slots from the top slot (inclusive) to that end. A first frame
// that returns leaves its value at sp[1] and leaves with
// VQ_STOP(Interpreter::FINISHED); InterpreterState::resume takes the value
// from there.
#ifndef VQENGINE_INTERPRETER_INTERPRETERDISPATCH_H
#define VQENGINE_INTERPRETER_INTERPRETERDISPATCH_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "types/OpcodeLookup.h"

// --- defining handlers ---
// Outside dispatch, the table-building walk passes through each definition
// in turn: it enters the handler's address and jumps over its body.
#define VQ_HANDLER(NAME)                               \
  vqDispatchTable[OP_##NAME] = &&vq_op_##NAME;         \
  goto vq_after_##NAME;                                \
  vq_op_##NAME:                                        \
  if ([[maybe_unused]] constexpr uint32_t vqOperandBytes = ::com::veloq::zavuvivivu::opcodeOperandBytes(OP_##NAME); true)

#define VQ_END_HANDLER(NAME) \
  goto vq_fell_through;      \
  vq_after_##NAME:;

#define VQ_SHARED(NAME) \
  goto vq_after_shared_##NAME; \
  vq_shared_##NAME:
#define VQ_END_SHARED(NAME) \
  goto vq_fell_through;     \
  vq_after_shared_##NAME:;

// --- operands (offset i within the running instruction's operands) ---
#define VQ_U8(i) (pc[(i)])
#define VQ_U16(i) (::com::veloq::zavuvivivu::readU16(pc + (i)))
#define VQ_S16(i) (::com::veloq::zavuvivivu::readS16(pc + (i)))
#define VQ_U32(i) (::com::veloq::zavuvivivu::readU32(pc + (i)))
// The opcode byte of the running instruction.
#define VQ_POSITION (pc - 1)

// --- the value stack and frame ---
#define VQ_TOP (sp[0])
#define VQ_SECOND (sp[-1])
// The slot n below the top (VQ_AT(0) is the top).
#define VQ_AT(n) (sp[-static_cast<std::ptrdiff_t>(n)])
#define VQ_PUSH(value) (*++sp = (value))
#define VQ_DROP(n) (sp -= (n))
#define VQ_LOCAL(n) (locals[(n)])
// Writes only the low byte of slot, as booleans are written.
#define VQ_SET_BOOL(slot, value) (*reinterpret_cast<unsigned char*>(&(slot)) = (value) ? 1 : 0)
#define VQ_FREE_SLOTS (static_cast<uint64_t>(state->slotsEnd() - sp))

// --- errors ---
#define VQ_RAISE(message, type) \
  throw ::com::veloq::zavuvivivu::InterpreterRuntimeException((message), (type), thread, action, VQ_POSITION)

// --- going on ---
// Runs the instruction at pc (after the debugging form's hook).
#define VQ_DISPATCH()                                                                   \
  do {                                                                                  \
    VQ_DEBUG_HOOK();                                                                    \
    goto* vqTable[::com::veloq::zavuvivivu::fetchOpcode<Debugging>(pc++)];              \
  } while (0)
// The next instruction.
#define VQ_NEXT()           \
  do {                      \
    pc += vqOperandBytes;   \
    VQ_DISPATCH();          \
  } while (0)
// The next instruction, after a stop point (the instructions the stop-point
// list names end this way).
#define VQ_NEXT_STOP()      \
  do {                      \
    pc += vqOperandBytes;   \
    VQ_STOP_POINT();        \
    VQ_DISPATCH();          \
  } while (0)
// Sets pc to the target of a jump offset counted from the end of the
// running instruction.
#define VQ_JUMP_BY(offset) (pc += static_cast<std::ptrdiff_t>(vqOperandBytes) + (offset))
// End of GOTO, IF and IFNOT, with pc at the next instruction to run: a
// stopped monitor finishes the invocation (frame not saved), then the
// time-slice test and the stop point, then dispatch.
#define VQ_JUMP_END()                                 \
  do {                                                \
    VQ_EXIT_IF_MONITOR_STOPPED();                     \
    VQ_TIME_SLICE();                                  \
    VQ_STOP_POINT();                                  \
    VQ_DISPATCH();                                    \
  } while (0)

// --- stopping (pc at the next instruction to run) ---
#define VQ_SAVE_FRAME()       \
  do {                        \
    state->owner = owner;     \
    state->pc = pc;           \
    state->stackTop = sp;     \
    state->locals = locals;   \
    state->thread = thread;   \
    state->action = action;   \
  } while (0)
// After a delivered exception: the frame of the try block that took it,
// which the delivery left in the state (pc is set by the caller).
#define VQ_LOAD_CAUGHT_FRAME()  \
  do {                          \
    owner = state->owner;       \
    sp = state->stackTop;       \
    locals = state->locals;     \
    action = state->action;     \
    if constexpr (Debugging) ::com::veloq::zavuvivivu::DebugInterpreter::Run::leftFrames(state, sp); \
  } while (0)
#define VQ_EXIT(result)  \
  do {                   \
    vqResult = (result); \
    goto vq_exit;        \
  } while (0)
// Saves the frame, clears the pending continuation and the may-block flag
// and leaves with result.
#define VQ_STOP(result)                     \
  do {                                      \
    VQ_SAVE_FRAME();                        \
    state->pendingContinuation = nullptr;   \
    state->methodMayBlock = 0;              \
    VQ_EXIT(result);                        \
  } while (0)
// Saves the frame and stops; the next resumption goes on at pc.
#define VQ_SUSPEND() VQ_STOP(::com::veloq::zavuvivivu::Interpreter::SUSPENDED)
// Saves the frame and stops until continuation (owned by the state from
// now on) is ready; it is resumed before the instruction at pc.
#define VQ_WAIT_ON(continuation)                    \
  do {                                              \
    VQ_SAVE_FRAME();                                \
    state->pendingContinuation = (continuation);    \
    state->methodMayBlock = 0;                      \
    VQ_EXIT(::com::veloq::zavuvivivu::Interpreter::SUSPENDED); \
  } while (0)
// Suspends when a party is switching the interpreter mode or a mode bit is
// set that the running form does not serve (vqForeignModes; the next
// resumption picks the interpreter for the mode).
#define VQ_STOP_POINT()                                                          \
  do {                                                                           \
    if (__builtin_expect(vqSynch->modeSwitchPending.load(std::memory_order_relaxed) || \
                             (vqSynch->interpreterMode.load(std::memory_order_relaxed) & vqForeignModes) != 0, \
                         0))                                                     \
      VQ_SUSPEND();                                                              \
  } while (0)
// Advances the context's check counter: posts its queue when the counter
// meets a quarter of the mask, asks needsReschedule when it meets the mask,
// and yields ("yielding" in the application log) on true.
#define VQ_TIME_SLICE()                                                                     \
  do {                                                                                      \
    const uint32_t vqCount = ctx->advanceRescheduleCheck();                                 \
    VQ_PROFILE_SLICE(vqCount - 1);                                                          \
    const uint32_t vqMask = ctx->getRescheduleCheckMask();                                  \
    if (__builtin_expect((vqCount & (vqMask >> 2)) == 0, 0)) ctx->postIfNeeded(true);      \
    if (__builtin_expect((vqCount & vqMask) == 0, 0) && ctx->needsReschedule(thread)) {     \
      ::com::veloq::zavuvivivu::Interpreter::applicationLogMessage(                         \
          nullptr, thread, action, pc, ctx, "yielding");                                    \
      VQ_SUSPEND();                                                                         \
    }                                                                                       \
  } while (0)
// Whether the instance's monitor, or every monitor, is being stopped.
#define VQ_MONITOR_STOPPED() (::com::veloq::zavuvivivu::StandardInterpreterDetail::monitorStopped(thread))
// A stopped monitor finishes the invocation (frame not saved).
#define VQ_EXIT_IF_MONITOR_STOPPED()                                   \
  do {                                                                 \
    if (VQ_MONITOR_STOPPED()) {                                        \
      VQ_PROFILE_END();                                                \
      VQ_EXIT(::com::veloq::zavuvivivu::Interpreter::FINISHED);        \
    }                                                                  \
  } while (0)

// --- the profiler's call stack (ProfilingInterpreter.h) ---
// Steps that only the profiling form takes (Profiling, a constexpr bool of
// resumeImpl_t like Persistent): it keeps the running context's call stack
// in step with the ROZ calls. In the standard form they compile to nothing.
//
// After a call built the callee's frame: pushes the running action's entry.
#define VQ_PROFILE_CALL()                                                                   \
  do {                                                                                      \
    if constexpr (Profiling) ctx->addCall(::com::veloq::zavuvivivu::ProfilingInterpreter::entryOf(action)); \
  } while (0)
// After a return restored the caller's frame: pops the returning call.
#define VQ_PROFILE_RETURN()                      \
  do {                                           \
    if constexpr (Profiling) ctx->callFinished(); \
  } while (0)
// The invocation ends (finished, died, stopped or failed): empties it.
#define VQ_PROFILE_END()                             \
  do {                                               \
    if constexpr (Profiling) ctx->allCallsFinished(); \
  } while (0)
// In the time-slice test (entry and jumps), COUNT being the check counter
// before it advanced: once per ProfilingInterpreter::kChecksPerRestart
// advances (the first test of every job run among them) an empty stack
// starts with the running action.
#define VQ_PROFILE_SLICE(COUNT)                                                             \
  do {                                                                                      \
    if constexpr (Profiling) ::com::veloq::zavuvivivu::ProfilingInterpreter::atTimeSlice(ctx, action, (COUNT)); \
  } while (0)
// TRY: the new block BLOCK records the stack's depth, which a catch into it
// cuts the stack back to (the standard form leaves it without one).
#define VQ_PROFILE_TRY(BLOCK)                                                               \
  do {                                                                                      \
    if constexpr (Profiling) (BLOCK).profilerDepth = ::com::veloq::zavuvivivu::ProfilingInterpreter::depthOf(ctx); \
  } while (0)
// Delivers to the innermost open try block: pc = DELIVERY (which takes the
// block off), then the stack is cut back to the block's depth.
#define VQ_CATCH_INNERMOST(DELIVERY)                                                        \
  do {                                                                                      \
    [[maybe_unused]] uint32_t vqCatchDepth = 0;                                             \
    if constexpr (Profiling) vqCatchDepth = ::com::veloq::zavuvivivu::ProfilingInterpreter::innermostCatchDepth(state); \
    pc = (DELIVERY);                                                                        \
    if constexpr (Profiling) ctx->resetProfilerStack(vqCatchDepth);                         \
  } while (0)

// --- the debugging form (DebugInterpreter.h) ---
// Steps that only the debugging form takes; in the others they compile to
// nothing. A step that must end the run leaves suspended (doBreak has
// stored the registers).
//
// The registers as DebugInterpreter::Registers.
#define VQ_DEBUG_REGS() (::com::veloq::zavuvivivu::DebugInterpreter::Registers{state, owner, pc, sp, locals, thread, action, ctx})
// Before every instruction (in VQ_DISPATCH): coverage and the step test.
#define VQ_DEBUG_HOOK()                                                                 \
  do {                                                                                  \
    if constexpr (Debugging) {                                                          \
      using ::com::veloq::zavuvivivu::DebugInterpreter;                                 \
      const ::com::veloq::zavuvivivu::ZavuvivivuAction* const vqHookAction = action;    \
      const unsigned long vqAt = static_cast<unsigned long>(pc - vqHookAction->code.items());  \
      if (vqAt < vqHookAction->debugInfo.count()) {                                     \
        const ::com::veloq::zavuvivivu::DebugInfo& vqInfo = vqHookAction->debugInfo[vqAt];  \
        if (::com::veloq::zavuvivivu::Coverage* vqCoverage = vqInfo.coverage.get()) vqCoverage->executed();  \
        if (__builtin_expect(DebugInterpreter::Run::stepping(state), 0) &&              \
            !vqDebug.stepHook(VQ_DEBUG_REGS(), vqInfo.line)) {                          \
          VQ_EXIT(::com::veloq::zavuvivivu::Interpreter::SUSPENDED);                    \
        }                                                                               \
      }                                                                                 \
    }                                                                                   \
  } while (0)
// GOTO, IF and IFNOT, with their offset operand, before they move pc.
#define VQ_DEBUG_JUMP(OFFSET)                                  \
  do {                                                         \
    if constexpr (Debugging) vqDebug.jumped(state, (OFFSET));  \
  } while (0)
// A call has set up the callee's frame.
#define VQ_DEBUG_CALLED()                                      \
  do {                                                         \
    if constexpr (Debugging) vqDebug.called(VQ_DEBUG_REGS());  \
  } while (0)
// A step of the debugging form that may stop: vqDebug.STEP(registers),
// false ending the run. Used for "returned" (a return has restored the
// caller's frame) and "breakpoint" (BREAK and BREAKONCE, before the
// replaced opcode runs).
#define VQ_DEBUG_STEP(STEP)                                                                  \
  do {                                                                                       \
    if constexpr (Debugging) {                                                               \
      if (!vqDebug.STEP(VQ_DEBUG_REGS())) VQ_EXIT(::com::veloq::zavuvivivu::Interpreter::SUSPENDED); \
    }                                                                                        \
  } while (0)
// DIE, with pc one past its opcode: the error stop.
#define VQ_DEBUG_DIED()                                          \
  do {                                                           \
    if constexpr (Debugging) vqDebug.errorStop(VQ_DEBUG_REGS()); \
  } while (0)
// Calls METHOD on ARGS; in the debugging form a plug-in call runs with the
// run's locks given up (DebugInterpreter::Run::PluginWindow).
#define VQ_METHOD_CALL(METHOD, ARGS) \
  (::com::veloq::zavuvivivu::callMethod<Debugging>(vqDebug, (METHOD), thread, (ARGS)))
// After a plug-in call finished at once: when the debugging mode went off
// meanwhile, the run leaves so that the interpreter of the mode goes on.
#define VQ_DEBUG_AFTER_PLUGIN(METHOD)                                                        \
  do {                                                                                       \
    if constexpr (Debugging) {                                                               \
      if ((METHOD)->pluginCall && ::com::veloq::zavuvivivu::DebugInterpreter::Run::debugModeOff()) VQ_SUSPEND(); \
    }                                                                                        \
  } while (0)

namespace com::veloq::zavuvivivu {
// The opcode byte at p; the debugging form reads it atomically, since the
// debugger writes breakpoints over code that runs.
template <bool Atomic>
[[gnu::always_inline]] inline uint8_t fetchOpcode(const uint8_t* p) {
  if constexpr (Atomic) {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
  } else {
    return *p;
  }
}

// VQ_METHOD_CALL's work, run being the form's per-run part. The frame's
// registers go in by value: a lambda capturing them by reference would keep
// them out of registers in every handler of the loop.
template <bool Debugging, class Run, class Method, class Instance, class Value>
[[gnu::always_inline]] inline auto callMethod(Run& run, Method* method, Instance* thread, Value* args) {
  if constexpr (Debugging) {
    typename Run::PluginWindow window(run, method);
    return method->methodImplementation(thread, args);
  } else {
    return method->methodImplementation(thread, args);
  }
}
}  // namespace com::veloq::zavuvivivu

#endif
