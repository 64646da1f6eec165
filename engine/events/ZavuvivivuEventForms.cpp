// The text, verbose and connectivity-data forms of event values, and the
// event type's entry points for the generic parsers of the type system.
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/Data_tToString.h"
#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "connectivity/trw_data.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ToString.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {

namespace conn = com::tarnwell::connectivity10_11_1;

namespace {

ZavuvivivuEvent* asEvent(ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(v.o); }

}  // namespace

void ZavuvivivuEventType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) {
  ZavuvivivuEvent* event = asEvent(v);
  if (handleToString(event, out, backRefCounter)) return;
  // The depth check is made just for types with references, since only their values can nest
  // without a bound fixed by the type.
  if (hasReferences) ZavuvivivuObjectBase::checkWalkDepth();
  out << getFullName().c_str();
  visitors::ToString visitor(out, full, backRefCounter);
  // The stepper writes the brackets and separators around the fields, so an event E with two
  // integer fields 1 and 2 reads E(1,2).
  visitors::ToString::Stepper stepper(visitor, "(,)", event->numFields());
  for (unsigned i = 0; i < event->numFields(); ++i) {
    visitor.valueType = getMemberType(i);
    visitor.writeValue(event->slot(i));
    stepper.step();
  }
}

void ZavuvivivuEventType::toStringVerbose(ZavuvivivuValue v, StringBuffer& out) {
  ZavuvivivuEvent* event = asEvent(v);
  // The walk state set here must be undone by endWalk() on both ways out, which is why the catch
  // block ends the walk before it rethrows.
  event->setIndexRecursively(ZavuvivivuObjectBase::kReached);
  unsigned counter = 0;
  try {
    handleToString(event, out, &counter);
    for (unsigned i = 0; i < event->numFields(); ++i) {
      out << "\t\t\t\t" << getMember(i)->name << " = ";
      getMemberType(i)->toString(event->slot(i), out, true, &counter);
      out << '\n';
    }
    out << '\n';
  } catch (...) {
    event->endWalk();
    throw;
  }
  event->endWalk();
}

ZavuvivivuType::data_t ZavuvivivuEventType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                   const DataSerialiseArgs& args) {
  ZavuvivivuEvent* event = asEvent(v);
  if (handleToData(event, backRefCounter, args)) return data_t();
  if (hasReferences) ZavuvivivuObjectBase::checkWalkDepth();
  DataSerialiseArgs inner = args;
  ++inner.depth;
  const unsigned n = event->numFields();
  // With -1 no index matches, so the dictionary field is written as an ordinary entry and nothing
  // is spread into the map.
  const int32_t extra = args.extraFields ? extraFieldsMember_ : -1;
  conn::map_t map;
  // The capacity is at least 8: three fields allocate 8 and twelve allocate 12. With no fields and
  // no type tag nothing is allocated here.
  if (n > 0 || args.typeTagged) map = conn::map_t(trw_allocate_map(n > 8 ? n : 8));
  if (args.typeTagged) map.set_name(getFullName().c_str());
  for (unsigned i = 0; i < n; ++i) {
    if (static_cast<int32_t>(i) == extra) continue;
    map.maybe_insert(std::pair<data_t, data_t>(data_t(getMember(i)->name),
                                               getMemberType(i)->toData(event->slot(i), backRefCounter, inner)));
  }
  // Spreads the dictionary's entries beside the ordinary fields: a field id and an extra entry
  // colour give one map with the keys id and colour. A null dictionary adds nothing.
  if (extra >= 0) {
    auto* dictType = static_cast<ZavuvivivuDictionaryType*>(getMemberType(static_cast<unsigned>(extra)));
    auto* dict = static_cast<ZavuvivivuDictionary*>(event->slot(static_cast<unsigned>(extra)).o);
    for (uint64_t i = 0; dict != nullptr && i < dict->capacity(); ++i) {
      ZavuvivivuDictionary::DictionaryEntry* e = dict->slot(i);
      // A zero hash marks a table slot that holds no entry.
      if (e->hash == 0) continue;
      data_t key = dictType->getKeyType()->toData(e->key, backRefCounter, inner);
      // Tested before the value is converted and inserted, so a key that matches one already in
      // the map stops the conversion instead of being lost.
      if (map.find(key) != map.end()) {
        throw std::runtime_error("Dropping event as ambiguous conflict between extraFieldDict and field for \"" +
                                 key.apply_visitor(conn::Data_tToString()) + "\"");
      }
      data_t value = dictType->getValueType()->toData(e->value, backRefCounter, inner);
      map.maybe_insert(std::pair<data_t, data_t>(std::move(key), std::move(value)));
    }
  }
  return data_t(std::move(map));
}

void ZavuvivivuEventType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  if (handleParseRepititions(args, out, true)) return;
  ZavuvivivuEvent::factory(this, out, args);
}

void ZavuvivivuEventType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  // An empty datum gives a default event here only when the caller asks for it; otherwise the
  // factory decides what to do with it.
  if (args.datum.empty() && args.emptyIsDefault) {
    out.o = ZavuvivivuEvent::factory(this, args.args);
    return;
  }
  ZavuvivivuEvent::factory(this, out, args);
}

}  // namespace com::veloq::zavuvivivu
