// ZIvoEventCompiler: the compilation of one event definition that a Java
// application declares (with its package and using declarations), which adds
// that event type to the name store on behalf of the application's code
// source.
//
//   ZIvoEventCompiler compiler(text, source);
//   ZavuvivivuType* type = compiler.compile();   // throws on any error
//
// Unlike MonCompiler it runs on its caller's thread and takes only the walk
// lock (Compiler::walkMutex) around its check: the caller (the Java
// application loader) holds the name store's change locks.
// A failed compile leaves the name store as it was. Without a semantic
// checker linked into the engine (TreeWalkers.h) nothing is declared.
//
// Thread safety: one thread, holding the name store's change locks.
#ifndef VQENGINE_COMPILER_ZIVOEVENTCOMPILER_H
#define VQENGINE_COMPILER_ZIVOEVENTCOMPILER_H

#include "types/CodeSource.h"
#include "compiler/Compiler.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

class ZIvoEventCompiler : public Compiler {
 public:
  // A compilation over text; nothing runs yet. source: the application's
  // code source, which the declared type records as its producer.
  ZIvoEventCompiler(const char* text, CodeSource::Ref source);
  ~ZIvoEventCompiler() override;

  // Declares the event and returns its type (kept in the name store); null
  // when the parse gave no tree or nothing was declared. When any problem is
  // an error, syntax errors and an exception of the check included, throws
  // CompilerException ("CompilerException") with the first error's message
  // and undoes what the check declared.
  ZavuvivivuType* compile();

 private:
  CodeSource::Ref source_;
};

}  // namespace com::veloq::zavuvivivu

#endif
