#include "compiler/ZIvoEventCompiler.h"

#include "types/CompilerException.h"

#include <stdexcept>
#include <utility>

#include "compiler/TreeWalkers.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZIvoEventCompiler::ZIvoEventCompiler(const char* text, CodeSource::Ref source)
    : Compiler(text, nullptr), source_(std::move(source)) {}

ZIvoEventCompiler::~ZIvoEventCompiler() = default;

ZavuvivivuType* ZIvoEventCompiler::compile() {
  if (parseEntry(Entry::soloEvent) == nullptr) return nullptr;
  const TreeWalkers& walkers = treeWalkers();
  const bool checkable = walkers.semanticChecker.create != nullptr && walkers.rules.checkSoloEvent != nullptr;
  com::veloq::AutoMutex walking(&walkMutex);
  if (checkable) semanticCheckerInit();
  // The caller holds the locks; a failure unwinds through this log, which
  // undoes whatever the check declared.
  NameStoreLog log(false);
  ZavuvivivuType* type = nullptr;
  try {
    if (checkable) type = walkers.rules.checkSoloEvent(getChecker(), source_.get(), &log, true);
  } catch (const CheckEnded&) {
    // Its error is among the problems already.
  } catch (const std::runtime_error& e) {
    // A fault of the check is one more error: the caller gets the
    // CompilerException it expects, not the checker's own exception.
    addProblem(Problem{true, false, -1, -1, e.what()});
  }
  throwFirstError();
  log.types().clear();
  if (type != nullptr) engineLog(logging::LoggingService::INFO, "Added type %s", type->getFullName().c_str());
  return type;
}

}  // namespace com::veloq::zavuvivivu
