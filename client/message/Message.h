// Message: the unit that components exchange on a message connection: a
// batch of events, a fragment of a file to inject, the name of something to
// delete, a request to delete everything, or the notice that the connection
// closes. Each message has a type, the first and last sequence numbers it
// occupies in its sender's stream, and a body whose class depends on the
// type (see MessageType).
//
// Frames. A message connection carries frames of one event or one other
// body each: L (4 bytes: bytes that follow), the ack-request flag (1), the
// type (1), the frame's sequence number (8), the body. A SEND_EVENTS message
// of n events is n frames numbered first .. first+n-1, the ack-request flag
// only on the last. write() measures (null buffer) and then writes the same
// bytes; read() accumulates event frames into one message and answers false
// for a frame that belongs to the next message.
//
// Messages and their event sequences come from pools of the library; once
// the process has begun to exit, deleting them no longer returns memory.
//
// Thread safety: not synchronised; a message passes between threads by
// hand-over.
#ifndef VQCLIENT_MESSAGE_MESSAGE_H
#define VQCLIENT_MESSAGE_MESSAGE_H

#include <cstddef>
#include <cstdint>

namespace com::veloq {
class ObjectPool;
}

namespace com::veloq::message {

class EventSeq;
class InjectFragment;
class StringMessage;
class ApplicationSpecificMessage;
class MessageUserData;

enum MessageType : int32_t {
  MESSAGETYPE_NONE = -1,
  SEND_EVENTS = 0,
  MESSAGETYPE_INJECT_VUZEZEZOVUVER = 1,
  MESSAGETYPE_INJECT_ZIVO = 2,
  MESSAGETYPE_DELETE_NAME = 3,
  MESSAGETYPE_FORCEDELETE_NAME = 4,
  MESSAGETYPE_DELETE_ALL = 5,
  MESSAGETYPE_INJECT_VIZ = 6,
  MESSAGETYPE_CONNECTION_CLOSE = 7,
  MESSAGETYPE_APPLICATION_SPECIFIC = 8,
};

class Message {
 public:
  explicit Message(MessageType type);
  Message(unsigned long seq, MessageType type);
  // SEND_EVENTS numbered seq .. seq+count-1; takes the sequence.
  Message(unsigned long seq, EventSeq* events);
  // Take the body.
  Message(unsigned long seq, MessageType type, InjectFragment* fragment);
  Message(unsigned long seq, MessageType type, StringMessage* text);
  Message(unsigned long seq, ApplicationSpecificMessage* body);
  // A private copy: events with private strings, bodies and user data
  // copied or cloned.
  Message(const Message& other);
  Message& operator=(const Message&) = delete;
  virtual ~Message();

  // Writes the frames of this message from position, which is where the
  // first ack-request flag goes (the caller keeps the first frame's four
  // length bytes in front of it and stores firstFrameEnd minus the start
  // position there). With a null buffer only advances position. Throws
  // SerialisationException "Unknown message type" for types outside 0..7.
  void write(unsigned char* buffer, unsigned int& position, bool flag, unsigned int& firstFrameEnd) const;
  // Reads one frame from its type byte on (length bytes to the frame's
  // end). False, with nothing changed, when the frame belongs to another
  // message: a different type, an event that does not continue the
  // sequence, or a full sequence. Event frames need an EventSeq body
  // installed beforehand; other bodies replace (do not delete) the body
  // pointer. Throws SerialisationException on a malformed frame, the type
  // restored.
  bool read(unsigned char* data, unsigned int length);

  // Appends other's events by reference; false, nothing changed, when
  // other does not continue this message's numbering or the sequence
  // refuses (see EventSeq::appendByReference).
  bool appendByReference(Message* other);
  // first = last = 0; a SEND_EVENTS message's sequence is emptied.
  void reset();
  // Rewrites messages[0..n) so that each run of consecutive SEND_EVENTS
  // messages becomes as few new messages of at most capacity events as
  // possible, renumbered from the first message's first; other messages
  // are copied. The inputs are neither changed nor deleted (the caller keeps
  // them); the outputs are new. Returns the number of outputs.
  static unsigned int merge(Message** messages, unsigned int n, unsigned int capacity);

  bool operator==(const Message& other) const;
  bool operator!=(const Message& other) const { return !(*this == other); }

  EventSeq* getEventSeq() const { return static_cast<EventSeq*>(body); }
  InjectFragment* getInjectFragment() const { return static_cast<InjectFragment*>(body); }
  StringMessage* getStringMessage() const { return static_cast<StringMessage*>(body); }
  ApplicationSpecificMessage* getApplicationSpecific() const { return static_cast<ApplicationSpecificMessage*>(body); }

  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  uint64_t first = 0;
  uint64_t last = 0;
  MessageType type;
  // EventSeq, InjectFragment, StringMessage or ApplicationSpecificMessage by
  // type; null when the type has none. Owned.
  void* body = nullptr;
  MessageUserData* userData = nullptr;

 private:
  friend class EventSeq;
  static ObjectPool& pool();
  // Set once static destruction has begun.
  static bool isShuttingDown();
};

}  // namespace com::veloq::message

#endif
