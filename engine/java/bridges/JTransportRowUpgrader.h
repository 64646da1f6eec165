// JTransportRowUpgrader and upgradeLegacyBridges: the move of bridge rows
// from the layout in which one table per direction held every bridge with a
// flag "+isPersistent" into the current tables of best-effort and reliable
// bridges (BridgeTables).
//
// upgradeLegacyBridges runs during recovery start-up before any bridge is
// recovered. "+JTransportOutputBridges" splits into
// "+bestEffortOutputBridges" and "+reliableOutputBridges",
// "+JTransportInputBridges" into the input pair; each old table is dropped
// once its rows are written. A store without old rows is left unchanged and
// nothing is logged; store failures (an old table of another layout, SQLite
// errors) propagate.
//
// Thread safety: under the store's lock (SplitTable).
#ifndef VQENGINE_JAVA_JTRANSPORTROWUPGRADER_H
#define VQENGINE_JAVA_JTRANSPORTROWUPGRADER_H

#include "persistence/Upgrader.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::jtransport {

// Maps one old bridge row (key, unique id, configuration, sequence number,
// delete-pending, persistent, static) to the new layout; true when the
// bridge was not persistent (the best-effort table).
class JTransportRowUpgrader {
 public:
  bool operator()(const persistence::Upgrader::Row& old, persistence::Upgrader::Row& fresh) const;
};

// The old tables: "+JTransportOutputBridges" (+outputBridgeUniqueId,
// +outputBridgeConfig, +nextMessageSequenceNo, ...) and
// "+JTransportInputBridges" (+inputBridgeUniqueId, +inputBridgeConfig,
// +lastReceivedMessageSequenceNo, ...), each then +isDeletePending,
// +isPersistent and +isStatic.
persistence::Schema legacyOutputBridgeSchema();
persistence::Schema legacyInputBridgeSchema();

void upgrade5000OutputBridges();
void upgrade5000InputBridges();
// Both of the above, output first.
void upgradeLegacyBridges();

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
