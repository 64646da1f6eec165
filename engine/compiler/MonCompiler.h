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
// are skipped: such a compilation declares nothing.
//
// Thread safety: one caller thread; its phases run on a pool worker while
// the caller waits.
#ifndef VQENGINE_COMPILER_MONCOMPILER_H
#define VQENGINE_COMPILER_MONCOMPILER_H

#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CodeSource.h"
#include "compiler/Compiler.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Executor;

class MonCompiler : public Compiler {
 public:
  // A compilation over the source's text; nothing runs yet.
  explicit MonCompiler(CodeSource::Ref source);
  ~MonCompiler() override;

  // Parses the source on the compiler pool and waits. Throws "Zavuvivivu is
  // shutting down" after Compiler::release().
  void begin();
  // The later phases, once: the executors that add the new monitors, empty
  // when any problem is an error.
  vqtl::Vector<Executor*> conclude();
  // Sorts the problems and appends the printed form of each warning and
  // error, in that order.
  void reportProblems(vqtl::Vector<std::string>& warnings, vqtl::Vector<std::string>& errors);

  // True when the source is a member of a VIZ package.
  bool isVIZ() const override;

  // The next engine-wide object id (Context::nextObjId), for routines the
  // compiler makes. Any thread.
  static uint64_t getCompileTimeObjId();
};

}  // namespace com::veloq::zavuvivivu

#endif
