// StreamNetwork: what a monitor instance (MThread) needs of its stream-query
// network, the one the stream runtime (StreamRuntime::makeNetwork) makes
// for it: a pass, the collector's walks, the dump and the questions the
// instance asks before it can end.
//
//   StreamNetwork* network = instance.createEsqNetwork();
//   Result<void> r = network->run(instance, NAN);   // one pass
//
// The instance owns its network and calls it once per pass, collection or
// dump; what happens inside a pass (nodes, flows, queues) stays with the
// stream runtime, which reaches its own class without a virtual call.
//
// Thread safety: none; a network is used only by the thread that runs its
// monitor instance's context.
#ifndef VQENGINE_EXECUTION_STREAMNETWORK_H
#define VQENGINE_EXECUTION_STREAMNETWORK_H

#include <cstdint>

#include "execution/Continuation.h"

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class GCState;
class MThread;

class StreamNetwork {
 public:
  virtual ~StreamNetwork() = default;

  // One pass: unless time is NaN, wakes the nodes due at time, then runs
  // the queued nodes; pending while a node waits.
  virtual Result<void> run(MThread& instance, double time) = 0;
  // The number of event sources feeding the network.
  virtual uint64_t sourceCount() = 0;
  // Whether nothing can make the network run again by itself: not
  // running, and no node queued for a pass or a wake-up.
  virtual bool isIdle() = 0;
  // A copying collection of the instance: every node marks what it keeps
  // in the old pile; the mark words stay set until resetMarks.
  virtual void mark(GCState& state) = 0;
  // Puts every mark word back at rest.
  virtual void resetMarks() = 0;
  // The network's section of a state dump, appended to out.
  virtual void toStringAll(StringBuffer& out) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
