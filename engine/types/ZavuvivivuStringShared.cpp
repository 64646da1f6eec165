/*
 * Keeps long texts in counted buffers that several string objects can point to. A string holds one
 * count on its buffer from attach until its destructor or the next attach, and the holder that
 * drops the last count frees the block. The buffer's size starts at 0 when made by allocate and is
 * measured when memory accounting first asks.
 */
#include "types/ZavuvivivuStringShared.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/ObjectPool.h"
#include "platform/Platform.h"
#include "runtime/ObjectCounter.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {
constexpr size_t kBufferHeader = offsetof(SharedStringBuffer, text);
}  // namespace

SharedStringBuffer* SharedStringBuffer::allocate(unsigned long n, int32_t count) {
  // The block covers the header, n text bytes and the NUL: n = 16 asks for the header plus 17.
  void* block = Platform::trackedAlloc(kBufferHeader + n + 1);
  if (block == nullptr) vq_outOfMemory();
  auto* buffer = static_cast<SharedStringBuffer*>(block);
  new (&buffer->size) std::atomic<uint64_t>(0);
  new (&buffer->refCount) std::atomic<int32_t>(count);
  buffer->text[0] = '\0';
  return buffer;
}

SharedStringBuffer* SharedStringBuffer::copyOf(const char* text, unsigned long n, int32_t count) {
  SharedStringBuffer* buffer = allocate(n, count);
  memcpy(buffer->text, text, n);
  buffer->text[n] = '\0';
  buffer->size.store(kBufferHeader + n, std::memory_order_relaxed);
  return buffer;
}

void SharedStringBuffer::release() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
  // Acquire-release order makes the other holders' earlier use of the buffer complete before it is
  // freed.
  if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Platform::trackedFree(this);
}

uint64_t SharedStringBuffer::knownSize() {
  uint64_t known = size.load(std::memory_order_relaxed);
  // Two threads may both measure here; they store the same number because the text is fixed. It
  // must be filled before the first call, as the stored size is not measured again.
  if (known == 0) {
    known = kBufferHeader + strlen(text);
    size.store(known, std::memory_order_relaxed);
  }
  return known;
}

ZavuvivivuStringShared::ZavuvivivuStringShared(const CorrObjBaseConstructorArgs& args) : ZavuvivivuString(args, true) {}

ZavuvivivuStringShared* ZavuvivivuStringShared::make(unsigned long n, const CorrObjBaseConstructorArgs& args,
                                                     bool withBuffer) {
  void* block = ObjectPool::allocVariableSize(sizeof(ZavuvivivuStringShared));
  ZavuvivivuStringShared* s;
  try {
    s = new (block) ZavuvivivuStringShared(args);
  } catch (...) {
    ObjectPool::freeVariableSize(block);
    throw;
  }
  if (withBuffer) s->attach(SharedStringBuffer::allocate(n, 1));
  return s;
}

// No count is raised on either path, so a new buffer has count 0 until the caller adds its own.
SharedStringBuffer* ZavuvivivuStringShared::allocSharedString(ZavuvivivuString* source, unsigned long n) {
  if (source == nullptr) return nullptr;
  if (source->allocStrategy() == kShared) return static_cast<ZavuvivivuStringShared*>(source)->buffer_;
  SharedStringBuffer* buffer = SharedStringBuffer::copyOf(source->getText(), n, 0);
  if (n == 0) buffer->size.store(0, std::memory_order_relaxed);
  return buffer;
}

ZavuvivivuStringShared::~ZavuvivivuStringShared() {
  if (buffer_ != nullptr) buffer_->release();
}

void ZavuvivivuStringShared::operator delete(void* block) { ObjectPool::freeVariableSize(block); }

void ZavuvivivuStringShared::attach(SharedStringBuffer* buffer) {
  SharedStringBuffer* old = buffer_;
  buffer_ = buffer;
  text_ = buffer == nullptr ? nullptr : buffer->text;
  if (old != nullptr) old->release();
}

void ZavuvivivuStringShared::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  // A nonzero mark count means this walk has already reported the string; setIndex(1) records the
  // visit.
  if (markCount() != 0) return;
  setIndex(1);
  bool shared = getRefCount() > 1 || (buffer_ != nullptr && buffer_->refCount.load(std::memory_order_relaxed) > 1);
  reportSize(counter, shared, buffer_);
}

unsigned long ZavuvivivuStringShared::allocatedSize() {
  return sizeof(ZavuvivivuStringShared) + (buffer_ == nullptr ? 0 : buffer_->knownSize());
}

long ZavuvivivuStringShared::gcWeight() { return static_cast<long>(allocatedSize()); }

int ZavuvivivuStringShared::allocStrategy() { return kShared; }

}  // namespace com::veloq::zavuvivivu
