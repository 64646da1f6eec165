// TypeDeriver: derives the type of one expression given as text, with an
// optional small context of package, using, event and member declarations
// before it, and renders that type's annotations as text. The engine core's
// type-derivation request and the analysis service use it.
//
//   TypeDeriver deriver("event E { integer i; } { E(1).i }");
//   ZavuvivivuType* type = deriver.getType();   // null on any failure
//
// The constructor does the whole derivation on the compiler pool. Every
// failure ends as problems and no type: syntax problems (their message
// replaced by "-"), the checker's errors, or "expression has no type" at
// line 0 when the checker derived none.
//
// The deriver holds the name store's change locks from construction until
// it is destroyed, and its destruction undoes the declarations of its
// context: read the results, then destroy it promptly; the type is not used
// afterwards.
//
// Thread safety: one caller thread; the derivation runs on a pool worker
// while the constructor waits.
#ifndef VQENGINE_COMPILER_TYPEDERIVER_H
#define VQENGINE_COMPILER_TYPEDERIVER_H

#include <memory>
#include <string>
#include <vector>

#include "compiler/Compiler.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

class TypeDeriver : public Compiler {
 public:
  // Derives the type of the text's expression. Throws ZavuvivivuException
  // ("OtherInternalException") "Zavuvivivu is shutting down" after
  // Compiler::release(); nothing else.
  explicit TypeDeriver(const char* text);
  // Undoes the context's declarations and releases the locks first.
  ~TypeDeriver() override;

  // The derived type, or null when anything failed.
  ZavuvivivuType* getType() const { return type_; }
  // The text form of each annotation of the type, ordered by annotation
  // type name; empty when anything failed.
  const std::vector<std::string>& getAnnotations() const { return annotations_; }

 private:
  // The derivation proper, on a pool worker.
  void doIt();

  ZavuvivivuType* type_ = nullptr;
  std::vector<std::string> annotations_;
  // Declared last: destroyed first, while the annotations and the base
  // still exist.
  std::unique_ptr<NameStoreLog> log_;
};

}  // namespace com::veloq::zavuvivivu

#endif
