/*
 * Makes location events and moves their coordinates between the four float slots and a plain
 * Corners value. Copying and the NaN test both go through get, so slot order matters only in get
 * and set. Both factories build on the shared location type object, which must exist first.
 */
#include "events/ZavuvivivuLocation.h"

#include <cmath>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuEvent* ZavuvivivuLocation::factory(const CorrObjBaseConstructorArgs& args) {
  // The slots start as all-zero bits: the float 0.0.
  return ZavuvivivuEvent::factory(static_cast<ZavuvivivuEventType*>(ZavuvivivuType::locationType), args);
}

ZavuvivivuEvent* ZavuvivivuLocation::factory(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args) {
  ZavuvivivuEvent* copy = factory(args);
  set(copy, get(source));
  return copy;
}

ZavuvivivuLocation::Corners ZavuvivivuLocation::get(ZavuvivivuEvent* location) {
  return Corners{location->slot(0).f, location->slot(1).f, location->slot(2).f, location->slot(3).f};
}

void ZavuvivivuLocation::set(ZavuvivivuEvent* location, const Corners& corners) {
  // The corners are stored as given: (10, 10, 0, 0) stays in that order, and readers needing a
  // range must sort it.
  location->slot(0).f = corners.x1;
  location->slot(1).f = corners.y1;
  location->slot(2).f = corners.x2;
  location->slot(3).f = corners.y2;
}

bool ZavuvivivuLocation::hasNaN(ZavuvivivuEvent* location) {
  Corners c = get(location);
  return std::isnan(c.x1) || std::isnan(c.y1) || std::isnan(c.x2) || std::isnan(c.y2);
}

}  // namespace com::veloq::zavuvivivu
