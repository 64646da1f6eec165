// StringBuffer: a growable text buffer in pooled blocks.
//
// Writers append C strings and single characters; the text carries no
// terminator until terminate() writes one (which later appends overwrite).
// The fields are public: callers may append a character on them directly
// after making room with reserve(). Storage comes from
// ObjectPool::allocVariableSize and grows by doubling from 256 bytes.
// Exhausted memory, or a text longer than a 32-bit size can count, ends the
// process through vq_outOfMemory().
//
// Thread safety: a StringBuffer is used by one thread at a time.
#ifndef VQCLIENT_ENGINECLIENT_STRINGBUFFER_H
#define VQCLIENT_ENGINECLIENT_STRINGBUFFER_H

#include <cstdint>
#include <cstring>

namespace com::veloq {

namespace stringbuffer_detail {

// Storage policy: every byte lives in the pooled block.
struct NoArray {};

// Makes *capacity at least needed: 256 for a buffer without storage, else
// twice the capacity, doubled until needed fits. The old capacity bytes move
// to the new block. Returns the old block (null when there was none) for the
// caller to release() once it has read what it needs from it.
char* grow(char** data, uint32_t* capacity, uint64_t needed);
// Frees a block of grow(); null is ignored.
void release(char* data);

template <typename Storage, typename Derived>
class T_StringBuffer {
 public:
  T_StringBuffer() = default;
  ~T_StringBuffer() { release(data); }

  T_StringBuffer(const T_StringBuffer&) = delete;
  T_StringBuffer& operator=(const T_StringBuffer&) = delete;

  // Appends text without its terminator. text may lie in this buffer's own
  // text: the block it lies in is kept until it has been copied.
  Derived& operator<<(const char* text) {
    size_t length = strlen(text);
    if (length == 0) return static_cast<Derived&>(*this);
    uint64_t needed = static_cast<uint64_t>(size) + length;
    char* retired = needed > capacity ? grow(&data, &capacity, needed) : nullptr;
    memcpy(data + size, text, length);
    if (retired != nullptr) release(retired);
    size += static_cast<uint32_t>(length);
    return static_cast<Derived&>(*this);
  }

  Derived& operator<<(char c) {
    reserve(static_cast<uint64_t>(size) + 1);
    data[size++] = c;
    return static_cast<Derived&>(*this);
  }

  // Writes a zero byte after the text without counting it.
  void terminate() {
    reserve(static_cast<uint64_t>(size) + 1);
    data[size] = '\0';
  }

  // Makes room for needed bytes in all.
  void reserve(uint64_t needed) {
    if (needed > capacity) release(grow(&data, &capacity, needed));
  }

  char* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

}  // namespace stringbuffer_detail

class StringBuffer : public stringbuffer_detail::T_StringBuffer<stringbuffer_detail::NoArray, StringBuffer> {};

}  // namespace com::veloq

#endif
