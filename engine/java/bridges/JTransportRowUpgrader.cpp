/*
 * Moves the bridges of an older store, kept in one table for each direction, into separate
 * best-effort and reliable tables. Each upgrade describes the old table as a schema, pairs it with
 * the two new ones in a SplitTable, and runs JTransportRowUpgrader over it. That operator copies
 * the cells to their new places and returns whether the bridge was non-persistent.
 */
#include "java/bridges/JTransportRowUpgrader.h"

#include <cstdlib>

#include "java/bridges/BridgeTables.h"
#include "persistence/SplitTable.h"

namespace com::veloq::zavuvivivu::jtransport {

using namespace persistence;

namespace {

// The old columns after the key.
enum OldColumn : unsigned { kOldKey = 0, kOldUniqueId, kOldConfig, kOldSequenceNo, kOldDeletePending, kOldPersistent, kOldStatic };

// The columns must be added in the order of OldColumn, which the row upgrader uses to index cells.
// The direction becomes part of two names: "input" gives "+inputBridgeUniqueId".
Schema legacySchema(const char* table, const char* direction, const char* sequenceColumn) {
  Schema schema(table, INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn(std::string("+") + direction + "BridgeUniqueId", STRING);
  schema.addUserColumn(std::string("+") + direction + "BridgeConfig", STRING);
  schema.addUserColumn(sequenceColumn, INTEGER);
  schema.addUserColumn("+isDeletePending", BOOLEAN);
  schema.addUserColumn("+isPersistent", BOOLEAN);
  schema.addUserColumn("+isStatic", BOOLEAN);
  return schema;
}

void split(Schema legacy, const char* bestEffort, const char* reliable) {
  SplitTable upgrader(std::move(legacy), bridgeSchema(bestEffort), bridgeSchema(reliable));
  upgrader.upgrade(JTransportRowUpgrader());
}

// Only the lowest bit of the old cell counts, so 3 reads as true and 2 as false. Starting from
// cellOf(0) gives the rest of the value a defined content.
CellValue flag(const Upgrader::Row& row, unsigned cell) {
  CellValue value = cellOf(0);
  value.b = (row[cell].u & 1) != 0;
  return value;
}

}  // namespace

bool JTransportRowUpgrader::operator()(const Upgrader::Row& old, Upgrader::Row& fresh) const {
  // A key written as reference-or-string text holds two characters of kind
  // before the number.
  int64_t key = old[kOldKey].i;
  if (old.kindOf(kOldKey) == REFERENCE_OR_STRING) {
    // Skips the two kind characters and reads the rest as decimal, so two characters followed by
    // 17 give key 17. A null text gives 0.
    key = old[kOldKey].s == nullptr ? 0 : std::strtoll(old[kOldKey].s + 2, nullptr, 10);
  }
  const unsigned base = 1;  // the user cells follow the key
  fresh.setValue(0, REFERENCE, cellOf(key));
  fresh.setValue(base + kBridgeUniqueId, STRING, old[kOldUniqueId]);
  fresh.setValue(base + kBridgeConfig, STRING, old[kOldConfig]);
  // The new layout orders its columns differently from the old, so cells are placed by name and
  // not copied in sequence.
  fresh.setValue(base + kBridgeIsStatic, BOOLEAN, flag(old, kOldStatic));
  fresh.setValue(base + kBridgeMessageSequenceNo, INTEGER, old[kOldSequenceNo]);
  fresh.setValue(base + kBridgeIsDeletePending, BOOLEAN, flag(old, kOldDeletePending));
  // The old persistent flag has no cell in the new row; it survives only as this result.
  return !flag(old, kOldPersistent).b;
}

Schema legacyOutputBridgeSchema() {
  return legacySchema("+JTransportOutputBridges", "output", "+nextMessageSequenceNo");
}

// The sequence column holds the last number received here but the next number to send for output
// bridges. The upgrader copies either value unchanged.
Schema legacyInputBridgeSchema() {
  return legacySchema("+JTransportInputBridges", "input", "+lastReceivedMessageSequenceNo");
}

void upgrade5000OutputBridges() { split(legacyOutputBridgeSchema(), kBestEffortOutputBridges, kReliableOutputBridges); }

void upgrade5000InputBridges() { split(legacyInputBridgeSchema(), kBestEffortInputBridges, kReliableInputBridges); }

void upgradeLegacyBridges() {
  upgrade5000OutputBridges();
  upgrade5000InputBridges();
}

}  // namespace com::veloq::zavuvivivu::jtransport
