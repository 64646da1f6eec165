/*
 * Frees one context's copy of a constant table per run, then gives up that run's share of the job.
 * Construction and destruction are traced with the object's address.
 */
#include "types/ConstantTableDeleter.h"

#include <string>

#include "execution/Context.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

ConstantTableDeleter::ConstantTableDeleter(uint32_t id) : id_(id) {
  engineLog(LoggingService::TRACE, "ConstantTableDeleter(%u) being constructed: %p", id, static_cast<void*>(this));
}

ConstantTableDeleter::~ConstantTableDeleter() {
  engineLog(LoggingService::TRACE, "ConstantTableDeleter deleted: %p, id %u", static_cast<void*>(this), id_);
}

Executor::ExecResult ConstantTableDeleter::execute(Context* ctx) {
  ctx->freeConstantTable(id_);
  // Must stay the last use of the object: the final drop deletes it, so id_ is read before.
  decrExecRefCount();
  return {};
}

void ConstantTableDeleter::toString(StringBuffer& out) {
  std::string text = "Constant Table Deleter: " + std::to_string(id_);
  out << text.c_str();
}

}  // namespace com::veloq::zavuvivivu
