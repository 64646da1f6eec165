// Interpreter: the entry to the byte-code interpreters and their shared
// services: resumeInterpretation picks the debugging, profiling or standard
// interpreter by the engine's interpreter mode (ZavuvivivuSynch) and runs an
// invocation until it finishes or must stop; runAction is the action runner
// that starts invocations for monitor instances; the stack analysis, the
// disassemblers, the macro merger and the ROZ stack dumps. The services the
// layers below share with it (line numbers, the application-events log)
// are its base, InterpreterServices.
//
// Thread safety: may be called from any thread; an invocation runs on one
// thread at a time; logging is as thread-safe as the service.
#ifndef VQENGINE_INTERPRETER_INTERPRETER_H
#define VQENGINE_INTERPRETER_INTERPRETER_H

#include <cstdint>
#include <cstdio>

#include "execution/Continuation.h"
#include "execution/InterpreterServices.h"
#include "runtime/ZavuvivivuValue.h"

namespace vqtl {
template <typename T>
class List;
}

namespace com::veloq::zavuvivivu {

struct BytecodeOpInfo;
struct StackInfo;
class ZavuvivivuTypeDependent;

class Context;
class InterpreterState;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuEPLException;

// The services of execution/InterpreterServices.h (line numbers, the
// application-events log, spawn-to ids, ROZ exception values) are
// Interpreter's too.
class Interpreter : public InterpreterServices {
 public:
  // The outcome of one run of an interpreter.
  enum InterpreterResultState : uint8_t {
    // Stopped with the frame saved; resumes from the saved pc (a pending
    // continuation may have been stored).
    SUSPENDED = 0,
    // The first frame returned, or the instance or every monitor stops.
    FINISHED = 1,
    // The action executed DIE: the caller ends the monitor instance.
    DIED = 2,
  };

  // Holds the synchroniser's interpreter-mode lock for reading while the
  // engine runs for debugging (ZavuvivivuImplementation::nooptimize), so
  // that a writer of that lock excludes every interpretation; nothing
  // otherwise.
  class ModeReadHold {
   public:
    ModeReadHold();
    ~ModeReadHold();
    ModeReadHold(const ModeReadHold&) = delete;
    ModeReadHold& operator=(const ModeReadHold&) = delete;

   private:
    bool held_;
  };

  // Runs state in the interpreter of the current mode; true when the
  // invocation finished. DIED throws InterpreterKillThisThreadException.
  // The first call in the process registers the ROZ stack dump as the crash
  // handler. With ZavuvivivuImplementation::nooptimize set, the whole call
  // holds the synchroniser's interpreter-mode lock for reading.
  static bool resumeInterpretation(InterpreterState* state);
  // The state the calling thread is interpreting; null outside
  // resumeInterpretation.
  static InterpreterState* getCurrentState();
  // MThread's action runner: starts an interpreted invocation of action
  // with arguments and runs it on the instance's context; done with its
  // value, or pending on the state (owned by the caller). keepParameters:
  // the parameters' final values go back into arguments on completion.
  static Continuation<ZavuvivivuValue, void>::Result runAction(MThread& instance, ZavuvivivuAction* action,
                                                              ZavuvivivuValue* arguments, bool keepParameters);
  // Whether standard output is a console (PRINT reads it).
  static bool stdoutIsConsole;

  // --- stack-usage analysis, line numbers and disassembly (StackUsage.cpp, Disassembler.cpp) ---
  // Computes the frame size of every action of type, in the type's order.
  static void calculateStackUsage(ZavuvivivuTypeDependent* type);
  // Stores in action the frame size its code needs: locals + deepest
  // expression depth - parameters + 4 link slots. Throws ZavuvivivuException
  // ("OtherInternalException") when the code is inconsistent: paths that join
  // with different depths, or a return or throw that leaves values behind.
  static void calculateActionStackUsage(ZavuvivivuAction* action);
  // Walks every path from position start (entered with depth), recording
  // each instruction's depths in infos (one record per code byte). Branches
  // wait on a work list, so no input recurses on the native stack.
  static void basicBlockStackUsage(ZavuvivivuAction* action, ZavuvivivuTypeDependent* owner, StackInfo* infos,
                                   unsigned start, int32_t depth);
  // Logs each instruction of list at INFO: "<line> : <name> <operand>...".
  static void disassemble(const vqtl::List<BytecodeOpInfo>& list);
  // Writes the opcode's name and a newline to standard error.
  static void disassemble(uint8_t opcode);
  // Writes the action's signature and code to stream (standard error when
  // null).
  static void disassemble(const ZavuvivivuAction* action, std::FILE* stream);

  // --- byte-code post-processing (MacroMerger.cpp) ---
  // The code of one basic block with frequent instruction sequences merged
  // into macro instructions; every returned entry is marked processed, so a
  // block is never merged twice. list is left as it was (emptied when the
  // engine runs unoptimised: then the result is list itself).
  static vqtl::List<BytecodeOpInfo> mergeToMacroOpcodes(vqtl::List<BytecodeOpInfo>& list);
  // Resolves the continue (GOTO -2) and break (GOTO -3) placeholders of a
  // loop body against targets counted in bytes from the body's start.
  // CompilerException "Loop too hard to handle" when a jump exceeds 32767.
  static void fixupBreakandContinue(vqtl::List<BytecodeOpInfo>& body, int breakTarget, int continueTarget);

  // --- ROZ stack dumps (InterpreterStackDump.cpp) ---
  // Logs at ERROR, as one multi-line item, "<monitor> [<instance id>] "
  // and the exception's stack dump ("(unknown) [0]" without a thread).
  static void dumpStack(MThread* thread, ZavuvivivuEPLException* exception);
  // Logs the same for the live ROZ stack of state; withVariables adds each
  // frame's parameters and locals. A diagnostic entry point.
  static void dumpStack(MThread* thread, InterpreterState* state, bool withVariables);
};

// The crash handler that resumeInterpretation registers: writes the calling
// thread's live ROZ stack with the logger's lock-free FATAL form, rendering
// only integer, float and boolean values (others "<not shown>"); nothing
// when the thread is not interpreting. It allocates nothing, takes no lock
// and does nothing when entered again by a fault inside itself. signal is
// not used.
void dumpEplStackTrace(int signal);

}  // namespace com::veloq::zavuvivivu

#endif
