// PooledText: a formatting buffer taken from the object pool and returned
// to it when the buffer goes; grow() replaces it by one twice the size.
//
//   PooledText text(PooledText::kLineSize);
//   const char* line = text.vformat(format, args);   // args stays usable
//
// Thread safety: one owner; the pool itself is thread-safe.
#ifndef VQENGINE_RUNTIME_POOLEDTEXT_H
#define VQENGINE_RUNTIME_POOLEDTEXT_H

#include <cstdarg>
#include <cstdio>

#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class PooledText {
 public:
  // The first size of a log line's buffer: it fits the usual line.
  static constexpr unsigned long kLineSize = 1024;

  explicit PooledText(unsigned long size)
      : size_(size), data_(static_cast<char*>(ObjectPool::allocVariableSize(size))) {}
  ~PooledText() { ObjectPool::freeVariableSize(data_); }
  PooledText(const PooledText&) = delete;
  PooledText& operator=(const PooledText&) = delete;

  // Replaces the buffer by one of twice the size (its text is dropped).
  void grow() {
    ObjectPool::freeVariableSize(data_);
    data_ = nullptr;
    size_ *= 2;
    data_ = static_cast<char*>(ObjectPool::allocVariableSize(size_));
  }
  // Expands format over args into the buffer, doubling it until the text
  // fits; each attempt reads its own copy of args. An encoding error (which
  // no size cures) gives the format itself.
  const char* vformat(const char* format, va_list args) {
    for (;;) {
      va_list attempt;
      va_copy(attempt, args);
      const int n = std::vsnprintf(data_, size_, format, attempt);
      va_end(attempt);
      if (n < 0) return format;
      if (static_cast<unsigned long>(n) < size_) return data_;
      grow();
    }
  }
  char* data() const { return data_; }
  unsigned long size() const { return size_; }

 private:
  unsigned long size_;
  char* data_;
};

}  // namespace com::veloq::zavuvivivu

#endif
