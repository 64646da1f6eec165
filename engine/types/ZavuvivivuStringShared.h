// ZavuvivivuStringShared: a string of 16 bytes or more whose text lives in a
// SharedStringBuffer. Copies into other contexts point at the same buffer
// and raise its count; the last string to let go frees it, on whatever
// thread that is.
//
// SharedStringBuffer: { size, refCount, text bytes, NUL }, allocated through
// the platform allocator. size is the header size plus the text length, or 0
// until first needed by memory accounting (a buffer made for flattening
// starts at 0); the text never changes once filled.
//
// Thread safety: a buffer's count and size are atomic; everything else as
// ZavuvivivuString.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRINGSHARED_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRINGSHARED_H

#include <atomic>
#include <cstdint>

#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

struct SharedStringBuffer {
  std::atomic<uint64_t> size;
  std::atomic<int32_t> refCount;
  char text[1];

  // A buffer with room for n text bytes and the NUL: size 0, the given
  // count, first byte NUL.
  static SharedStringBuffer* allocate(unsigned long n, int32_t count);
  // A buffer holding a copy of the n bytes at text (size set).
  static SharedStringBuffer* copyOf(const char* text, unsigned long n, int32_t count);
  // One holder less; frees the buffer at 0.
  void release();
  // size, computed from the text and stored when still 0.
  uint64_t knownSize();
};

class ZavuvivivuStringShared : public ZavuvivivuString {
 public:
  // An empty shared string, with a fresh empty buffer of room n when
  // withBuffer.
  static ZavuvivivuStringShared* make(unsigned long n, const CorrObjBaseConstructorArgs& args, bool withBuffer);
  // The buffer for a shared copy of source (n its length): source's own
  // when source is shared, else a new one (count 0) with source's text;
  // null for null. The caller raises the count.
  static SharedStringBuffer* allocSharedString(ZavuvivivuString* source, unsigned long n);

  // Releases the buffer.
  ~ZavuvivivuStringShared() override;
  void operator delete(void* block);

  // Points the string at buffer (which already counts this holder),
  // releasing a buffer held before.
  void attach(SharedStringBuffer* buffer);
  SharedStringBuffer* getBuffer() const { return buffer_; }

  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  unsigned long allocatedSize() override;
  long gcWeight() override;
  int allocStrategy() override;

 private:
  explicit ZavuvivivuStringShared(const CorrObjBaseConstructorArgs& args);

  SharedStringBuffer* buffer_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
