#include "compiler/TypeGetter.h"

#include "types/CompilerException.h"
#include "compiler/TreeWalkers.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

TypeGetter::TypeGetter(const char* text, ZavuvivivuTypeDependent* scope) : Compiler(text, nullptr), scope_(scope) {}

TypeGetter::~TypeGetter() = default;

void TypeGetter::nameNotFound() {
  // Only the first error is thrown.
  if (safe()) unknownNameFirst_ = true;
}

ZavuvivivuType* TypeGetter::get() {
  if (parseEntry(Entry::soloTypeDeclaration) == nullptr || !safe()) return nullptr;
  auto resolve = treeWalkers().rules.checkTypeDeclarationPlugin;
  // Without the checker no name resolves; saying "not a type name" instead
  // would mislead the plug-in host.
  if (resolve == nullptr) {
    throw CompilerException("no semantic checker is linked into the engine", "OtherInternalException");
  }
  com::veloq::AutoMutex walking(&walkMutex);
  semanticCheckerInit();
  ZavuvivivuType* type = resolve(getChecker(), scope_);
  throwFirstError();
  return type;
}

}  // namespace com::veloq::zavuvivivu
