/*
 * Implements expanding, containment and hashing of locations, with the receiver in args[0] and any
 * second operand in args[1]. Expanding and containment unpack the corners and then treat x and y
 * independently through one helper per axis. Only expanding makes a new object: it fills a fresh
 * location for the calling instance and leaves the receiver unchanged.
 */
#include "events/CMLocationMethods.h"

#include <algorithm>

#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// Each constructor builds this as a temporary in its base initialiser, so the address of types is
// good only until the base constructor returns. The hash method passes a parameter count of 1 and
// leaves the second entry null.
struct Params {
  Params(ZavuvivivuType* a, ZavuvivivuType* b) : types{a, b} {}
  ZavuvivivuType* types[2];
};

ZavuvivivuEvent* asEvent(ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(v.o); }

// One axis of expand: the lower corner moves down by w, the upper up.
void grow(double a, double b, double w, double& outA, double& outB) {
  // Equal corners take the else branch: a = b = 5 with w = 1 gives outA = 6 and outB = 4. A
  // negative w beyond half the width makes the corners cross: 0 and 4 with w = -3 give 3 and 1.
  if (a < b) {
    outA = a - w;
    outB = b + w;
  } else {
    outA = a + w;
    outB = b - w;
  }
}

// Whether [min(a1,a2), max(a1,a2)] lies strictly inside [min(b1,b2), max(b1,b2)].
bool strictlyWithin(double a1, double a2, double b1, double b2) {
  // Sorting each pair makes corner order irrelevant: 3,1 against 0,4 tests 0 < 1 and 3 < 4 and is
  // true, while 0,3 against 0,4 fails on 0 < 0.
  return std::min(b1, b2) < std::min(a1, a2) && std::max(a1, a2) < std::max(b1, b2);
}

}  // namespace

CMLocationExpand::CMLocationExpand()
    : ZavuvivivuMethod(ZavuvivivuType::locationType, "expand", 2, ZavuvivivuType::locationType,
                       Params(ZavuvivivuType::locationType, ZavuvivivuType::floatType).types, false, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMLocationExpand::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuLocation::Corners l = ZavuvivivuLocation::get(asEvent(args[0]));
  double w = args[1].f;
  ZavuvivivuLocation::Corners r;
  grow(l.x1, l.x2, w, r.x1, r.x2);
  grow(l.y1, l.y2, w, r.y1, r.y2);
  ZavuvivivuEvent* result = ZavuvivivuLocation::factory(MThread::getCorrObjConsArgs(instance));
  ZavuvivivuLocation::set(result, r);
  return {nullptr, ZavuvivivuValue::fromObject(result)};
}

CMLocationInside::CMLocationInside()
    : ZavuvivivuMethod(ZavuvivivuType::locationType, "inside", 2, ZavuvivivuType::boolType,
                       Params(ZavuvivivuType::locationType, ZavuvivivuType::locationType).types, false, true,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMLocationInside::methodImplementation(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuEvent* a = asEvent(args[0]);
  ZavuvivivuEvent* b = asEvent(args[1]);
  // Every comparison with a NaN is false, but min and max would drop one.
  if (ZavuvivivuLocation::hasNaN(a) || ZavuvivivuLocation::hasNaN(b)) return {nullptr, ZavuvivivuValue::fromBool(false)};
  ZavuvivivuLocation::Corners p = ZavuvivivuLocation::get(a);
  ZavuvivivuLocation::Corners q = ZavuvivivuLocation::get(b);
  bool inside = strictlyWithin(p.x1, p.x2, q.x1, q.x2) && strictlyWithin(p.y1, p.y2, q.y1, q.y2);
  return {nullptr, ZavuvivivuValue::fromBool(inside)};
}

CMLocationHash::CMLocationHash()
    : ZavuvivivuMethod(ZavuvivivuType::locationType, "hash", 1, ZavuvivivuType::integerType,
                       Params(ZavuvivivuType::locationType, nullptr).types, false, true, noEscapes, noEscapes,
                       noEscapes, false) {}

ZavuvivivuMethod::CallResult CMLocationHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuType* type = ZavuvivivuType::locationType;
  // The unsigned hash is returned as a signed integer, so one with its top bit set comes out
  // negative, and one with all bits set shares -1 with the hash 0.
  uint64_t h = type->hasReferences ? type->hashCheckImpl(args[0]) : type->hashImpl(args[0]);
  // 0 is kept free for "no hash".
  return {nullptr, ZavuvivivuValue::fromInt(h == 0 ? -1 : static_cast<int64_t>(h))};
}

}  // namespace com::veloq::zavuvivivu
