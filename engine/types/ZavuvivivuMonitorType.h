// ZavuvivivuMonitorType: the built-in type "monitor" (ZavuvivivuType::
// monitorType), through which ROZ code reaches the calling monitor
// instance: the static methods "subscribe" and "unsubscribe" (one string,
// the channel name) make the instance's context receive, or stop receiving,
// events sent to that channel; the string constants DIE_CALLED,
// NO_LISTENERS and EPL_DELETED name the reasons an ondie action is given.
//
//   monitor.subscribe("prices");       // MThread::addChannelSubscription
//   monitor.unsubscribe("prices");     // MThread::removeChannelSubscription
//
// The type has no values: creating, printing or parsing one raises
// ZavuvivivuException ("CompilerException"); its connectivity data form is
// the string "This was a monitor". Both methods carry the may-block flag
// (ZavuvivivuMethod::pluginCall), as plug-in methods do: they take the
// context's instances lock.
//
// Thread safety: made and given its methods during start-up; the methods
// run on the calling instance's context thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUMONITORTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUMONITORTYPE_H

#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuMonitorType : public ZavuvivivuObjectBaseType {
 public:
  // The reasons given to an ondie action; each is also an ROZ string
  // constant of the type named as its value.
  static constexpr const char* DIE_CALLED = "DIE_CALLED";
  static constexpr const char* NO_LISTENERS = "NO_LISTENERS";
  static constexpr const char* EPL_DELETED = "EPL_DELETED";
  // The connectivity data form of any value of the type.
  static constexpr const char* kDataPlaceholder = "This was a monitor";

  // "subscribe"(string): subscribes the calling instance to the channel.
  class CMMonitorSubscribe : public ZavuvivivuMethod {
   public:
    explicit CMMonitorSubscribe(ZavuvivivuMonitorType* owner);
    CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  };
  // "unsubscribe"(string): ends one subscription of the calling instance;
  // MethodRuntimeError ("IllegalStateException") when it has none.
  class CMMonitorUnsubscribe : public ZavuvivivuMethod {
   public:
    explicit CMMonitorUnsubscribe(ZavuvivivuMonitorType* owner);
    CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  };

  // Made once, active at once, under the root namespace.
  ZavuvivivuMonitorType();
  ~ZavuvivivuMonitorType() override;

  // Registers "subscribe", "unsubscribe", then the three constants.
  void initialiseMethods();

  // Refused: "Cannot create instances of ROZ monitor type".
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  // Refused: "Cannot stringify instances of ROZ monitor type".
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // kDataPlaceholder.
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Refused: "Cannot parse instances of ROZ monitor type".
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
