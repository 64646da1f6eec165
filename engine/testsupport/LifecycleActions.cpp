/*
 * Gives a monitor an ondie action of two optional parameters, reads back the text of such an
 * argument, and supplies a continuation that holds an action up for one resume.
 */
#include "testsupport/LifecycleActions.h"

#include <stdexcept>

#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

// Types and names pair up by position, so a body finds the exception in args[0] and the reason in
// args[1].
ZavuvivivuAction* addOndieAction(Monitor* monitor) {
  vqtl::Vector<ZavuvivivuType*> types;
  types.add(ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::exceptionType, nullptr));
  types.add(ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::stringType, nullptr));
  vqtl::Vector<std::string> names;
  names.add("exception");
  names.add("reason");
  auto* ondie = new ZavuvivivuAction(monitor, "ondie", nullptr, types, names, false, false);
  monitor->addAction(ondie);  // the monitor owns its actions
  return ondie;
}

// The casts are unchecked: value must hold an optional<string> or null.
std::string optionalText(ZavuvivivuValue value) {
  auto* optional = static_cast<ZavuvivivuOptional*>(value.o);
  if (optional == nullptr) return "<no argument>";
  if (!optional->isSet()) return "-";
  return static_cast<ZavuvivivuString*>(optional->getValue().o)->getText();
}

// The first call returns this to wait; waited_ is never reset, so a second wait needs a new
// object.
WaitOnce::Result WaitOnce::resume(Context*) {
  if (!waited_) {
    waited_ = true;
    return this;
  }
  if (fail_) throw std::runtime_error("ondie failed later");
  return ZavuvivivuValue();
}

void WaitOnce::toString(StringBuffer& out) { out << "WaitOnce"; }

}  // namespace com::veloq::zavuvivivu::testsupport
