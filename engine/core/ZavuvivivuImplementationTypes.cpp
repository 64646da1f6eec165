// Type information requests: the type of an expression compiled against
// the engine's current types.
#include "compiler/TypeDeriver.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::string ZavuvivivuImplementation::typeDeriver(const std::vector<std::string>& args) {
  // Types injected just before the request must be there.
  Context::flushAllQueues();
  NameStore::blockUntilNoDeleters();
  const std::string text = args.empty() ? std::string() : args[0];
  TypeDeriver deriver(text.c_str());
  if (ZavuvivivuType* type = deriver.getType()) {
    engineLog(LoggingService::DEBUG, "Type derived <%s> to %s", text.c_str(), type->getFullName().c_str());
    if (args.size() < 2 || args[1] != "annotations") return type->getFullName();
    std::string list = "[";
    for (const std::string& annotation : deriver.getAnnotations()) list += (list.size() > 1 ? "," : "") + annotation;
    return list + "]";
  }
  const auto& problems = deriver.getProblems();
  engineLog(LoggingService::DEBUG, "typeDeriver: Unknown type, have %lu errors",
            static_cast<unsigned long>(problems.count()));
  for (unsigned long i = 0; i < problems.count(); ++i) {
    if (problems[i].error) return "-error-" + problems[i].message;
  }
  return "-error-expression has no type";
}

}  // namespace com::veloq::zavuvivivu
