// ExternalEvent: the job that carries one event from outside into a
// context, for receivers that want to know where it came from (the event
// parser makes one when bit 0x10 of the receivers' executor kinds is set).
//
// It holds copies of the event line and of the channel name, the engine
// clock's time at arrival, the parsed event (owned until a context takes
// it) and whether the event came from outside the engine. Jobs come from
// ExternalEvent::pool.
//
// Thread safety: built by one thread, then run by the context it is queued
// on; the execution count is atomic.
#ifndef VQENGINE_CORE_EXTERNALEVENT_H
#define VQENGINE_CORE_EXTERNALEVENT_H

#include <cstddef>
#include <string>

#include "execution/Executor.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEvent;

class ExternalEvent : public NotPersistentDistExecutor {
 public:
  // Takes event; the execution count is 1.
  ExternalEvent(const char* line, const char* channel, double time, ZavuvivivuEvent* event, bool external);
  // Deletes an event no context took.
  ~ExternalEvent() override;

  // Hands the event to the context (the first context to run the job takes
  // it) and drops one execution count.
  ExecResult execute(Context* context) override;
  // The event line.
  void toString(StringBuffer& out) override;
  bool canIgnoreIdle() override { return false; }

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  std::string line;
  std::string channel;
  double time;
  ZavuvivivuEvent* event;
  bool external;

  static ObjectPool pool;
};

}  // namespace com::veloq::zavuvivivu

#endif
