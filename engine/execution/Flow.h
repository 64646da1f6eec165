// esq::Flow: one flow of a monitor instance's stream-query network, as far
// as stream values need it: the flow a stream value is the handle of.
//
// A flow belongs to its network (PersistentNetwork), which numbers its flows
// from 1 (the persisted "+flowId" of a stream; 0 stands for no flow). A flow
// and at most one stream value point at each other: setReference links
// them, dereference clears both links. The queries that feed and read a
// flow belong to the stream-query runtime and are not modelled here.
//
// Thread safety: none; a flow is used by the thread that runs its monitor
// instance.
#ifndef VQENGINE_EXECUTION_FLOW_H
#define VQENGINE_EXECUTION_FLOW_H

#include <cstdint>

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuStream;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class PersistentNetwork;

class Flow {
 public:
  Flow(PersistentNetwork* network, uint64_t id) : network_(network), id_(id) {}
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;
  // Clears the stream's link to this flow.
  ~Flow();

  // A new flow in owner's network (made if the instance has none) linked to
  // stream.
  static Flow* make(MThread* owner, ZavuvivivuStream* stream);

  // Links this flow and stream (null: only drops the flow's link).
  void setReference(ZavuvivivuStream* stream);
  // Clears both links.
  void dereference();
  // Ends the flow: the stream is unlinked and the network forgets and
  // destroys the flow. owner is the instance of the stream that quits.
  void quit(MThread* owner);

  uint64_t getId() const { return id_; }
  ZavuvivivuStream* getStream() const { return stream_; }

 private:
  PersistentNetwork* network_;
  uint64_t id_;
  ZavuvivivuStream* stream_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
