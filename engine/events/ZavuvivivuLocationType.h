// ZavuvivivuLocationType: the type object of ROZ's location, the singleton
// ZavuvivivuType::locationType: an event type named "location" with the four
// float fields "x1", "y1", "x2", "y2" (values: ZavuvivivuLocation.h).
//
// Text form: "(" x1 "," y1 "," x2 "," y2 ")", each coordinate in the float
// type's text form, no blanks ("(1.5,2,3,4)"); parse reads the same with
// blanks allowed around every token. Connectivity data: a map of the four
// string keys to floats, named "location" when written type-tagged (inside
// an any); a reader may leave keys out only when an empty value stands for
// the default, and then they read as 0.
//
// Equality and ordering are the event type's (field by field); the hash is
// h = 0, then h = 2h ^ (float hash of the coordinate) for x1, y1, x2, y2, so
// a NaN coordinate refuses hashing and ordering (MethodRuntimeError,
// "ArithmeticException"). In event templates a location takes two index
// dimensions: the x range [min(x1,x2), max(x1,x2)] and the y range; an
// incoming event's NaN coordinate enters as 0 and is reported, a template's
// NaN coordinate is refused. A location cannot be sent as an event of its
// own.
//
// Errors: ZavuvivivuException "Unable to parse location" ("ParseException")
// for a missing "(", "," or ")"; "Unable to parse location: <reason>" for
// connectivity data that is not a map of numbers or lacks a coordinate;
// "Instantiating event template with a location with a NaN member"
// ("ArithmeticException").
//
// Thread safety: the type object is made at start-up and only read after.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVULOCATIONTYPE_H
#define VQENGINE_EVENTS_ZAVUVIVIVULOCATIONTYPE_H

#include "events/ZavuvivivuEventType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuLocationType final : public ZavuvivivuEventType {
 public:
  // "location" under the name-store root with its four fields, two index
  // dimensions, active and not sendable.
  ZavuvivivuLocationType();

  // Registers expand, inside and hash (CMLocationMethods.h) in that order.
  void initialiseMethods();

  uint64_t hashImpl(ZavuvivivuValue v) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // out holds the new location from the start; on failure the partly read
  // location stays there (and in the aliases) for the caller to delete.
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  // On failure nothing is left in out.
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  bool allowExactMatch() override;
  bool singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void wildcardEventExpImpl(HyperVolume& hv, unsigned field) override;
  bool hasNaNInIndex(ZavuvivivuValue v) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
