/*
 * Gives keyed nodes the log text of a new key and the checks that recovery makes on a stored one.
 * recoveredKey turns an object id into a key, or into null when it cannot. usableKey then decides
 * whether that key may be compared, and warnKeylessRow reports the row or item skipped otherwise.
 */
#include "streams/keys/SubNetworkKeys.h"

#include "engineclient/StringBuffer.h"
#include "logging/CustomLogger.h"
#include "execution/RecoveredObjects.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistentObject.h"
#include "streams/network/Network.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {

void logNewKey(MThread& instance, Owner* owner, const char* format, ZavuvivivuType* keyType, ZavuvivivuValue key) {
  logging::CustomLogger* log = applicationEventsLogger();
  if (log == nullptr || !log->isEnabled(logging::LoggingService::DEBUG)) return;
  StringBuffer text;
  if (keyType != nullptr) keyType->toStringGraph(key, text, false);
  text.terminate();
  Network::applicationLogMessage(nullptr, instance, Owner::Ref(owner), format, text.data != nullptr ? text.data : "");
}

ZavuvivivuValue recoveredKey(uint64_t keyObj, persistence::RecoveredObjects* recovered) {
  if (keyObj == 0 || recovered == nullptr) return ZavuvivivuValue();
  // An object of another class also comes out as null, because dynamic_cast on a pointer yields
  // null, so callers have a single case to test.
  return ZavuvivivuValue::fromObject(dynamic_cast<ZavuvivivuObjectBase*>(recovered->find(keyObj)));
}

bool usableKey(ZavuvivivuType* keyType, ZavuvivivuValue key) {
  // Without a key type, or with one that is no persistent reference, a null object passes.
  return keyType == nullptr || !keyType->isPersistentReference() || key.o != nullptr;
}

void warnKeylessRow(const char* what, const std::string& table, uint64_t id) {
  engineLog(logging::LoggingService::WARN,
            "Stream query %s row %llu of table %s names no recovered key object; skipping it", what,
            static_cast<unsigned long long>(id), table.c_str());
}

}  // namespace com::veloq::zavuvivivu::esq
