// ZavuvivivuChannel: the ROZ value of type com.veloq.Channel: where an
// event goes or where a subscription listens, either a channel given by its
// name or a context.
//
//   ZavuvivivuChannel* byName = ZavuvivivuChannel::factory(name, instance);
//   ZavuvivivuChannel* toContext = ZavuvivivuChannel::factory(context, instance);
//
// Both members are always present and always compared, hashed, copied and
// walked (name first, then context), whatever isContext says. The default
// value (made without a constructor) holds the default string, the default
// context value and isContext true; it is the one "empty" channel.
//
// Text form: com.veloq.Channel(<the context's text>) or
// com.veloq.Channel("<name>"). Persistent monitor instances get the
// persistent variant, whose row holds isContext, the name and the context
// value's object id.
//
// Memory: from the owner's pile when there is one and the owner is not
// persistent, else a heap object (ObjectVisitorVeneer<ObjectCC<...> >).
//
// Thread safety: used only by the thread that runs its owner.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCHANNEL_H
#define VQENGINE_TYPES_ZAVUVIVIVUCHANNEL_H

#include <cstdint>

#include "runtime/TypedValues.h"
#include "types/ObjectScaffold.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuChannelType;
class ZavuvivivuContext;
class ZavuvivivuString;

class ZavuvivivuChannel
    : public ObjectScaffold<ZavuvivivuChannel, ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> > > {
 public:
  using PersistentType = persistence::Persistent<ZavuvivivuChannel, ZavuvivivuChannelType>;
  // The bytes the memory profiler counts for one value.
  static constexpr uint64_t kProfiledSize = 64;
  // The reflection keys of a name channel and of a context channel.
  static const char* const channelFieldName;  // "channel"
  static const char* const contextFieldName;  // "context"
  // The object fields, in walk order.
  enum Field : unsigned { kName = 0, kContext, kFieldCount };

  // The creation visitors (MakeInstance.h). A new channel is the default
  // value (null members when a parse fills them).
  ZavuvivivuChannel(ZavuvivivuType* type, const visitors::Initialise& v);
  ZavuvivivuChannel(ZavuvivivuChannel* source, const visitors::CopyAcyclic& v);
  ZavuvivivuChannel(ZavuvivivuChannel* source, const visitors::CopyShape& v);
  ZavuvivivuChannel(ZavuvivivuChannel* source, const visitors::CopyForCC& v);
  ZavuvivivuChannel(ZavuvivivuType* type, const visitors::RecoveryCreation& v);

  // A channel naming name / for context, made for owner (null: no owner)
  // with its construction arguments. The member is used as it is.
  static ZavuvivivuChannel* factory(ZavuvivivuString* name, MThread* owner);
  static ZavuvivivuChannel* factory(ZavuvivivuContext* context, MThread* owner);
  // The default channel for the owner in args.
  static ZavuvivivuChannel* makeDefault(const CorrObjBaseConstructorArgs& args);

  bool isContext() const { return isContext_; }
  ZavuvivivuString* getName() const;
  ZavuvivivuContext* getContext() const;
  // Sets one member and isContext to match (the member first).
  void setName(ZavuvivivuValue name);
  void setContext(ZavuvivivuValue context);
  // A context channel of the default context value.
  bool empty() const;

  unsigned fieldCount() const { return kFieldCount; }
  ZavuvivivuValue& field(unsigned i) { return fields_[i]; }
  static ZavuvivivuType* fieldType(unsigned i);

  // The text written and read (see the file comment).
  void applyVisitor(visitors::ToString& v);
  void applyVisitor(visitors::ParseString& v);

  // The persistence row: isContext, the name's text, the context's id.
  void writeRow(persistence::TypedValuesImpl<8, 1>& row);
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered);

  // The ROZ methods (args[0] is the receiver or, for the constructors, the
  // member).
  struct Methods {
    static ZavuvivivuValue constructorName(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue constructorContext(MThread* instance, ZavuvivivuValue* args);
    static ZavuvivivuValue empty(MThread* instance, ZavuvivivuValue* args);
  };

 private:
  bool isContext_ = true;
  ZavuvivivuValue fields_[kFieldCount];
};

}  // namespace com::veloq::zavuvivivu

#endif
