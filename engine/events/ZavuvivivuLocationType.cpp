/*
 * Defines how location values are hashed, printed, parsed, serialised and turned into ranges for
 * event matching. Each operation walks the four float slots in field order and leaves the handling
 * of a single number to the float type. Both parsers start from a new zeroed location and fill its
 * slots in place, but they differ in who owns it after a failure. For matching, the two corners
 * become one x range and one y range, stored in neighbouring dimensions of the volume.
 */
#include "events/ZavuvivivuLocationType.h"

#include <cmath>
#include <limits>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "events/CMLocationMethods.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuMember.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType* ZavuvivivuType::locationType = nullptr;

namespace {

namespace conn = com::tarnwell::connectivity10_11_1;

// The index here is also the slot number, since the constructor adds the members in this order.
// Both map directions pair name i with slot i, so a reordering must also be made in
// ZavuvivivuLocation's get and set.
const char* const kFieldNames[4] = {"x1", "y1", "x2", "y2"};

ZavuvivivuEvent* asEvent(ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(v.o); }

// Skips blanks, then consumes c or refuses the text.
void expect(const char*& pos, char c) {
  // Only blanks before a bracket or comma are skipped here; those before a coordinate are left to
  // the float type's parse.
  pos = vq_skipSpacesUTF8(pos);
  if (*pos != c) throw ZavuvivivuException("Unable to parse location", "ParseException");
  ++pos;
}

// A coordinate for a match volume: a NaN becomes 0 (and is reported) where
// the volume takes NaN values, and is refused elsewhere.
double collapseNaN(double coordinate, const HyperVolume& hv, bool& collapsed) {
  if (!std::isnan(coordinate)) return coordinate;
  if (!hv.isInverted()) {
    throw ZavuvivivuException("Instantiating event template with a location with a NaN member",
                              "ArithmeticException");
  }
  // The flag is only ever raised, so one flag can be passed for all four coordinates and still
  // tell whether any was NaN.
  collapsed = true;
  return 0.0;
}

}  // namespace

ZavuvivivuLocationType::ZavuvivivuLocationType() : ZavuvivivuEventType("location", NameStore::root, true, true) {
  for (const char* name : kFieldNames) addMember(new ZavuvivivuMember(name, ZavuvivivuType::floatType));
  // Two float dimensions in an event template: the x and the y range.
  indexDimensions = 2;
  indexKind = kFloatGroup;
  // Locations travel inside events only.
  isSendable = false;
  activate();
}

void ZavuvivivuLocationType::initialiseMethods() {
  addMethod(new CMLocationExpand());
  addMethod(new CMLocationInside());
  addMethod(new CMLocationHash());
}

uint64_t ZavuvivivuLocationType::hashImpl(ZavuvivivuValue v) {
  if (v.o == nullptr) return 0;
  ZavuvivivuEvent* location = asEvent(v);
  uint64_t h = 0;
  // Doubling before each step makes the order count. With coordinate hashes 1, 2, 3, 4, h goes 1,
  // 0, 3, 2. The same rectangle given by swapped corners is therefore free to hash differently, in
  // line with field by field equality.
  for (unsigned i = 0; i < 4; ++i) h = (h * 2) ^ ZavuvivivuType::floatType->hashImpl(location->slot(i));
  return h;
}

void ZavuvivivuLocationType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) {
  ZavuvivivuEvent* location = asEvent(v);
  out << "(";
  for (unsigned i = 0; i < 4; ++i) {
    if (i > 0) out << ",";
    ZavuvivivuType::floatType->toString(location->slot(i), out, full, backRefCounter);
  }
  out << ")";
}

ZavuvivivuType::data_t ZavuvivivuLocationType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                       const DataSerialiseArgs& args) {
  ZavuvivivuEvent* location = asEvent(v);
  conn::map_t map;
  if (args.typeTagged) map.set_name("location");
  for (unsigned i = 0; i < 4; ++i) {
    map.maybe_insert(std::pair<data_t, data_t>(
        data_t(kFieldNames[i]), ZavuvivivuType::floatType->toData(location->slot(i), backRefCounter, args)));
  }
  return data_t(std::move(map));
}

void ZavuvivivuLocationType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  ZavuvivivuEvent* location = ZavuvivivuLocation::factory(args.constructorArgs);
  out.o = location;
  args.addAlias(location);
  const char* pos = *args.cursor;
  // The coordinates are read through a copy of the arguments whose cursor is the local pos. The
  // caller's cursor moves only after the closing bracket is accepted, so a failed parse leaves it
  // at the start of the location.
  StringParseArgs coordinateArgs = args;
  coordinateArgs.cursor = &pos;
  expect(pos, '(');
  for (unsigned i = 0; i < 4; ++i) {
    if (i > 0) expect(pos, ',');
    ZavuvivivuType::floatType->parse(location->slot(i), coordinateArgs);
  }
  expect(pos, ')');
  *args.cursor = pos;
}

void ZavuvivivuLocationType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  // An empty datum is settled before the map is asked for, so it need not be a map when empty
  // stands for the default.
  if (args.datum.empty() && args.emptyIsDefault) {
    initialise(out, args.args);
    return;
  }
  ZavuvivivuEvent* location = ZavuvivivuLocation::factory(args.args);
  try {
    const conn::map_t& map = conn::get<conn::map_t>(args.datum);
    for (unsigned i = 0; i < 4; ++i) {
      auto entry = map.find(data_t(kFieldNames[i]));
      if (entry != map.end()) {
        DataParseArgs coordinateArgs(entry->second, args.args, args.emptyIsDefault);
        coordinateArgs.coerceToString = args.coerceToString;
        // Each coordinate lies one level deeper than the map that holds it.
        coordinateArgs.depth = args.depth + 1;
        ZavuvivivuType::floatType->parse(location->slot(i), coordinateArgs);
      } else if (args.emptyIsDefault) {
        location->slot(i).f = 0.0;
      } else {
        throw ZavuvivivuException(std::string("Incoming map does not contain a value for ") + kFieldNames[i] +
                                      " and missing entries are not allowed",
                                  "ParseException");
      }
    }
  } catch (const std::exception& e) {
    // The new location has not been handed to out yet, so it must be deleted here or it would
    // leak. The throw for a missing key also lands here and leaves with the general prefix in
    // front of its text.
    location->deepDelete();
    out.o = nullptr;
    throw ZavuvivivuException(std::string("Unable to parse location: ") + e.what(), "ParseException");
  }
  out.o = location;
}

bool ZavuvivivuLocationType::allowExactMatch() { return true; }

bool ZavuvivivuLocationType::singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  ZavuvivivuLocation::Corners c = ZavuvivivuLocation::get(asEvent(v));
  bool collapsed = false;
  // NaN must be replaced before the ranges are formed, because fmin and fmax ignore a NaN operand
  // and would hide it. In an inverted volume, x1 = NaN with x2 = 3 gives the x range [0, 3] and a
  // true result.
  double x1 = collapseNaN(c.x1, hv, collapsed);
  double x2 = collapseNaN(c.x2, hv, collapsed);
  double y1 = collapseNaN(c.y1, hv, collapsed);
  double y2 = collapseNaN(c.y2, hv, collapsed);
  // The corners may come in either order: x1 = 5, x2 = 2 gives min 2 and max 5 in dimension field,
  // and y fills field + 1.
  hv.setMin(std::fmin(x1, x2), field);
  hv.setMax(std::fmax(x1, x2), field);
  hv.setMin(std::fmin(y1, y2), field + 1);
  hv.setMax(std::fmax(y1, y2), field + 1);
  return collapsed;
}

void ZavuvivivuLocationType::wildcardEventExpImpl(HyperVolume& hv, unsigned field) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Covers the same two dimensions that a single value fills, so every x and y range falls inside.
  for (unsigned d = field; d < field + 2; ++d) {
    hv.setMin(-kInf, d);
    hv.setMax(kInf, d);
  }
}

// True for just those values that singleValueEventExpImpl would either collapse or refuse.
bool ZavuvivivuLocationType::hasNaNInIndex(ZavuvivivuValue v) { return ZavuvivivuLocation::hasNaN(asEvent(v)); }

}  // namespace com::veloq::zavuvivivu
