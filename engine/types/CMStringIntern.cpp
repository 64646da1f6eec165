#include "types/CMStringIntern.h"

#include <cstring>

#include "runtime/EngineLogger.h"
#include "types/CMStringMethods.h"
#include "types/InternedStrings.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuStringType.h"

namespace com::veloq::zavuvivivu {

namespace {
// The receiver only; the second escape set marks no parameter, since the
// receiver itself comes back when it is already the interned string.
struct Receiver {
  explicit Receiver(ZavuvivivuStringType* owner) : types{owner} {}
  ZavuvivivuType* types[1];
};
}  // namespace

CMStringIntern::CMStringIntern(ZavuvivivuStringType* owner)
    : ZavuvivivuMethod(owner, "intern", 1, owner, Receiver(owner).types, false, false, noEscapes,
                       CMStringMethod::escapeSelfNoArgs, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMStringIntern::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* receiver = static_cast<ZavuvivivuString*>(args[0].o);
  const char* text = receiver->getText();
  // Without a context the master map answers at once, whatever the
  // caller's snapshot holds.
  if (ZavuvivivuString* seen =
          InternedStrings::instance.getInterned(text, strlen(text), ZavuvivivuObjectBase::nullArgs)) {
    engineLog(logging::LoggingService::DEBUG, "Ignoring request to re-intern seen string %s", text);
    return {nullptr, ZavuvivivuValue::fromObject(seen)};
  }
  engineLog(logging::LoggingService::INFO, "Interning %s", text);
  return {nullptr, ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::create(text))};
}

}  // namespace com::veloq::zavuvivivu
