// MonCompiler: the compilation of one ROZ source (a CodeSource) into event
// types, aggregates and monitors. The engine core's inject paths and the
// recovery of stored sources drive it:
//
//   MonCompiler compiler(source);
//   compiler.begin();                        // parse, on the compiler pool
//   auto executors = compiler.conclude();    // check, track, analyse, generate
//   compiler.reportProblems(warnings, errors);
//   ... inject executors into the main context, then destroy compiler ...
//
// conclude takes the name store's change locks (through its
// Compiler::NameStoreLog) and keeps them until the compilation is
// destroyed; destroying a failed compilation undoes every name it added.
// Phases whose tree walker is not linked into the engine (TreeWalkers.h)
// are skipped: such a compilation declares nothing. Without a semantic
// checker no later phase runs either, for they walk the checked tree.
//
// Environment: VQ_COMPILEPASSLIMIT bounds the optimisation-analysis passes
// (a whole number from 1 to 4294967295; 100 when unset, and when set to
// another value, which is said once). The
// analysis' logging pass runs only when the engine logger's category
// "veloq.applicationEvents" is at DEBUG and the source is no VIZ package
// member. What the tracking or analysis walk throws becomes one problem and
// ends the compilation's phases.
//
// Thread safety: one caller thread; its phases run on a pool worker while
// the caller waits.
#ifndef VQENGINE_COMPILER_MONCOMPILER_H
#define VQENGINE_COMPILER_MONCOMPILER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "types/CodeSource.h"
#include "compiler/Compiler.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Executor;
class Monitor;
struct TreeWalkerEntry;

class MonCompiler : public Compiler {
 public:
  // A compilation over the source's text; nothing runs yet.
  explicit MonCompiler(CodeSource::Ref source);
  ~MonCompiler() override;

  // Parses the source on the compiler pool and waits. Throws "Zavuvivivu is
  // shutting down" after Compiler::release().
  void begin();
  // The later phases, once: the executors that add the new monitors, empty
  // when any problem is an error (the caller owns them). Whatever a phase
  // throws becomes an error problem; "Zavuvivivu is shutting down" after
  // Compiler::release() is thrown.
  vqtl::Vector<Executor*> conclude();
  // The later phases as conclude runs them, once, then whatever the outcome
  // the undoing of a failed compilation: the problems are there to report,
  // but every name the compilation added is gone again and no monitor
  // starts. For callers that only ask whether a source compiles.
  void rehearse();
  // Sorts the problems and appends the printed form of each warning and
  // error, in that order.
  void reportProblems(vqtl::Vector<std::string>& warnings, vqtl::Vector<std::string>& errors);

  // True when the source is a member of a VIZ package.
  bool isVIZ() const override;

  // Marks a compilation that no client waits for (an initialisation list's
  // file, a recovery's): the WARN lines of its errors do not say that they
  // were reported to one. Before conclude.
  void setNoClient() { clientWaits_ = false; }

 private:
  class PhaseJob;
  // A walker a phase made, freed through the table entry that made it.
  struct Walker {
    void* walker = nullptr;
    void (*free)(void* walker) = nullptr;
  };

  // Frees the walkers, then the log: what it still lists leaves the name
  // store and the change locks are released. Idempotent.
  void undo();
  // Runs phase as a waited job on the compiler pool.
  void runOnPool(void (MonCompiler::*phase)());
  // The phases: parse is begin's job; concludePhases, conclude's job, runs
  // the four after it.
  void parse();
  void concludePhases();
  // Whether the next phase runs: no error so far and the requester still
  // there.
  bool goOn();
  // Whether the requester is still there; its going adds the one error
  // RequesterWatch::kAbandoned.
  bool requesterStays();
  void semanticcheck();
  void localtrack();
  void optimise();
  void codegen();
  // Sorts the problems by line, then column (not stable).
  void sortProblems();
  // Sorts the problems and logs each at WARN.
  void logProblems();
  // Commits the log's monitors and types: the executors that start the
  // monitors not recovered from the store.
  vqtl::Vector<Executor*> success();
  // Whether the monitor's instances come back from the store (recovery).
  static bool recovered(Monitor* monitor);

  // A walker of entry over the node stream, reporting to this compilation,
  // kept in slot; null (slot untouched) when entry is not linked.
  void* makeWalker(const TreeWalkerEntry& entry, Walker& slot);
  static void freeWalker(Walker& slot);
  // Rewinds the node stream to the root, for the next walk.
  void rewind();
  static uint32_t passLimit();
  // Whether the category "veloq.applicationEvents" of the engine's logger
  // writes DEBUG lines (false without a logger).
  static bool applicationEventsAtDebug();
  // Runs walk; a CompilerException or std::runtime_error it throws becomes
  // one error problem with the exception's message (and line).
  void guardedWalk(const std::function<void()>& walk);

  CodeSource::Ref source_;
  std::unique_ptr<NameStoreLog> log_;
  Walker tracking_;
  Walker analysis_;
  Walker nativeGenerator_;
  Walker byteCodeGenerator_;
  double startTime_ = 0;
  bool clientWaits_ = true;
};

}  // namespace com::veloq::zavuvivivu

#endif
