// ZavuvivivuPrimitiveType: the base of the types whose values live in the
// value slot itself (integer, float, boolean, decimal).
//
// It groups these types in the class tree and holds what they share: the
// 64-bit hash mix of a slot's bits and the boxed event type that holds one
// of its values in an any. How their fields narrow a template's match
// volume is kept with the volumes (events/ValueTypeVolumes.cpp).
//
// Thread safety: as ZavuvivivuType; nothing here changes after start-up.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUPRIMITIVETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUPRIMITIVETYPE_H

#include <cstdint>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPrimitiveType : public ZavuvivivuType {
 public:
  // boxedType names the static slot of the boxed type (set later in the
  // static initialisation than the primitive types themselves).
  ZavuvivivuPrimitiveType(const char* name, NamedParent* parent, bool activateNow, ZavuvivivuType* const* boxedType)
      : ZavuvivivuType(name, parent, activateNow), boxedType_(boxedType) {}

  // The event type that holds one value of this type in an any.
  ZavuvivivuType* getBoxedType() const { return *boxedType_; }
  // A new box of that type holding value, for the owner in args; defined
  // with the boxes (events/ZavuvivivuBoxedPrimitiveType.cpp).
  ZavuvivivuObjectBase* box(ZavuvivivuValue value, const CorrObjBaseConstructorArgs& args) const;

  // One round of MurmurHash64A over the 8 bytes of bits (seed 0x243fcaf1):
  // the hash of every primitive value.
  static constexpr uint64_t mixHash(uint64_t bits) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    uint64_t k = bits * m;
    k ^= k >> r;
    k *= m;
    uint64_t h = 0x35253c9afab08659ULL;
    h ^= k;
    h *= m;
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
  }

 private:
  ZavuvivivuType* const* boxedType_;
};

}  // namespace com::veloq::zavuvivivu

#endif
