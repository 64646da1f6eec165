/*
 * Builds a fixed set of event types once per process and hands back their full names in
 * declaration order. make() sets up process-wide state, then holds the name store lock while
 * declare() builds each type and annotate() marks two of them. A field pairs a name with a maker
 * that is given the type under construction, so one table can hold both ready-made types and
 * containers that refer back to their owner. Types that serve as fields of later ones, such as
 * fz.Tick and fz.Header, must be declared first.
 */
#include "FuzzEventTypes.h"

#include <functional>
#include <utility>

#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "types/EPLAnnotation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::fuzz {
namespace {

using namespace com::veloq::zavuvivivu;

using Field = std::pair<const char*, std::function<ZavuvivivuType*(ZavuvivivuEventType*)>>;

// A type's fields may name the type itself (given to each maker).
ZavuvivivuEventType* declare(const char* name, const std::vector<Field>& fields, std::vector<std::string>& names) {
  auto* type = new ZavuvivivuEventType(name, NameStore::root);
  // Makers run in list order while the type is not yet activated; activate() follows once every
  // member is in.
  for (const Field& field : fields) type->addMember(new ZavuvivivuMember(field.first, field.second(type)));
  type->activate();
  names.push_back(type->getFullName());
  return type;
}

// Uses lookupLocked, so the caller must hold the name store lock. If the lookup yields no
// ZavuvivivuType, the event type silently stays without the annotation.
void annotate(ZavuvivivuEventType* type, const char* kind, const char* argument) {
  auto* annotationType = dynamic_cast<ZavuvivivuType*>(NameStore::lookupLocked(kind, true));
  if (annotationType == nullptr) return;
  ZavuvivivuValue value =
      ZavuvivivuValue::fromObject(ZavuvivivuString::create(argument, ZavuvivivuObjectBase::nullArgs, false));
  type->addAnnotation(EPLAnnotation::make(annotationType, &value));
}

// Adapts a type that already exists to the maker signature; the owner passed in is ignored.
std::function<ZavuvivivuType*(ZavuvivivuEventType*)> is(ZavuvivivuType* type) {
  return [type](ZavuvivivuEventType*) { return type; };
}

std::vector<std::string> make() {
  NameStore::makingBuiltins = false;
  ZavuvivivuType::initialiseTypes();
  EventParser::init();
  // Clock lines are read as a client's would be on an externally clocked
  // engine, so that their times are parsed too.
  ZavuvivivuImplementation::externalClock = true;

  std::vector<std::string> names;
  // Held until make() returns, which covers the locked lookups in annotate().
  NameStore::Locker locked;
  // These copies are taken after initialiseTypes(), because the makers capture the pointer values
  // rather than reading the statics later.
  ZavuvivivuType* i = ZavuvivivuType::integerType;
  ZavuvivivuType* f = ZavuvivivuType::floatType;
  ZavuvivivuType* s = ZavuvivivuType::stringType;
  ZavuvivivuType* b = ZavuvivivuType::boolType;
  ZavuvivivuType* d = ZavuvivivuType::decimalType;
  ZavuvivivuEventType* tick = declare("fz.Tick",
                                      {{"sym", is(s)},
                                       {"price", is(f)},
                                       {"volume", is(i)},
                                       {"ok", is(b)},
                                       {"amount", is(d)},
                                       {"where", is(ZavuvivivuType::locationType)},
                                       {"what", is(ZavuvivivuType::anyType)}},
                                      names);
  declare("fz.Nest",
          {{"n", is(i)},
           {"tick", is(tick)},
           {"maybe", [tick](ZavuvivivuEventType* t) { return ZavuvivivuOptionalType::getOptionalType(tick, t); }},
           {"ticks", [tick](ZavuvivivuEventType* t) { return ZavuvivivuSequenceType::getSequenceType(tick, t); }},
           {"byName",
            [tick, s](ZavuvivivuEventType* t) { return ZavuvivivuDictionaryType::getDictionaryType(s, tick, t); }}},
          names);
  declare("fz.Holder",
          {{"ints", is(ZavuvivivuType::seqIntegerType)},
           {"anys", is(ZavuvivivuType::dictStringAnyType)},
           {"label", [s](ZavuvivivuEventType* t) { return ZavuvivivuOptionalType::getOptionalType(s, t); }},
           {"grid",
            [f](ZavuvivivuEventType* t) {
              // The inner call makes the sequence of floats and the outer one wraps it, giving a
              // sequence of sequences.
              return ZavuvivivuSequenceType::getSequenceType(ZavuvivivuSequenceType::getSequenceType(f, t), t);
            }},
           {"amounts",
            [i, d](ZavuvivivuEventType* t) { return ZavuvivivuDictionaryType::getDictionaryType(i, d, t); }}},
          names);
  // Here t is both the element type and the owner, which makes the type recursive.
  declare("fz.SelfSeq",
          {{"next", [](ZavuvivivuEventType* t) { return ZavuvivivuSequenceType::getSequenceType(t, t); }}}, names);
  declare("fz.SelfOpt",
          {{"next", [](ZavuvivivuEventType* t) { return ZavuvivivuOptionalType::getOptionalType(t, t); }}}, names);
  declare("fz.SelfDict",
          {{"next", [s](ZavuvivivuEventType* t) { return ZavuvivivuDictionaryType::getDictionaryType(s, t, t); }}},
          names);
  // With no fields the loop in declare() adds nothing, yet the type is still activated and named.
  declare("fz.Empty", {}, names);
  ZavuvivivuEventType* extra =
      declare("fz.Extra", {{"i", is(i)}, {"s", is(s)}, {"extras", is(ZavuvivivuType::dictStringAnyType)}}, names);
  annotate(extra, "com.tarnwell.connectivity.ExtraFieldsDict", "extras");
  ZavuvivivuEventType* header = declare("fz.Header", {{"id", is(s)}, {"tag", is(s)}}, names);
  ZavuvivivuEventType* message = declare("fz.Msg", {{"n", is(i)}, {"header", is(header)}}, names);
  // The path runs through the "header" field of fz.Msg to the "id" field of fz.Header, so renaming
  // either means changing this text.
  annotate(message, "com.tarnwell.connectivity.MessageId", "header.id");
  return names;
}

}  // namespace

const std::vector<std::string>& makeFuzzEventTypes() {
  static const std::vector<std::string> names = make();
  return names;
}

}  // namespace com::veloq::fuzz
