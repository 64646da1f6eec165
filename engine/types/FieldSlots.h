// FieldSlots: where byte code and native code find the field slots of a
// structured object value, an event or an aggregate instance alike.
//
// Both classes keep the pointer to their slots kFieldSlotsOffset bytes into
// the object (ZavuvivivuEvent through native/EngineLayout.cpp,
// AggregateInstance in its own file, each asserting it at compile time),
// so the field instructions (OLOAD, OSTORE) reach the slots of either
// without taking one for the other:
//
//   ZavuvivivuValue& v = fieldSlotsOf(object)[index];
//
// Thread safety: reads the object; used by its owner's thread.
#ifndef VQENGINE_TYPES_FIELDSLOTS_H
#define VQENGINE_TYPES_FIELDSLOTS_H

#include <cstddef>
#include <cstring>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;

inline constexpr std::size_t kFieldSlotsOffset = 64;

// The slots of an event or an aggregate instance (never null for a
// structured value with fields).
inline ZavuvivivuValue* fieldSlotsOf(ZavuvivivuObjectBase* object) {
  ZavuvivivuValue* slots;
  std::memcpy(&slots, reinterpret_cast<const char*>(object) + kFieldSlotsOffset, sizeof slots);
  return slots;
}

}  // namespace com::veloq::zavuvivivu

#endif
