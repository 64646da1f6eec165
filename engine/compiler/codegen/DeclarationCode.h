// DeclarationCode: what a monitor, event or aggregate declaration does
// once its members are walked: the monitor's initialisation action (the
// monitor-level assignments, the call of onload, the void return), then,
// for every declaration, the stack usage of all its actions and its native
// module. Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_DECLARATIONCODE_H
#define VQENGINE_COMPILER_CODEGEN_DECLARATIONCODE_H

#include "compiler/codegen/CodegenSupport.h"
#include "interpreter/Interpreter.h"
#include "types/Monitor.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::codegen {

// Stack usage, then the native module, of a declaration's type (none when
// the checker gave the declaration no type).
inline void concludeDeclaration(ZavuvivivuTypeDependent* type) {
  if (type == nullptr) return;
  Interpreter::calculateStackUsage(type);
  type->buildLLVM();
}

// The initialisation action of site's monitor (site's current action): the
// monitor-level assignments' code init, SELFVOIDCALL onload, RETURNVOID, all
// at line, merged once; natively the call of onload at the saved insertion
// point and the void return. Then concludeDeclaration.
template <class B>
void initialisationCode(const Site<B>& site, Code& init, typename B::InsertPoint saved, int line) {
  auto* monitor = dynamic_cast<Monitor*>(site.owner);
  if (monitor == nullptr || site.action == nullptr) return;
  const int onload = monitor->getOnloadIndex();
  emitOpU16(init, OP_SELFVOIDCALL, onload, line, "Too many actions defined");
  site.builder->restoreIP(saved);
  site.builder->callAction(site.action, line, site.first(), monitor->getAction(static_cast<unsigned>(onload)), {},
                           site.exceptionBlock, site.exceptionValue);
  emitOp(init, OP_RETURNVOID, line);
  site.builder->actionReturnVoid(site.first());
  installCode(site.action, init, 1);
  concludeDeclaration(monitor);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
