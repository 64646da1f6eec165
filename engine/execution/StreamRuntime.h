// StreamRuntime: the one table through which the layers below the stream
// runtime (types, execution, persistence, the interpreter, the definitions,
// the core) make and recover what lives in an instance's stream-query
// network: the network itself, flows, stream listener elements, event
// sources and query instances, and the network parts of a definition's
// registration and recovery. The stream runtime (engine/streams/) fills
// every entry when the engine library loads (StreamRuntimeEntries.cpp), so
// the lower layers name none of its classes.
//
//   StreamRuntime& streams = streamRuntime();
//   std::shared_ptr<StreamNetwork> network = streams.makeNetwork(instance);
//
// Each entry is called where an instruction, a registration or a recovery
// needs it, never per item. Errors of the stream runtime (factories, the
// store) pass on through the entries.
//
// Thread safety: entries are filled before any instance runs and only read
// afterwards; each entry is as thread-safe as the work it does (the
// per-instance ones run on the instance's thread).
#ifndef VQENGINE_EXECUTION_STREAMRUNTIME_H
#define VQENGINE_EXECUTION_STREAMRUNTIME_H

#include <cstdint>
#include <memory>

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThread;
class MThreadRecoverer;
class NameStoreInfo;
class StreamFlow;
class StreamListenerElement;
class StreamNetwork;
class ZavuvivivuStream;
class ZavuvivivuTypeDependent;
union ZavuvivivuValue;

namespace persistence {
class ObjectHeader;
}  // namespace persistence

namespace esq {
class StreamListenerDefinition;
class StreamQueryDefinition;
}  // namespace esq

struct StreamRuntime {
  // --- an instance's network ---
  // The new, idle network of instance: one that keeps a row of its
  // counters for a persistent instance.
  std::shared_ptr<StreamNetwork> (*makeNetwork)(MThread& instance) = nullptr;
  // Opens the networks' table when the store is enabled.
  void (*initPersistenceSchema)() = nullptr;
  // In recovery phase 2: the stored networks given to the instances being
  // recovered.
  void (*recoverNetworks)(MThreadRecoverer& recoverer) = nullptr;
  // The "streams" entry of the timer listing (while any network timer is
  // armed).
  void (*listTimers)(NameStoreInfo& info) = nullptr;

  // --- flows and stream values ---
  // A new flow bound to stream: in owner's network (a persistent flow in a
  // persistent owner), or on its own without an owner.
  StreamFlow* (*makeFlow)(MThread* owner, ZavuvivivuStream* stream) = nullptr;
  // During recovery: the flow of owner's network with flowId, made when
  // missing; null for 0 or an owner that is not persistent.
  StreamFlow* (*recoveredFlow)(MThread& owner, uint64_t flowId) = nullptr;

  // --- what the listener and stream instructions make ---
  // The element of stream listener definition over the stream values
  // inputs (one per coassignment) for instance, whose network is made when
  // it has none; null when no input has a flow.
  StreamListenerElement* (*makeListenerElement)(MThread* instance, const esq::StreamListenerDefinition& definition,
                                                ZavuvivivuValue* inputs, ZavuvivivuValue* locals) = nullptr;
  // Starts a new source of owner's event expression expressionIndex writing
  // into stream's flow: it captures the values ending at *stackTop (moved
  // below them) and is evaluated. Answers the source's address (for the
  // log line); a failure deletes the source.
  const void* (*startStreamSource)(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t expressionIndex,
                                   Context* context, ZavuvivivuStream* stream, ZavuvivivuValue*& stackTop,
                                   ZavuvivivuValue* locals) = nullptr;
  // A new instance of query definition over its inputs (the first at
  // inputs): its output flow, null for a definition without network
  // builder.
  StreamFlow* (*runQuery)(MThread* instance, const esq::StreamQueryDefinition& definition, ZavuvivivuValue* inputs,
                          ZavuvivivuValue* locals) = nullptr;
  // Recovery of one row of a stream listener's listeners table: the
  // persistent source of owner's event expression index on the flow the row
  // names, registered with recoverer under header's object id.
  void (*recoverStreamSource)(MThreadRecoverer& recoverer, MThread& instance, ZavuvivivuTypeDependent* owner,
                              uint32_t index, const persistence::ObjectHeader& header,
                              persistence::TypedValuesImpl<8, 1>&& row) = nullptr;

  // --- the network parts of the definitions ---
  // Throws CompilerException when the query network cannot read
  // definition's inputs.
  void (*checkQueryInputs)(const esq::StreamQueryDefinition& definition) = nullptr;
  // At registration: the query's persistence tables, then its network
  // factories.
  void (*buildQuery)(esq::StreamQueryDefinition& definition) = nullptr;
  // Re-creates the query instances of the rows of definition's query table
  // whose instance is being recovered.
  void (*recoverQueries)(const esq::StreamQueryDefinition& definition, MThreadRecoverer& recoverer) = nullptr;
  // At registration: the listener's persistence table.
  void (*openListenerTable)(esq::StreamListenerDefinition& definition) = nullptr;
  // Rebuilds the listener elements of the recovered instances from the rows
  // of definition's table.
  void (*recoverListeners)(const esq::StreamListenerDefinition& definition, MThreadRecoverer& recoverer) = nullptr;
};

// The process's one table.
StreamRuntime& streamRuntime();

}  // namespace com::veloq::zavuvivivu

#endif
