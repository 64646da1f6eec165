// ExternalEvent: the job that carries one event between the engine and the
// outside: an event from a client or chain into a context, or an event sent
// to receivers that want to know more than the event (the event parser and
// the send paths make one when bit 0x10 of the receivers' executor kinds is
// set).
//
// It holds the event's text (empty when no receiver asked for it), the
// channel name, a time (the engine clock's at arrival, or the event's own
// timestamp when sent), the event (null when no receiver asked for the
// object) and whether the event came from outside the engine. Jobs come
// from ExternalEvent::pool.
//
// The job holds one executor reference of its event, and is itself shared:
// several queues may hold it (one execution count each). Each context that
// runs it runs the event with a reference of its own; the last holder hands
// over the job's reference instead. A job that no context ran gives its
// reference back when it is destroyed.
//
// Thread safety: built by one thread, then run by the contexts it is queued
// on; the execution counts are atomic.
#ifndef VQENGINE_EXECUTION_EXTERNALEVENT_H
#define VQENGINE_EXECUTION_EXTERNALEVENT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "execution/Executor.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEvent;

// Final: output queues find these jobs by their exact type. Its members are
// defined in events/ExternalEvent.cpp.
class ExternalEvent final : public NotPersistentDistExecutor {
 public:
  // Takes one executor reference of event (null: none); the execution
  // count is 1.
  ExternalEvent(std::string_view line, std::string_view channel, double time, ZavuvivivuEvent* event,
                bool external);
  // Gives back the event's reference if it still holds it.
  ~ExternalEvent() override;

  // Runs the event on context (see the file comment) and drops one
  // execution count; the event's result is the job's.
  ExecResult execute(Context* context) override;
  // For listings of queued work: the event's text form (the line when the
  // job carries no event), then ", on channel: " and the channel.
  void toString(StringBuffer& out) override;
  bool canIgnoreIdle() override { return false; }
  // Whether the event came from outside the engine (fixed when made): a
  // receiver that tags input events shows such an event on its hidden
  // channel.
  bool isExternalOrigin() const { return externalOrigin_; }
  // The event (not null) as an executor, with one more reference for a
  // receiver's batch to take.
  DistributableExecutor* shareEvent();

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  std::string line;
  std::string channel;
  double time;
  ZavuvivivuEvent* event;

  // The jobs' blocks (made in events/StaticInitialisation.cpp).
  static ObjectPool pool;

 private:
  bool externalOrigin_;
};

}  // namespace com::veloq::zavuvivivu

#endif
