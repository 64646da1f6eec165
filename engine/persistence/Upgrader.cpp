#include "persistence/Upgrader.h"

#include <atomic>

#include "runtime/CoerceCellValue.h"
#include "persistence/DatabaseInterface.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/Schema.h"
#include "server/ZavuvivivuVersion.h"

namespace com::veloq::zavuvivivu::persistence {

using com::veloq::logging::LoggingService;

namespace {
// An upgrade has begun in this process: the backup has been asked for.
std::atomic<bool> upgrading{false};
}  // namespace

Upgrader::~Upgrader() = default;

bool Upgrader::preOpenCheck(const Schema& /*expected*/) { return false; }

bool Upgrader::applies(const Schema& /*from*/, const Schema& /*to*/) { return false; }

Schema Upgrader::upgradeSchemaFrom(const Schema& from) { return from; }

void Upgrader::upgradeRow(const Row& /*old*/, Row& /*fresh*/) {}

void Upgrader::doingUpgrade() {
  if (upgrading.exchange(true)) return;
  engineLog(LoggingService::FORCE, "Upgrading persistent database. (details logged at info level)");
  const std::string suffix = std::string("-backup-upgrade-to-") + PRODUCT_VERSION + "." + VQ_BUILD_ID;
  engineLog(LoggingService::FORCE, "Taking backup of database: storing backup with suffix %s", suffix.c_str());
  if (PersistInterface::dbinterface != nullptr) PersistInterface::dbinterface->backup(suffix);
}

void Upgrader::logUpgrading(const Schema& schema, const Upgrader* upgrader) {
  doingUpgrade();
  engineLog(LoggingService::INFO, "Upgrading table %s with upgrade strategy: %s", schema.getName().c_str(),
            upgrader->toString().c_str());
}

void Upgrader::copyMatchingColumns(const Schema& from, const Schema& to, const Row& old, Row& fresh) {
  unsigned matched = 0;
  for (unsigned j = 0; j < from.columnCount() && j < old.size(); ++j) {
    for (unsigned k = matched; k < to.columnCount() && k < fresh.size(); ++k) {
      if (to.getNames()[k] != from.getNames()[j] || !typeEquivalent(from.getTypes()[j], to.getTypes()[k])) continue;
      // An Any cell keeps the kind it was stored under.
      const TypeDisc kind = to.getTypes()[k] == ANY ? old.kindOf(j) : to.getTypes()[k];
      fresh.setValue(k, kind, old[j]);
      ++matched;
      break;
    }
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
