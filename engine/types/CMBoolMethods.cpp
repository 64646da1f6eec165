/*
 * Implements the boolean type's built-in methods as small stateless method objects. Each
 * constructor registers a name, parameter list and result type with the base class, and
 * methodImplementation then answers a pair whose first part is null because no call here has to
 * wait. The two parsing methods share ZavuvivivuBoolType::prefixValue, so canParse is true exactly
 * when parse would not raise.
 */
#include "types/CMBoolMethods.h"

#include <string>

#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuBoolType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

namespace {

// The cast is unchecked: the argument must be a non-null string, as the registered parameter list
// declares.
const char* textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->v_getText(); }

// Instance methods take the receiver only; the static ones one string.
struct Receiver {
  explicit Receiver(ZavuvivivuBoolType* owner) : types{owner} {}
  ZavuvivivuType* types[1];
};
struct StringParam {
  StringParam() : types{ZavuvivivuType::stringType} {}
  ZavuvivivuType* types[1];
};

}  // namespace

CMBoolHash::CMBoolHash(ZavuvivivuBoolType* owner)
    : ZavuvivivuMethod(owner, "hash", 1, ZavuvivivuType::integerType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMBoolHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuType*>(getOwner());
  // Types with references go through the checking variant of the hash, the others straight to the
  // plain one.
  uint64_t h = type->hasReferences ? type->hashCheckImpl(args[0]) : type->hashImpl(args[0]);
  // 0 is kept free for callers that use it as "no hash".
  return {nullptr, ZavuvivivuValue::fromInt(h == 0 ? -1 : static_cast<int64_t>(h))};
}

CMBoolToString::CMBoolToString(ZavuvivivuBoolType* owner)
    : ZavuvivivuMethod(owner, "toString", 1, ZavuvivivuType::stringType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMBoolToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuString* text = ZavuvivivuString::create(args[0].asBool() ? "true" : "false",
                                                    MThread::getCorrObjConsArgs(instance), false);
  return {nullptr, ZavuvivivuValue::fromObject(text)};
}

// Registered with the boolean type in its parameter list but a count of 0.
CMBoolConstructor::CMBoolConstructor(ZavuvivivuBoolType* owner)
    : ZavuvivivuMethod(owner, "::init::", 0, owner, Receiver(owner).types, false, true, noEscapes, noEscapes,
                       noEscapes, false) {}

// Reads args[0] although the registered count is 0, so the caller must supply that slot.
ZavuvivivuMethod::CallResult CMBoolConstructor::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, args[0]};
}

CMBoolParse::CMBoolParse(ZavuvivivuBoolType* owner)
    : ZavuvivivuMethod(owner, "parse", 1, owner, StringParam().types, true, true, noEscapes, noEscapes, noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMBoolParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  size_t length = 0;
  // A null pointer means no match, which keeps "not a boolean" apart from a parsed false. The
  // matched length is not used, so text after the word is accepted: "trueish" gives true, while "
  // true" raises because of the leading space.
  const bool* value = ZavuvivivuBoolType::prefixValue(text, &length);
  if (value == nullptr) {
    throw MethodRuntimeError(std::string("Unable to parse \"") + text + "\" as boolean", "ParseException");
  }
  return {nullptr, ZavuvivivuValue::fromBool(*value)};
}

CMBoolCanParse::CMBoolCanParse(ZavuvivivuBoolType* owner)
    : ZavuvivivuMethod(owner, "canParse", 1, owner, StringParam().types, true, true, noEscapes, noEscapes,
                       noEscapes, false) {}

ZavuvivivuMethod::CallResult CMBoolCanParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  size_t length = 0;
  // Only the pointer is tested, not the boolean behind it: "false" can be parsed and therefore
  // gives true here.
  return {nullptr, ZavuvivivuValue::fromBool(ZavuvivivuBoolType::prefixValue(textOf(args[0]), &length) != nullptr)};
}

}  // namespace com::veloq::zavuvivivu
