// esq::StreamTimerEventExpression: the event expression behind a stream
// network's timer. Its one tree is the network's NetworkTimerNode; when the
// context's clock reaches the time it holds, the firing runs the network at
// that time (Network::Timer::fireTimer), not at the clock's current time.
//
// It is not a listener of the monitor: it is left out of the count of event
// expressions, captures no events and has no wildcard fields.
//
// Thread safety: none; used on the thread that runs its monitor instance.
#ifndef VQENGINE_STREAMS_STREAMTIMEREVENTEXPRESSION_H
#define VQENGINE_STREAMS_STREAMTIMEREVENTEXPRESSION_H

#include "events/EventExpression.h"

namespace com::veloq::zavuvivivu::esq {

class Network;

class StreamTimerEventExpression : public EventExpression {
 public:
  // The timer expression of network, which belongs to instance; time 0.0.
  StreamTimerEventExpression(MThread& instance, Network& network);
  ~StreamTimerEventExpression() override;

  // Runs the network at the held time (the flag: whether the instance
  // still runs).
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) override;
  unsigned getNumberCoassignments() override { return 0; }
  bool fieldIsWildcard(unsigned, unsigned) override { return false; }

  double time() const { return time_; }
  void setTime(double time) { time_ = time; }

 private:
  MThread& instance_;
  Network& network_;
  double time_ = 0.0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
