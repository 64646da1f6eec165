/*
 * Manages the link between a stream value and its flow from creation to destruction. The link has
 * two ends, so the code here changes it through the flow's setReference and dereference and does
 * not assign the flow field itself. Persistence stores just the flow's id, and readRow uses that
 * id to find the flow again and rebind.
 */
#include "types/ZavuvivivuStream.h"

#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "execution/StreamRuntime.h"
#include "runtime/TypeDisc.h"
#include "types/StreamFlow.h"
#include "types/ParseString.h"
#include "types/ToString.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuStreamType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuStream::ZavuvivivuStream(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}

// Copies are never bound: a spawned instance's stream has no flow yet.
ZavuvivivuStream::ZavuvivivuStream(ZavuvivivuStream* source, const visitors::CopyAcyclic& v)
    : ObjectScaffold(source, v) {}
ZavuvivivuStream::ZavuvivivuStream(ZavuvivivuStream* source, const visitors::CopyShape& v)
    : ObjectScaffold(source, v) {}
// A recovered stream starts unbound; the flow field stays null until readRow finds its flow.
ZavuvivivuStream::ZavuvivivuStream(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
    : ObjectScaffold(type, v) {}

ZavuvivivuStream::~ZavuvivivuStream() {
  if (flow == nullptr) return;
  // The pointer is kept in a local because dereference clears the flow field, and the flow is
  // still needed for the inUse test and quit.
  StreamFlow* bound = flow;
  bound->dereference();
  // Nothing writes or reads it and nothing else can reach it: it ends with
  // the stream.
  if (!bound->inUse()) bound->quit(nullptr);
}

ZavuvivivuStream* ZavuvivivuStream::make(ZavuvivivuType* streamType, const CorrObjBaseConstructorArgs& args) {
  // The stream must exist before the flow, because makeFlow is given the stream it is to serve.
  ZavuvivivuStream* stream = MakeInstance<ZavuvivivuStream>(streamType, visitors::Initialise(args));
  streamRuntime().makeFlow(args.owner, stream);
  return stream;
}

ZavuvivivuStream* ZavuvivivuStream::make(ZavuvivivuType* streamType, StreamFlow* flow,
                                         const CorrObjBaseConstructorArgs& args) {
  ZavuvivivuStream* stream = MakeInstance<ZavuvivivuStream>(streamType, visitors::Initialise(args));
  // Binding goes through the flow so that both ends of the link are set; assigning the field alone
  // would leave the flow without its way back.
  if (flow != nullptr) flow->setReference(stream);
  return stream;
}

ZavuvivivuObjectBase* ZavuvivivuStream::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  // Outside a spawn no object is made and the owner in args is ignored, so a caller must not take
  // the result for a fresh copy. A spawn goes on to the scaffold, whose new stream has a null
  // flow.
  if (!args.forSpawn) return this;
  return ObjectScaffold::copyAcyclic(args);
}

ZavuvivivuObjectBase* ZavuvivivuStream::copyShape(const CorrObjBaseConstructorArgs& args,
                                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  // This early return leaves copies untouched, as no new object exists to record.
  if (!args.forSpawn) return this;
  return ObjectScaffold::copyShape(args, copies);
}

void ZavuvivivuStream::applyVisitor(visitors::ToString& v) { v.out << "stream"; }

void ZavuvivivuStream::applyVisitor(visitors::ParseString&) {
  // The error type differs from the one ZavuvivivuStreamType::parse raises for connectivity data,
  // which is "OtherInternalException".
  throw ZavuvivivuException("Illegal to try to send a stream into a zavuvivivu", "IllegalArgumentException");
}

void ZavuvivivuStream::writeRow(persistence::TypedValuesImpl<8, 1>& row) {
  // An unbound stream is stored as id 0. The id is cast to signed for the integer cell and readRow
  // casts it back, so an id with the top bit set is stored as a negative number and returns
  // unchanged.
  int64_t id = flow == nullptr ? 0 : static_cast<int64_t>(flow->persistentId());
  row.setValue(0, persistence::INTEGER, persistence::cellOf(id));
}

void ZavuvivivuStream::readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects*) {
  MThread* owner = getOwner();
  // Flows are looked up in the owner's network, so a stream without an owner stays unbound.
  if (owner == nullptr) return;
  // An empty row is treated like a stored 0. The lookup still runs with that id, and a null answer
  // leaves the stream unbound.
  uint64_t flowId = row.size() > 0 ? static_cast<uint64_t>(row[0].i) : 0;
  StreamFlow* recovered = streamRuntime().recoveredFlow(*owner, flowId);
  if (recovered != nullptr) recovered->setReference(this);
}

}  // namespace com::veloq::zavuvivivu
