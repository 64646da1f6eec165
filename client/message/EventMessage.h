// EventMessage: one event of a batch on a message connection: its text in
// the engine's event text form, its channel (empty for the default one), its
// time, and a further text and number that travel with it.
//
// Each text is an InlinableString: short texts live inside the event, longer
// ones in a block of their own, and a borrowed text only points at memory
// that someone else keeps alive (the frame buffer it was read from, or the
// event it was appended from). The EventSeq holding the event decides
// whether its strings are borrowed.
//
// hidden is true exactly when the channel begins with HIDDEN_CHANNEL; it is
// recomputed whenever an event is built or read.
//
// Thread safety: not synchronised; one thread uses an event at a time.
#ifndef VQCLIENT_MESSAGE_EVENTMESSAGE_H
#define VQCLIENT_MESSAGE_EVENTMESSAGE_H

#include <cstdint>

namespace com::veloq::message {

// The channel prefix of events that are hidden from ordinary receivers;
// "com.veloq.input" unless the process sets another.
extern const char* HIDDEN_CHANNEL;

class EventMessage {
 public:
  template <unsigned N>
  class InlinableString {
   public:
    InlinableString() = default;
    ~InlinableString() { release(); }
    InlinableString(const InlinableString&) = delete;
    InlinableString& operator=(const InlinableString&) = delete;

    // Null releases the text and leaves it null. A borrowed string points at
    // s; otherwise s is copied.
    void set(const char* s);
    // s of n characters (terminated at s[n]).
    void set(const char* s, uint64_t n);
    // Reads a length-prefixed, NUL-terminated string from a frame body of
    // length bytes at pos and advances pos past it. Throws
    // SerialisationException "Event message too short" when the length field
    // does not fit, "Event message not null-terminated" when the characters
    // and their 0x00 do not. A borrowed string points into data afterwards.
    void readFrom(unsigned char* data, unsigned int length, unsigned int& pos);
    // Frees an owned block; the text is null afterwards.
    void release();
    void setBorrowed(bool b) { borrowed = b; }

    const char* c_str() const { return data != nullptr ? data : ""; }
    bool equals(const InlinableString& other) const;

    const char* data = nullptr;
    uint64_t length = 0;
    char inlineBuffer[N + 1];
    bool borrowed = false;

   private:
    void copy(const char* s, uint64_t n);
  };

  EventMessage() = default;
  // Null strings are taken as empty; the strings are copied.
  EventMessage(const char* text, const char* channel, double time = 0, int extraNumber = 0,
               const char* extraText = nullptr);
  EventMessage(const EventMessage& other) { *this = other; }
  virtual ~EventMessage() = default;
  // Sets the three texts through InlinableString::set (so a borrowed slot
  // takes the other's pointers), then copies extraNumber, hidden and time.
  EventMessage& operator=(const EventMessage& other);

  // Appends the event body at position; with a null buffer only advances
  // position by its size().
  void write(unsigned char* buffer, unsigned int& position) const;
  // Bytes write() puts.
  unsigned int size() const;
  // Reads an event body of length bytes; SerialisationException on a
  // malformed body (see InlinableString::readFrom).
  void readFrom(unsigned char* data, unsigned int length);

  // Releases the texts and zeroes the other fields; a borrowed flag stays.
  void clear();
  void setBorrowed(bool b);

  // Texts, time and extra number equal (hidden is not compared; a NaN time
  // never equals).
  bool operator==(const EventMessage& other) const;

  InlinableString<31> text;
  InlinableString<31> channel;
  InlinableString<1> extraText;
  bool hidden = false;
  double time = 0;
  int32_t extraNumber = 0;

 private:
  void computeHidden();
};

extern template class EventMessage::InlinableString<31>;
extern template class EventMessage::InlinableString<1>;

}  // namespace com::veloq::message

#endif
