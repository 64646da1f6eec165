// ZavuvivivuStringInline: a string of at most 15 bytes stored inside the
// object, whose block comes from one of two pools: pool8 (room for 8 bytes
// and the NUL, capacity 8) or pool16 (15 bytes and the NUL, capacity 16).
// The capacity is the HeadedArray size word; the text area follows it.
//
// Contracts: made only by ZavuvivivuString::allocateString / create (and
// ZavuvivivuStringStatic, which places its own blocks); destruction returns
// the block to the pool its capacity names.
//
// Thread safety: as ZavuvivivuString; the pools may be used from any thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRINGINLINE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRINGINLINE_H

#include <new>

#include "platform/ObjectPool.h"
#include "types/ZavuvivivuString.h"
#include "vqtl/HeadedArray.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStringInline
    : public ZavuvivivuString,
      public vqtl::HeadedArray<ZavuvivivuStringInline, char, vqtl::headed_array_detail::DefaultSize, false> {
 public:
  // The blocks of the two sizes (made in events/StaticInitialisation.cpp).
  static ObjectPool pool8;
  static ObjectPool pool16;

  // An empty inline string for a text of n (< 16) bytes, from its pool.
  static ZavuvivivuStringInline* make(unsigned long n, const CorrObjBaseConstructorArgs& args);

  // Returns the block to the pool of its capacity.
  void operator delete(ZavuvivivuStringInline* s, std::destroying_delete_t);

  unsigned long allocatedSize() override;
  long gcWeight() override;
  int allocStrategy() override;

  char* textArea() { return elements(); }

 protected:
  ZavuvivivuStringInline(uint64_t capacity, const CorrObjBaseConstructorArgs& args, bool onOwnerList);
};

}  // namespace com::veloq::zavuvivivu

#endif
