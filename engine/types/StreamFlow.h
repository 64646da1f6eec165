// StreamFlow: what a stream value (ZavuvivivuStream) needs of the flow it is
// the handle of. The stream runtime's flow implements it; a stream value
// binds to a flow the runtime made (StreamRuntime::makeFlow, recoveredFlow,
// runQuery) and lets go of it through this interface only.
//
//   stream->flow->dereference();                      // the stream goes
//   if (!stream->flow->inUse()) stream->flow->quit(nullptr);
//
// Nothing here runs per item: a flow is reached this way when a stream value
// is made, ended, written or recovered.
//
// Thread safety: none; used by the thread that runs the owning instance.
#ifndef VQENGINE_TYPES_STREAMFLOW_H
#define VQENGINE_TYPES_STREAMFLOW_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuStream;

class StreamFlow {
 public:
  virtual ~StreamFlow() = default;

  // Ends the flow: at the end of the pass when instance's network is
  // running, else now (instance null: now).
  virtual void quit(MThread* instance) = 0;
  // Binds stream (null: none) as the flow's stream value (stream->flow
  // becomes this flow); the stream bound before loses its flow.
  virtual void setReference(ZavuvivivuStream* stream) = 0;
  // Forgets the bound stream value, whose flow is cleared.
  virtual void dereference() = 0;
  // Whether some node writes or reads the flow.
  virtual bool inUse() const = 0;
  // The persistent id of the flow; 0 for a flow that is not persistent.
  virtual uint64_t persistentId() const = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
