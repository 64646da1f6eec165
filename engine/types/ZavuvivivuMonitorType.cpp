/*
 * Gives scripts static methods that change the calling monitor instance's channel subscriptions,
 * plus string constants for the reasons it can end. A call takes its channel name through
 * channelName, which rejects bad input before any subscription is touched, and then acts on the
 * MThread. Operations that would make, print or read a monitor value throw; only toData returns
 * normally.
 */
#include "types/ZavuvivivuMonitorType.h"

#include <string>

#include "connectivity/data_t.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType* ZavuvivivuType::monitorType = nullptr;

namespace {

// The channel name argument, copied out of the string value.
std::string channelName(MThread* instance, const ZavuvivivuValue& arg) {
  // The methods are static, so args[0] is the channel name and the calling instance arrives
  // separately. It is checked first: with both missing, the caller sees IllegalStateException.
  if (instance == nullptr) throw MethodRuntimeError("No monitor instance is calling", "IllegalStateException");
  if (arg.o == nullptr) throw MethodRuntimeError("Channel name is null", "NullPointerException");
  return std::string(static_cast<ZavuvivivuString*>(arg.o)->getText());
}

[[noreturn]] void refuse(const char* message) { throw ZavuvivivuException(message, "CompilerException"); }

}  // namespace

// The address of the static stringType pointer serves as a one-element parameter array, so
// stringType must be set before this runs. Being static, the method has no receiver entry, and the
// null return type means it gives no value.
ZavuvivivuMonitorType::CMMonitorSubscribe::CMMonitorSubscribe(ZavuvivivuMonitorType* owner)
    : ZavuvivivuMethod(owner, "subscribe", 1, nullptr, &ZavuvivivuType::stringType, true, true,
                       ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
                       false) {
  pluginCall = true;  // takes the context's instances lock
}

ZavuvivivuMethod::CallResult ZavuvivivuMonitorType::CMMonitorSubscribe::methodImplementation(MThread* instance,
                                                                                             ZavuvivivuValue* args) {
  const std::string name = channelName(instance, args[0]);
  instance->addChannelSubscription(name, false);
  // A null continuation tells the caller that the call has finished and nothing is pending.
  return {nullptr, ZavuvivivuValue()};
}

ZavuvivivuMonitorType::CMMonitorUnsubscribe::CMMonitorUnsubscribe(ZavuvivivuMonitorType* owner)
    : ZavuvivivuMethod(owner, "unsubscribe", 1, nullptr, &ZavuvivivuType::stringType, true, true,
                       ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes, ZavuvivivuRoutine::noEscapes,
                       false) {
  pluginCall = true;  // takes the context's instances lock
}

ZavuvivivuMethod::CallResult ZavuvivivuMonitorType::CMMonitorUnsubscribe::methodImplementation(
    MThread* instance, ZavuvivivuValue* args) {
  const std::string name = channelName(instance, args[0]);
  // An exception raised here for a channel without a subscription passes straight to the caller.
  instance->removeChannelSubscription(name);
  return {nullptr, ZavuvivivuValue()};
}

ZavuvivivuMonitorType::ZavuvivivuMonitorType() : ZavuvivivuObjectBaseType("monitor", NameStore::root, true) {}

ZavuvivivuMonitorType::~ZavuvivivuMonitorType() = default;

void ZavuvivivuMonitorType::initialiseMethods() {
  addMethod(new CMMonitorSubscribe(this));
  addMethod(new CMMonitorUnsubscribe(this));
  // Each reason serves as both the constant's text and its name, so changing one of these strings
  // also renames the constant that scripts use.
  for (const char* reason : {DIE_CALLED, NO_LISTENERS, EPL_DELETED}) {
    addConstant(ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::create(reason)), ZavuvivivuType::stringType,
                reason);
  }
}

void ZavuvivivuMonitorType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) {
  // The output is nulled before refusing, as in both parse overloads, so no caller is left holding
  // an unset pointer.
  out.o = nullptr;
  refuse("Cannot create instances of ROZ monitor type");
}

void ZavuvivivuMonitorType::toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) {
  // Throws before touching the buffer, so text already gathered there stays as it was.
  refuse("Cannot stringify instances of ROZ monitor type");
}

ZavuvivivuType::data_t ZavuvivivuMonitorType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  // Reads none of its arguments, so even a null value yields the placeholder.
  return data_t(kDataPlaceholder);
}

void ZavuvivivuMonitorType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  out.o = nullptr;
  refuse("Cannot parse instances of ROZ monitor type");
}

// The data overload refuses just like the text one, so the placeholder written by toData cannot be
// read back.
void ZavuvivivuMonitorType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out.o = nullptr;
  refuse("Cannot parse instances of ROZ monitor type");
}

}  // namespace com::veloq::zavuvivivu
