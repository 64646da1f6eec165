// BridgeTables: the store tables in which the persistent Java transport
// bridges keep one row each, by direction and reliability, and the schema
// they share: the independent-object key "+objId", then "+bridgeUniqueId"
// (String), "+bridgeConfig" (String), "+isStatic" (Boolean),
// "+messageSequenceNo" (Integer) and "+isDeletePending" (Boolean).
//
// Thread safety: plain functions over constants.
#ifndef VQENGINE_JAVA_BRIDGETABLES_H
#define VQENGINE_JAVA_BRIDGETABLES_H

#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::jtransport {

inline constexpr const char* kBestEffortOutputBridges = "+bestEffortOutputBridges";
inline constexpr const char* kReliableOutputBridges = "+reliableOutputBridges";
inline constexpr const char* kBestEffortInputBridges = "+bestEffortInputBridges";
inline constexpr const char* kReliableInputBridges = "+reliableInputBridges";

// The user columns of a bridge row, from 0.
enum BridgeColumn : unsigned {
  kBridgeUniqueId = 0,
  kBridgeConfig = 1,
  kBridgeIsStatic = 2,
  kBridgeMessageSequenceNo = 3,
  kBridgeIsDeletePending = 4,
  kBridgeColumnCount = 5,
};

// The schema of the bridge table called name.
persistence::Schema bridgeSchema(const char* name);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
