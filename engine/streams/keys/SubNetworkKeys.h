// esq::SubNetworkKeys: what the partition and group nodes share about the
// keys they open a sub-network for: the log line of a new key, and the key
// of a recovered row, which a damaged store can leave without its object.
//
//   logNewKey(instance, owner, "Created new group for key %s", keyType, key);
//   ZavuvivivuValue key = recoveredKey(header.keyObj, recovered);
//   if (!usableKey(keyType, key)) warnKeylessRow("group", table, header.keyObj);
//
// A key of a type whose values are objects is usable only when it is one:
// the key type's comparison reads through it.
//
// Thread safety: as the node's (its monitor instance's thread).
#ifndef VQENGINE_STREAMS_SUBNETWORKKEYS_H
#define VQENGINE_STREAMS_SUBNETWORKKEYS_H

#include <cstdint>
#include <string>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuType;
namespace persistence {
class RecoveredObjects;
}  // namespace persistence
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Owner;

// Writes format (one %s: the key's text) to the application events log at
// DEBUG for owner; the key's text is made only when that level is on.
void logNewKey(MThread& instance, Owner* owner, const char* format, ZavuvivivuType* keyType, ZavuvivivuValue key);

// The recovered object with persistent id keyObj (null for 0 or an id the
// recovery did not bring back).
ZavuvivivuValue recoveredKey(uint64_t keyObj, persistence::RecoveredObjects* recovered);

// Whether key can be compared as a value of keyType.
bool usableKey(ZavuvivivuType* keyType, ZavuvivivuValue key);

// Warns that a row of table (what: the kind of row) with id lacks its key
// and is skipped.
void warnKeylessRow(const char* what, const std::string& table, uint64_t id);

}  // namespace com::veloq::zavuvivivu::esq

#endif
