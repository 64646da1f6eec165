// ZavuvivivuChannelType: the built-in type com.veloq.Channel
// (ZavuvivivuType::channelType) of ZavuvivivuChannel values.
//
// Hashable, parseable and routable. ROZ methods, registered once by
// ZavuvivivuType::initialiseTypes: "::init::"(string), "::init::"(context),
// "empty", "toString", "hash", "parse", "canParse" and "clone" (the only
// pure one).
//
// Equality: isContext, the contexts and the names all equal. Order:
// isContext (name channels first), then the contexts, then the names.
// Hash: combine(combine(H(isContext ? 1 : 0), hash(name)), hash(context))
// with H MurmurHash64A (seed 0x243fcaf1) and combine(s, v) = ((s << 13) |
// (s >> 19)) ^ v, two plain 64-bit shifts rather than a rotation.
//
// Connectivity data: with DataSerialiseArgs::structuredForms a map of one
// entry, "context" (a context channel with a context) or "channel" (named
// after the type when typeTagged); otherwise the name's datum, and a context
// channel becomes the string "this used to be a channel for a context".
// Reading with DataParseArgs::structuredForms takes a string (a name), a
// map with "contextId" (the whole map is the context), "channel" or
// "context"; every failure there becomes "Unable to parse channel: <cause>"
// ("ParseException"). Without it an empty datum that may be empty is the
// default channel and anything else is a name.
//
// Reflection: the one entry "context" (a context channel) or "channel" (a
// name channel); other keys are IllegalArgumentException; setEntry and
// setField are refused.
//
// Persistence: table "com.veloq.Channel" with "+isContext" (Boolean),
// "+channelName" (String) and "+context" (Reference), opened when
// persistence is on; recovery is the scaffold's.
//
// Thread safety: made, given its methods and its table during start-up;
// value operations as ZavuvivivuType's.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCHANNELTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUCHANNELTYPE_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuChannelType : public TypeScaffold<ZavuvivivuChannelType, ZavuvivivuObjectBaseType>,
                              public ZavuvivivuChannel::TypeImplementation {
 public:
  using Value = ZavuvivivuChannel;
  // The qualified name of the type, also the prefix of its text form.
  static constexpr const char* kQualifiedName = "com.veloq.Channel";
  // The plain data form of a context channel.
  static constexpr const char* kContextPlaceholder = "this used to be a channel for a context";

  // Made once, active at once, in the com.veloq namespace.
  ZavuvivivuChannelType();
  ~ZavuvivivuChannelType() override;

  void initPersistenceSchema() override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  // The default channel stands where the text gives no back reference.
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;

  ZavuvivivuValue getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                           const CorrObjBaseConstructorArgs& args) override;
  void getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out, const CorrObjBaseConstructorArgs& args) override;
  void getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                     const CorrObjBaseConstructorArgs& args) override;
  void getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                      const CorrObjBaseConstructorArgs& args) override;
  bool supportsGetEntries() override { return true; }

  // Registers the ROZ methods (once, at engine start).
  void initialiseMethods();

  // The persistence table of the values; null until opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
