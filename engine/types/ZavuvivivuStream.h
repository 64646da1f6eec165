// ZavuvivivuStream: an ROZ stream value, the handle through which a monitor
// instance owns one flow of its stream-query network.
//
//   ZavuvivivuStream* s = ZavuvivivuStream::make(streamType, args);        // a new flow
//   ZavuvivivuStream* t = ZavuvivivuStream::make(streamType, flow, args);  // a query's output
//
// A stream is a collected object kept on its owner's list (never in a
// pile). It is bound to at most one flow (isSet); the flow points back at
// it. Copies are real only for a spawn (CorrObjBaseConstructorArgs::
// forSpawn): the copy is bound to no flow. Any other copy is the stream
// itself, shared, so "clone" gives the receiver. A stream is written as the
// word "stream" ("@n" when written before in the same text) and refuses to
// be read (ZavuvivivuException "Illegal to try to send a stream into a
// zavuvivivu", "IllegalArgumentException", after joining the parse's
// aliases). The persistent variant (made for persistent owners) keeps one
// row: "+flowId", the flow's id or 0.
//
// Destroying a bound stream detaches its flow (both links cleared).
//
// Thread safety: used by the thread that runs its owner only.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTREAM_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTREAM_H

#include <cstdint>

#include "runtime/TypedValues.h"
#include "types/ObjectScaffold.h"
#include "types/Persistent.h"

namespace com::veloq::zavuvivivu {

namespace visitors {
class ParseString;
class ToString;
}  // namespace visitors

class StreamFlow;
class ZavuvivivuStreamType;

class ZavuvivivuStream : public ObjectScaffold<ZavuvivivuStream, ObjectVisitorVeneer<ZavuvivivuObjectBaseGC> > {
 public:
  using PersistentType = persistence::Persistent<ZavuvivivuStream, ZavuvivivuStreamType>;
  // Bytes counted per stream by the memory profiler.
  static constexpr uint64_t kProfiledSize = 48;

  ZavuvivivuStream(ZavuvivivuType* type, const visitors::Initialise& v);
  ZavuvivivuStream(ZavuvivivuStream* source, const visitors::CopyAcyclic& v);
  ZavuvivivuStream(ZavuvivivuStream* source, const visitors::CopyShape& v);
  ZavuvivivuStream(ZavuvivivuType* type, const visitors::RecoveryCreation& v);
  ~ZavuvivivuStream() override;

  // A new stream of streamType (persistent variant when args say
  // persistent) with a new flow in args.owner's network (the stream
  // runtime's makeFlow).
  static ZavuvivivuStream* make(ZavuvivivuType* streamType, const CorrObjBaseConstructorArgs& args);
  // A new stream bound to flow (null: unbound).
  static ZavuvivivuStream* make(ZavuvivivuType* streamType, StreamFlow* flow, const CorrObjBaseConstructorArgs& args);

  // Whether the stream is bound to a flow.
  bool isSet() override { return flow != nullptr; }

  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;

  void applyVisitor(visitors::ToString& v);
  [[noreturn]] void applyVisitor(visitors::ParseString& v);

  // The persisted row: "+flowId".
  void writeRow(persistence::TypedValuesImpl<8, 1>& row);
  // Rebinds a recovered stream to the flow of its row in its owner's
  // network (made when missing).
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered);

  // The flow this stream is the handle of; null when unbound. Set by the
  // flow's setReference and dereference.
  StreamFlow* flow = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
