// SHA1: the 160-bit Secure Hash Algorithm of FIPS 180-4.
//
// Same incremental interface as MD5: add, getHash (hex text or 20 raw
// bytes) without disturbing the running message, operator() to digest a
// whole message at once.
// Thread safety: none; one thread at a time per object.
#ifndef VQENGINE_RUNTIME_SHA1_H
#define VQENGINE_RUNTIME_SHA1_H

#include "runtime/Digest.h"

namespace com::veloq::zavuvivivu {

class SHA1 : public Digest<SHA1, 64> {
 public:
  static constexpr size_t kDigestBytes = 20;

  SHA1() { reset(); }
  void reset();
  std::string getHash() const;
  void getHash(unsigned char* buffer) const;
  using Digest::operator();

  size_t blockSize() const { return 64; }
  void compress(const uint8_t* blocks, size_t count) { compressBlocks(state_, blocks, count); }

  // The portable compression, used where the processor lacks the SHA
  // instructions; public so that the two forms can be checked alike.
  static void compressPortable(uint32_t* state, const uint8_t* blocks, size_t count);

 private:
  static void compressBlocks(uint32_t* state, const uint8_t* blocks, size_t count);

  uint32_t state_[5];
};

}  // namespace com::veloq::zavuvivivu

#endif
