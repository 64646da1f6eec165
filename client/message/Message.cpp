#include "message/Message.h"

#include <atomic>
#include <new>

#include "message/ApplicationSpecificMessage.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/MessageBytes.h"
#include "message/MessageUserData.h"
#include "message/SerialisationException.h"
#include "message/StringMessage.h"
#include "platform/ObjectPool.h"

namespace com::veloq::message {

namespace {

std::atomic<bool> shuttingDown{false};

// Destroyed with the other static objects at exit: from then on the pools
// may be gone, so messages deleted later keep their memory.
class ShutdownHook {
 public:
  ~ShutdownHook() { shuttingDown.store(true, std::memory_order_relaxed); }
};
ShutdownHook shutdownHook;

constexpr unsigned int FRAME_HEADER = 9;  // type and sequence number

bool isInjectType(int t) {
  return t == MESSAGETYPE_INJECT_VUZEZEZOVUVER || t == MESSAGETYPE_INJECT_ZIVO || t == MESSAGETYPE_INJECT_VIZ;
}

bool isStringType(int t) { return t == MESSAGETYPE_DELETE_NAME || t == MESSAGETYPE_FORCEDELETE_NAME; }

template <typename T>
bool bodiesEqual(const T* a, const T* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

}  // namespace

bool Message::isShuttingDown() { return shuttingDown.load(std::memory_order_relaxed); }

ObjectPool& Message::pool() {
  // Never destroyed: messages may be deleted while static objects go away.
  static ObjectPool* p = new ObjectPool(sizeof(Message), "");
  return *p;
}

void* Message::operator new(size_t size) {
  if (size != sizeof(Message)) return ::operator new(size);
  return pool().alloc();
}

void Message::operator delete(void* block, size_t size) {
  if (block == nullptr) return;
  if (size != sizeof(Message)) {
    ::operator delete(block);
  } else if (!isShuttingDown()) {
    pool().free(block);
  }
}

Message::Message(MessageType type) : type(type) {}

Message::Message(unsigned long seq, MessageType type) : first(seq), last(seq), type(type) {}

Message::Message(unsigned long seq, EventSeq* events)
    : first(seq), last(seq + events->count - 1), type(SEND_EVENTS), body(events) {}

Message::Message(unsigned long seq, MessageType type, InjectFragment* fragment)
    : first(seq), last(seq), type(type), body(fragment) {}

Message::Message(unsigned long seq, MessageType type, StringMessage* text)
    : first(seq), last(seq), type(type), body(text) {}

Message::Message(unsigned long seq, ApplicationSpecificMessage* body)
    : first(seq), last(seq), type(MESSAGETYPE_APPLICATION_SPECIFIC), body(body) {}

Message::Message(const Message& other) : first(other.first), last(other.last), type(other.type) {
  if (other.userData != nullptr) userData = other.userData->clone();
  if (other.body == nullptr) return;
  if (type == SEND_EVENTS) {
    body = new EventSeq(*other.getEventSeq(), false);
  } else if (isInjectType(type)) {
    body = new InjectFragment(*other.getInjectFragment());
  } else if (isStringType(type)) {
    body = new StringMessage(*other.getStringMessage());
  } else if (type == MESSAGETYPE_APPLICATION_SPECIFIC) {
    body = other.getApplicationSpecific()->clone();
  }
}

Message::~Message() {
  if (body != nullptr) {
    if (type == MESSAGETYPE_NONE || type == SEND_EVENTS) {
      delete getEventSeq();
    } else if (isInjectType(type)) {
      delete getInjectFragment();
    } else if (isStringType(type)) {
      delete getStringMessage();
    } else if (type == MESSAGETYPE_APPLICATION_SPECIFIC) {
      delete getApplicationSpecific();
    }
  }
  delete userData;
}

void Message::write(unsigned char* buffer, unsigned int& position, bool flag, unsigned int& firstFrameEnd) const {
  putUInt8(flag && last == first ? 1 : 0, buffer, position);
  putUInt8(static_cast<unsigned char>(type), buffer, position);
  putUInt64(first, buffer, position);
  if (static_cast<uint32_t>(type) > MESSAGETYPE_CONNECTION_CLOSE) throw SerialisationException("Unknown message type");
  if (type == SEND_EVENTS) {
    const EventSeq* seq = getEventSeq();
    seq->events[0].write(buffer, position);
    firstFrameEnd = position;
    for (uint64_t i = 1; i < seq->count; ++i) {
      const EventMessage& event = seq->events[i];
      putUInt32(event.size() + 10, buffer, position);
      putUInt8(flag && i == seq->count - 1 ? 1 : 0, buffer, position);
      putUInt8(SEND_EVENTS, buffer, position);
      putUInt64(first + i, buffer, position);
      event.write(buffer, position);
    }
    return;
  }
  if (body != nullptr) {
    if (isInjectType(type)) {
      getInjectFragment()->write(buffer, position);
    } else if (isStringType(type)) {
      getStringMessage()->write(buffer, position);
    }
  }
  firstFrameEnd = position;
}

bool Message::read(unsigned char* data, unsigned int length) {
  if (length <= 8) throw SerialisationException("Message too short");
  const unsigned int t = data[0];
  if (type != MESSAGETYPE_NONE && !(type == SEND_EVENTS && t == SEND_EVENTS)) return false;
  if (t > MESSAGETYPE_CONNECTION_CLOSE) throw SerialisationException("Unknown message type");
  unsigned int pos = 1;
  const uint64_t seq = getUInt64(data, pos);
  const MessageType oldType = type;
  const uint64_t oldFirst = first;
  const uint64_t oldLast = last;
  if (type == MESSAGETYPE_NONE) first = last = seq;
  type = static_cast<MessageType>(t);
  try {
    if (t == SEND_EVENTS) {
      // The receiving connection installs the sequence; a message without
      // one gets an owning sequence of one slot.
      if (body == nullptr) body = new EventSeq(0, 1, true);
      EventSeq* events = getEventSeq();
      const uint64_t n = events->count;
      if (seq != first + n || n >= events->capacity) {
        type = oldType;
        first = oldFirst;
        last = oldLast;
        return false;
      }
      events->events[n].readFrom(data + FRAME_HEADER, length - FRAME_HEADER);
      last = first + n;
      events->count = n + 1;
    } else if (isInjectType(static_cast<int>(t))) {
      body = new InjectFragment(data + FRAME_HEADER, length - FRAME_HEADER);
    } else if (isStringType(static_cast<int>(t))) {
      body = new StringMessage(data + FRAME_HEADER, length - FRAME_HEADER);
    }
  } catch (...) {
    type = oldType;
    first = oldFirst;
    last = oldLast;
    throw;
  }
  return true;
}

bool Message::appendByReference(Message* other) {
  EventSeq* events = getEventSeq();
  const uint64_t oldFirst = first;
  if (events->count == 0) {
    first = other->first;
  } else if (other->first != last + 1) {
    return false;
  }
  if (!events->appendByReference(other->getEventSeq())) {
    first = oldFirst;
    return false;
  }
  last = other->last;
  return true;
}

void Message::reset() {
  first = last = 0;
  if (type == SEND_EVENTS && body != nullptr) getEventSeq()->reset();
}

unsigned int Message::merge(Message** messages, unsigned int n, unsigned int capacity) {
  if (n == 0) return 0;
  uint64_t next = messages[0]->first;
  unsigned int j = 0;
  EventSeq* accumulator = nullptr;
  // Each output slot j is at most the input index being read, so no input
  // pointer is overwritten before it is read.
  auto flush = [&] {
    auto* batch = new Message(next, new EventSeq(*accumulator, false));
    messages[j++] = batch;
    next += accumulator->count;
    delete accumulator;
    accumulator = nullptr;
  };
  for (unsigned int i = 0; i < n; ++i) {
    Message* m = messages[i];
    if (m->type != SEND_EVENTS) {
      if (accumulator != nullptr && accumulator->count > 0) flush();
      messages[j++] = new Message(*m);
      next += 1;
      continue;
    }
    if (accumulator == nullptr) accumulator = new EventSeq(0, capacity, false);
    if (accumulator->appendByReference(m->getEventSeq())) continue;
    if (accumulator->count > 0) {
      flush();
      accumulator = new EventSeq(0, capacity, false);
      if (accumulator->appendByReference(m->getEventSeq())) continue;
    }
    messages[j++] = new Message(*m);
    next += m->getEventSeq()->count;
    delete accumulator;
    accumulator = nullptr;
  }
  if (accumulator != nullptr && accumulator->count > 0) flush();
  delete accumulator;
  return j;
}

bool Message::operator==(const Message& other) const {
  if (first != other.first || last != other.last || type != other.type) return false;
  switch (type) {
    case MESSAGETYPE_NONE:
    case MESSAGETYPE_DELETE_ALL:
    case MESSAGETYPE_CONNECTION_CLOSE:
      return true;
    case SEND_EVENTS:
      return bodiesEqual(getEventSeq(), other.getEventSeq());
    case MESSAGETYPE_INJECT_VUZEZEZOVUVER:
    case MESSAGETYPE_INJECT_ZIVO:
    case MESSAGETYPE_INJECT_VIZ:
      return bodiesEqual(getInjectFragment(), other.getInjectFragment());
    case MESSAGETYPE_DELETE_NAME:
    case MESSAGETYPE_FORCEDELETE_NAME:
      return bodiesEqual(getStringMessage(), other.getStringMessage());
    default:
      return false;
  }
}

}  // namespace com::veloq::message
