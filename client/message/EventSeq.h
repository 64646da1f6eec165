// EventSeq: the body of a SEND_EVENTS message: a batch of events in slots
// 0 .. count-1 of capacity slots. A sequence of capacity 1 uses the slot
// inside the object instead of an array. When ownsStrings is false every
// string of every slot is borrowed: the slots only point at text that
// someone else keeps alive (a frame buffer, or the sequences appended by
// reference), which lets a received batch point into its frames and a batch
// be assembled from others without copying text.
//
// Objects come from a pool of the library (operator new/delete); once the
// process has begun to exit, deleting one no longer returns its memory.
//
// Thread safety: not synchronised; a sequence passes between threads by
// hand-over.
#ifndef VQCLIENT_MESSAGE_EVENTSEQ_H
#define VQCLIENT_MESSAGE_EVENTSEQ_H

#include <cstddef>
#include <cstdint>

#include "message/EventMessage.h"

namespace com::veloq {
class ObjectPool;
}

namespace com::veloq::message {

class EventSeq {
 public:
  // capacity becomes max(count, capacity); all slots empty.
  EventSeq(unsigned count, unsigned capacity, bool ownsStrings);
  // count = capacity = other's count; strings copied, or pointed at when
  // borrowStrings is set.
  EventSeq(const EventSeq& other, bool borrowStrings);
  // Events start .. start+count-1 of other, with private strings; start +
  // count must not exceed other's count.
  EventSeq(const EventSeq& other, unsigned start, unsigned count);
  virtual ~EventSeq();
  EventSeq& operator=(const EventSeq&) = delete;

  // Prepares the storage for count and capacity set by hand (capacity
  // raised to count); marks the strings borrowed unless ownsStrings.
  void init();

  // Appends other's events by reference. Refused (false, nothing changed)
  // when this sequence owns its strings or has no room for them. The slots
  // then point at other's text: other must outlive their use.
  bool appendByReference(EventSeq* other);
  // Clears the slots in use and sets count to 0; storage and capacity stay.
  void reset();

  bool operator==(const EventSeq& other) const;
  bool operator!=(const EventSeq& other) const { return !(*this == other); }

  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  EventMessage* events = &inlineEvent;
  EventMessage inlineEvent;
  uint64_t count;
  uint64_t capacity;
  bool ownsStrings;

 private:
  // Frees an allocated slot array.
  void freeSlots();
  static ObjectPool& pool();
};

}  // namespace com::veloq::message

#endif
