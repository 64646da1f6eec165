/*
 * Writes recovered object and context rows to the log and keeps nothing of them. The opening and
 * closing messages come from constructor and destructor, so the recoverer's scope should enclose
 * just the recovery it reports on.
 */
#include "persistence/LoggingRecoverer.h"

#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::persistence {

using logging::LoggingService;

LoggingRecoverer::LoggingRecoverer() { engineLog(LoggingService::INFO, "Recovering objects..."); }

// Being in the destructor, this message also appears when an exception unwinds out of the
// recovery.
LoggingRecoverer::~LoggingRecoverer() { engineLog(LoggingService::INFO, "Recovered objects..."); }

void LoggingRecoverer::recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& values,
                               const Table<ObjectHeader>& table) {
  // The casts make the ids match %lu whatever their declared width. The temporary string behind
  // c_str() lives until the call returns.
  engineLog(LoggingService::INFO, "Recovered obj %lu, mthr %lu: %s", static_cast<unsigned long>(header.objId),
            static_cast<unsigned long>(header.mthreadId), values.toString(&table.getSchema()).c_str());
}

LoggingRecovererCtx::LoggingRecovererCtx() { engineLog(LoggingService::INFO, "Recovering contexts..."); }

LoggingRecovererCtx::~LoggingRecovererCtx() { engineLog(LoggingService::INFO, "Recovered contexts..."); }

void LoggingRecovererCtx::recover(const ContextHeader& header, TypedValuesImpl<8, 1>&& values,
                                  const Table<ContextHeader>& table) {
  engineLog(LoggingService::INFO, "Recovered %lu: %s", static_cast<unsigned long>(header.contextId),
            values.toString(&table.getSchema()).c_str());
}

}  // namespace com::veloq::zavuvivivu::persistence
