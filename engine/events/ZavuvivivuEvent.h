// ZavuvivivuEvent: one ROZ event value: its type and one value slot per
// field of the type, in declaration order.
//
// An event is an object value (collected with its owner, or deep-deleted
// when it has none) and an executor: an event that enters from outside is
// queued on a context as itself. It records how it entered the engine
// (setTransType: 0 "routed", 1 "routed external", 2 "enqueued",
// 3 "enqueued-to", 4 "external").
//
//   ZavuvivivuValue v;
//   ZavuvivivuEvent::factory(type, v, args);    // reads "a.B(1,\"x\")" at *args.cursor
//
// The slots live in the same allocation as the event, right after it. Slots of object-typed
// fields hold the objects the event owns (null when unset); deepDelete
// deletes them with the event.
//
// Thread safety: as every object value; an event belongs to the thread that
// holds it.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENT_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENT_H

#include <cstddef>
#include <cstdint>

#include "execution/Executor.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType;

class ZavuvivivuEvent final : public ZavuvivivuObjectBaseGC, public Executor {
 public:
  // How an event entered the engine.
  enum TransType : uint8_t { kRouted = 0, kRoutedExternal = 1, kEnqueued = 2, kEnqueuedTo = 3, kExternal = 4 };

  // A new event of type whose slots are all 0 (null), for the owner in args.
  static ZavuvivivuEvent* factory(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args);
  // Reads one event of type at *args.cursor (see ZavuvivivuEventType) into
  // out and appends it to args' aliases; the cursor moves past ")" only on
  // success. On failure out holds the partly built event (its unread slots
  // null) for the caller to delete, and an EventParserOffsetException
  // leaves with the offset from this event's start and the failing field.
  static void factory(ZavuvivivuEventType* type, ZavuvivivuValue& out, ZavuvivivuType::StringParseArgs& args);

  unsigned numFields() const { return numFields_; }
  ZavuvivivuValue* slots() {
    return reinterpret_cast<ZavuvivivuValue*>(reinterpret_cast<char*>(this) + sizeof(ZavuvivivuEvent));
  }
  ZavuvivivuValue& slot(unsigned i) { return slots()[i]; }
  ZavuvivivuEventType* getEventType() const;

  void setTransType(uint8_t mode) { transType_ = mode; }
  uint8_t getTransType() const { return transType_; }
  // The name of the transport mode ("routed", ..., "external").
  const char* getTransTypeDesc() const;

  // --- object value ---
  void setIndexRecursively(unsigned index) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  void deepDeleteImpl() override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;

  // --- executor ---
  // The event has reached its context: matching listeners run with the
  // context's matcher; an unowned event is then deleted.
  void execute(Context* context) override;
  // The event's text form.
  void toString(StringBuffer& out) override;

  // The slots are allocated with the event.
  static void operator delete(void* block);

 private:
  ZavuvivivuEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args);
  static void* operator new(std::size_t size, unsigned numFields);
  static void operator delete(void* block, unsigned numFields);

  unsigned numFields_;
  uint8_t transType_ = kRouted;
};

}  // namespace com::veloq::zavuvivivu

#endif
