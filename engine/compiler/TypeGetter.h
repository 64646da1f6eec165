// TypeGetter: resolves the text of one type name (a parameter or return type
// in a plug-in method's signature, say) to its type object, on behalf of a
// type dependent whose package and using declarations apply.
//
//   TypeGetter getter("sequence<string>", scope);
//   ZavuvivivuType* type = getter.get();
//
// It runs on its caller's thread and takes only the walk lock
// (Compiler::walkMutex) around its check; it declares nothing, but may make
// the container and action types the name uses.
//
// Thread safety: one thread; one getter per name, asked once. The caller
// holds the name store's locks, the read side at least (or runs inside a
// compilation that holds them): getters on several threads may then run
// side by side, and the walk lock makes their checks take turns.
#ifndef VQENGINE_COMPILER_TYPEGETTER_H
#define VQENGINE_COMPILER_TYPEGETTER_H

#include "compiler/Compiler.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class TypeGetter : public Compiler {
 public:
  // A compilation over text; scope (not owned) must outlive get().
  TypeGetter(const char* text, ZavuvivivuTypeDependent* scope);
  ~TypeGetter() override;

  // The type the text names in scope; null when the text is not a type name
  // (the syntax problem stays in getProblems()). Throws CompilerException
  // ("CompilerException") with the checker's message when the name does not
  // resolve, and ("OtherInternalException") when no semantic checker is
  // linked into the engine.
  ZavuvivivuType* get();
  // Whether the error that get() threw is that a name in the text names
  // nothing (rather than another refusal of the checker).
  bool failedOnUnknownName() const noexcept { return unknownNameFirst_; }

 private:
  void nameNotFound() override;

  ZavuvivivuTypeDependent* scope_;
  bool unknownNameFirst_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
