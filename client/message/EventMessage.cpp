#include "message/EventMessage.h"

#include <cstring>

#include "message/MessageBytes.h"
#include "message/SerialisationException.h"
#include "platform/Platform.h"

namespace com::veloq::message {

const char* HIDDEN_CHANNEL = "com.veloq.input";

template <unsigned N>
void EventMessage::InlinableString<N>::release() {
  if (data != nullptr && !borrowed && data != inlineBuffer) Platform::opt_char8free(data);
  data = nullptr;
  length = 0;
}

template <unsigned N>
void EventMessage::InlinableString<N>::copy(const char* s, uint64_t n) {
  release();
  char* target = n < N ? inlineBuffer : Platform::opt_char8alloc(static_cast<unsigned>(n));
  memcpy(target, s, n);
  target[n] = '\0';
  data = target;
  length = n;
}

template <unsigned N>
void EventMessage::InlinableString<N>::set(const char* s) {
  if (s == nullptr) {
    release();
    return;
  }
  set(s, strlen(s));
}

template <unsigned N>
void EventMessage::InlinableString<N>::set(const char* s, uint64_t n) {
  if (borrowed) {
    data = s;
    length = n;
  } else if (s != data) {
    copy(s, n);
  }
}

template <unsigned N>
void EventMessage::InlinableString<N>::readFrom(unsigned char* frame, unsigned int frameLength, unsigned int& pos) {
  if (uint64_t{pos} + 4 > frameLength) throw SerialisationException("Event message too short");
  uint64_t n = getUInt32(frame, pos);
  if (pos + n >= frameLength || frame[pos + n] != 0) throw SerialisationException("Event message not null-terminated");
  set(reinterpret_cast<const char*>(frame + pos), n);
  pos += static_cast<unsigned int>(n) + 1;
}

template <unsigned N>
bool EventMessage::InlinableString<N>::equals(const InlinableString& other) const {
  return length == other.length && memcmp(c_str(), other.c_str(), length) == 0;
}

template class EventMessage::InlinableString<31>;
template class EventMessage::InlinableString<1>;

namespace {

// Sets target from source with source's exact length: a borrowed target
// takes the pointer, an owning one a copy.
template <unsigned N, unsigned M>
void assign(EventMessage::InlinableString<N>& target, const EventMessage::InlinableString<M>& source) {
  if (source.data == nullptr) {
    target.release();
  } else {
    target.set(source.data, source.length);
  }
}

void putText(const char* s, uint64_t n, unsigned char* buffer, unsigned int& pos) {
  putUInt32(static_cast<unsigned int>(n), buffer, pos);
  if (buffer != nullptr && n > 0) memcpy(buffer + pos, s, n);
  pos += static_cast<unsigned int>(n);
  putUInt8(0, buffer, pos);
}

}  // namespace

EventMessage::EventMessage(const char* t, const char* c, double time, int extraNumber, const char* x)
    : time(time), extraNumber(extraNumber) {
  text.set(t != nullptr ? t : "");
  channel.set(c != nullptr ? c : "");
  extraText.set(x != nullptr ? x : "");
  computeHidden();
}

EventMessage& EventMessage::operator=(const EventMessage& other) {
  if (this == &other) return *this;
  assign(text, other.text);
  assign(channel, other.channel);
  assign(extraText, other.extraText);
  extraNumber = other.extraNumber;
  hidden = other.hidden;
  time = other.time;
  return *this;
}

unsigned int EventMessage::size() const {
  auto n = static_cast<unsigned int>(text.length + channel.length + 23);
  if (extraText.length > 0) n += static_cast<unsigned int>(extraText.length + 5);
  return n;
}

void EventMessage::write(unsigned char* buffer, unsigned int& pos) const {
  if (buffer == nullptr) {
    pos += size();
    return;
  }
  putText(text.c_str(), text.length, buffer, pos);
  putText(channel.c_str(), channel.length, buffer, pos);
  putUInt8(hidden ? 1 : 0, buffer, pos);
  uint64_t bits;
  memcpy(&bits, &time, sizeof bits);
  putUInt64(bits, buffer, pos);
  putUInt32(static_cast<unsigned int>(extraNumber), buffer, pos);
  if (extraText.length > 0) putText(extraText.c_str(), extraText.length, buffer, pos);
}

void EventMessage::readFrom(unsigned char* data, unsigned int length) {
  if (length <= 20) throw SerialisationException("Event message too short");
  unsigned int pos = 0;
  text.readFrom(data, length, pos);
  channel.readFrom(data, length, pos);
  if (uint64_t{pos} + 13 > length) throw SerialisationException("Event message too short");
  pos += 1;  // the sender's hidden flag: recomputed from the channel below
  uint64_t bits = getUInt64(data, pos);
  memcpy(&time, &bits, sizeof time);
  extraNumber = static_cast<int32_t>(getUInt32(data, pos));
  if (uint64_t{pos} + 5 < length) {
    extraText.readFrom(data, length, pos);
  } else {
    extraText.release();
  }
  computeHidden();
}

void EventMessage::clear() {
  text.release();
  channel.release();
  extraText.release();
  hidden = false;
  time = 0;
  extraNumber = 0;
}

void EventMessage::setBorrowed(bool b) {
  text.release();
  channel.release();
  extraText.release();
  text.setBorrowed(b);
  channel.setBorrowed(b);
  extraText.setBorrowed(b);
}

void EventMessage::computeHidden() {
  const char* prefix = HIDDEN_CHANNEL;
  hidden = false;
  if (channel.data == nullptr || prefix == nullptr) return;
  // Stops at the first difference: most channels differ at once.
  for (uint64_t i = 0;; ++i) {
    if (prefix[i] == '\0') {
      hidden = true;
      return;
    }
    if (i >= channel.length || channel.data[i] != prefix[i]) return;
  }
}

bool EventMessage::operator==(const EventMessage& other) const {
  return text.equals(other.text) && channel.equals(other.channel) && extraText.equals(other.extraText) &&
         time == other.time && extraNumber == other.extraNumber;
}

}  // namespace com::veloq::message
