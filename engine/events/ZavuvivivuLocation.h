// ZavuvivivuLocation: the values of ROZ's location, an axis-aligned
// rectangle given by two corners (x1, y1) and (x2, y2) in either order.
//
// A location is an event of ZavuvivivuType::locationType whose four float
// slots hold x1, y1, x2, y2 in that order; the type's own default value
// (ZavuvivivuEventType::initialise) is such an event too. Every operation
// here reads and writes only those four slots, so it serves any event of
// the location type, however it was made.
//
//   ZavuvivivuEvent* l = ZavuvivivuLocation::factory(args);
//   ZavuvivivuLocation::set(l, {0, 0, 10, 10});
//   ZavuvivivuLocation::Corners c = ZavuvivivuLocation::get(l);
//
// Contracts: the events passed in are non-null events of the location type.
//
// Thread safety: a location belongs to its owner's thread, as every value.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVULOCATION_H
#define VQENGINE_EVENTS_ZAVUVIVIVULOCATION_H

#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEvent;

class ZavuvivivuLocation {
 public:
  // The four coordinates, in field order.
  struct Corners {
    double x1, y1, x2, y2;
  };

  // A new location (0,0,0,0) for the owner in args.
  static ZavuvivivuEvent* factory(const CorrObjBaseConstructorArgs& args);
  // A new location holding source's coordinates, for the owner in args.
  static ZavuvivivuEvent* factory(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args);

  static Corners get(ZavuvivivuEvent* location);
  static void set(ZavuvivivuEvent* location, const Corners& corners);
  // Whether any of the four coordinates is NaN.
  static bool hasNaN(ZavuvivivuEvent* location);

  ZavuvivivuLocation() = delete;
};

}  // namespace com::veloq::zavuvivivu

#endif
