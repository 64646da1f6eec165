#include "message/StringMessage.h"

#include <cstring>

#include "message/MessageBytes.h"
#include "message/SerialisationException.h"
#include "platform/Platform.h"

namespace com::veloq::message {

StringMessage::StringMessage(const char* s) { init(s); }

StringMessage::StringMessage(const char* s, unsigned int n) { init(s, n); }

StringMessage::StringMessage(const StringMessage& other) {
  if (other.text != nullptr) init(other.text, other.length);
}

StringMessage::StringMessage(unsigned char* body, unsigned int bodyLength) {
  if (bodyLength < 4) throw SerialisationException("String message too short");
  unsigned int pos = 0;
  uint64_t s = getUInt32(body, pos);
  if (4 + s >= bodyLength || body[4 + s] != 0) throw SerialisationException("String message not null-terminated");
  init(reinterpret_cast<const char*>(body + 4), static_cast<unsigned int>(s));
}

StringMessage::~StringMessage() { Platform::opt_char8free(text); }

void StringMessage::init(const char* s) {
  if (s == nullptr) s = "";
  init(s, static_cast<unsigned int>(strlen(s)));
}

void StringMessage::init(const char* s, unsigned int n) {
  char* copy = Platform::opt_char8alloc(n);
  memcpy(copy, s, n);
  copy[n] = '\0';
  Platform::opt_char8free(text);
  text = copy;
  length = n;
}

void StringMessage::write(unsigned char* buffer, unsigned int& position) const {
  putUInt32(length, buffer, position);
  if (buffer != nullptr && length > 0) memcpy(buffer + position, text, length);
  position += length;
  putUInt8(0, buffer, position);
}

bool StringMessage::operator==(const StringMessage& other) const {
  if (length != other.length) return false;
  if ((text == nullptr) != (other.text == nullptr)) return false;
  return text == nullptr || memcmp(text, other.text, length) == 0;
}

}  // namespace com::veloq::message
