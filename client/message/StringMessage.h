// StringMessage: the body of a delete message: the name of what is to be
// deleted. Body on the wire: S (4), the S characters, 0x00.
//
// Thread safety: not synchronised.
#ifndef VQCLIENT_MESSAGE_STRINGMESSAGE_H
#define VQCLIENT_MESSAGE_STRINGMESSAGE_H

#include <cstdint>

namespace com::veloq::message {

class StringMessage {
 public:
  StringMessage() = default;
  // A copy of s; null is taken as empty.
  explicit StringMessage(const char* s);
  // A copy of the first n bytes of s, terminated.
  StringMessage(const char* s, unsigned int n);
  StringMessage(const StringMessage& other);
  // Reads a string body of length bytes. Throws SerialisationException
  // "String message too short" or "String message not null-terminated".
  StringMessage(unsigned char* body, unsigned int length);
  StringMessage& operator=(const StringMessage&) = delete;
  virtual ~StringMessage();

  // Replace the text like the matching constructors.
  void init(const char* s);
  void init(const char* s, unsigned int n);

  // Appends the body at position; with a null buffer only measures.
  void write(unsigned char* buffer, unsigned int& position) const;

  bool operator==(const StringMessage& other) const;
  bool operator!=(const StringMessage& other) const { return !(*this == other); }

  char* text = nullptr;
  uint32_t length = 0;
};

}  // namespace com::veloq::message

#endif
