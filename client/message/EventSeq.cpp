#include "message/EventSeq.h"

#include <new>

#include "message/Message.h"
#include "platform/ObjectPool.h"

namespace com::veloq::message {

ObjectPool& EventSeq::pool() {
  // Never destroyed: sequences may be deleted while static objects go away.
  static ObjectPool* p = new ObjectPool(sizeof(EventSeq), "");
  return *p;
}

void* EventSeq::operator new(size_t size) {
  if (size != sizeof(EventSeq)) return ::operator new(size);
  return pool().alloc();
}

void EventSeq::operator delete(void* block, size_t size) {
  if (block == nullptr) return;
  if (size != sizeof(EventSeq)) {
    ::operator delete(block);
  } else if (!Message::isShuttingDown()) {
    pool().free(block);
  }
}

EventSeq::EventSeq(unsigned count, unsigned capacity, bool ownsStrings)
    : count(count), capacity(capacity), ownsStrings(ownsStrings) {
  init();
}

EventSeq::EventSeq(const EventSeq& other, bool borrowStrings)
    : count(other.count), capacity(other.count), ownsStrings(!borrowStrings) {
  init();
  for (uint64_t i = 0; i < count; ++i) events[i] = other.events[i];
}

EventSeq::EventSeq(const EventSeq& other, unsigned start, unsigned count)
    : events(new EventMessage[count]), count(count), capacity(count), ownsStrings(true) {
  for (unsigned i = 0; i < count; ++i) events[i] = other.events[start + i];
}

EventSeq::~EventSeq() { freeSlots(); }

void EventSeq::freeSlots() {
  if (events != &inlineEvent) delete[] events;
  events = &inlineEvent;
}

void EventSeq::init() {
  freeSlots();
  inlineEvent.clear();
  if (capacity < count) capacity = count;
  if (capacity > 1) events = new EventMessage[capacity];
  uint64_t slots = capacity > 1 ? capacity : 1;
  for (uint64_t i = 0; i < slots; ++i) events[i].setBorrowed(!ownsStrings);
}

bool EventSeq::appendByReference(EventSeq* other) {
  if (ownsStrings) return false;
  if (count + other->count > capacity) return false;
  for (uint64_t i = 0; i < other->count; ++i) events[count + i] = other->events[i];
  count += other->count;
  return true;
}

void EventSeq::reset() {
  for (uint64_t i = 0; i < count; ++i) events[i].clear();
  count = 0;
}

bool EventSeq::operator==(const EventSeq& other) const {
  if (count != other.count) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (!(events[i] == other.events[i])) return false;
  }
  return true;
}

}  // namespace com::veloq::message
