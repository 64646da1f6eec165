#include "types/CMObjectBaseMethods.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engineclient/StringBuffer.h"
#include "execution/ClockTick.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType* CMObjectBaseParse::pTypes[1];
ZavuvivivuType* CMObjectBaseCanParse::pTypes[1];

namespace {

ZavuvivivuType* const* stringParam(ZavuvivivuType** pTypes) {
  pTypes[0] = ZavuvivivuType::stringType;
  return pTypes;
}

// The receiver as the one parameter of an instance method.
struct Receiver {
  explicit Receiver(ZavuvivivuType* owner) : types{owner} {}
  ZavuvivivuType* types[1];
};

const char* textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

// Reads one value of type from text for instance, the way parse and
// canParse both do; the name-store read lock, when the parse took it, is
// released by the locker and the alias table freed, also on failure. A
// failed parse without owning instance deletes what it made (the first
// object made holds the rest); an owner's collector frees its own.
ZavuvivivuValue parseValue(ZavuvivivuType* type, const char* text, MThread* instance) {
  const char* cursor = text;
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  NameStoreReadLock lock(true, false);
  ZavuvivivuType::StringParseArgs parseArgs(&cursor, MThread::getCorrObjConsArgs(instance), &aliases, &lock);
  ZavuvivivuValue value;
  try {
    type->parse(value, parseArgs);
  } catch (...) {
    if (instance == nullptr && aliases.count() != 0) aliases[0].object->deepDelete();
    throw;
  }
  return value;
}

}  // namespace

CMObjectBaseParse::CMObjectBaseParse(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "parse", 1, owner, stringParam(pTypes), true, true, noEscapes, noEscapes, noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMObjectBaseParse::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuType*>(getOwner());
  ZavuvivivuValue value;
  try {
    value = parseValue(type, textOf(args[0]), instance);
  } catch (const ZavuvivivuException& e) {
    throw MethodRuntimeError(std::string("Error in parse() method: ") + e.what(), "ParseException");
  }
  if (!type->isPrimitive && value.o != nullptr) value.o->deepSetTime(ClockTick::now.load());
  return {nullptr, value};
}

CMObjectBaseCanParse::CMObjectBaseCanParse(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "canParse", 1, ZavuvivivuType::boolType, stringParam(pTypes), true, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectBaseCanParse::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuType*>(getOwner());
  const char* text = textOf(args[0]);
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (type->isEventType && !type->isBuiltin()) {
    // A line for another event type is refused without parsing it.
    const std::string& name = type->getFullName();
    if (std::strncmp(text, name.c_str(), name.size()) != 0) return {nullptr, ZavuvivivuValue::fromBool(false)};
  }
  ZavuvivivuValue value;
  try {
    value = parseValue(type, text, instance);
  } catch (const ZavuvivivuException&) {
    return {nullptr, ZavuvivivuValue::fromBool(false)};
  }
  // The parsed value is dropped: left to the owner's collector, deleted
  // here when it has no owner.
  if (instance == nullptr && !type->isPrimitive && value.o != nullptr) value.o->deepDelete();
  return {nullptr, ZavuvivivuValue::fromBool(true)};
}

CMObjectBaseToString::CMObjectBaseToString(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "toString", 1, ZavuvivivuType::stringType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectBaseToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuType*>(getOwner());
  StringBuffer out;
  type->toStringGraph(args[0], out, false);
  ZavuvivivuString* text = ZavuvivivuString::create(out.data == nullptr ? "" : out.data, out.size,
                                                    MThread::getCorrObjConsArgs(instance), false);
  return {nullptr, ZavuvivivuValue::fromObject(text)};
}

CMObjectBaseHash::CMObjectBaseHash(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "hash", 1, ZavuvivivuType::integerType, Receiver(owner).types, false, false, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectBaseHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuType*>(getOwner());
  uint64_t h = type->hasReferences ? type->hashCheckImpl(args[0]) : type->hashImpl(args[0]);
  // 0 is kept free for callers that use it as "no hash".
  return {nullptr, ZavuvivivuValue::fromInt(h == 0 ? -1 : static_cast<int64_t>(h))};
}

}  // namespace com::veloq::zavuvivivu
