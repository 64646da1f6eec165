/*
 * Creates, sizes and frees strings whose text sits inside the object. The capacity chosen in make
 * is stored in the object, and both delete and gcWeight read it back to find the pool, so it must
 * not change during the string's life.
 */
#include "types/ZavuvivivuStringInline.h"

namespace com::veloq::zavuvivivu {

namespace {
constexpr uint64_t kSmallCapacity = 8;
constexpr uint64_t kLargeCapacity = 16;
}  // namespace

// pool8 and pool16 (defined with the engine's static initialisation) hold
// the object and its text area: 8 characters and the NUL, or 15 and the NUL.

ZavuvivivuStringInline::ZavuvivivuStringInline(uint64_t capacity, const CorrObjBaseConstructorArgs& args,
                                               bool onOwnerList)
    : ZavuvivivuString(args, onOwnerList), HeadedArray(capacity) {
  text_ = textArea();
  textArea()[0] = '\0';
}

// n = 8 takes pool8 and n = 9 takes pool16; n must stay below 16, since the larger area keeps one
// byte for the NUL.
ZavuvivivuStringInline* ZavuvivivuStringInline::make(unsigned long n, const CorrObjBaseConstructorArgs& args) {
  uint64_t capacity = n <= kSmallCapacity ? kSmallCapacity : kLargeCapacity;
  ObjectPool& pool = capacity == kSmallCapacity ? pool8 : pool16;
  void* block = pool.alloc();
  try {
    return new (block) ZavuvivivuStringInline(capacity, args, true);
  } catch (...) {
    pool.free(block);
    throw;
  }
}

void ZavuvivivuStringInline::operator delete(ZavuvivivuStringInline* s, std::destroying_delete_t) {
  // The capacity has to be read while the object still exists.
  ObjectPool& pool = s->arraySize() <= kSmallCapacity ? pool8 : pool16;
  s->~ZavuvivivuStringInline();
  pool.free(s);
}

unsigned long ZavuvivivuStringInline::allocatedSize() { return sizeof(ZavuvivivuStringInline) + arraySize(); }

long ZavuvivivuStringInline::gcWeight() {
  return static_cast<long>((arraySize() <= kSmallCapacity ? pool8 : pool16).objectSize());
}

int ZavuvivivuStringInline::allocStrategy() { return kInline; }

}  // namespace com::veloq::zavuvivivu
