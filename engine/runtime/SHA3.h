// SHA3: the SHA-3 hash of FIPS 202 (Keccak-f[1600] with the SHA-3 domain
// byte 0x06). The native code cache keys compiled modules by SHA3-256.
//
//   SHA3 sha3(SHA3::SHA3_256);
//   sha3.add(bytes, length);
//   std::string hex = sha3.getHash();   // 64 hex digits for 256 bits
//
// The block (rate) is 200 - 2 * bits / 8 bytes: 136 for SHA3-256. getHash
// does not disturb the running message; the size survives reset.
// Thread safety: none; one thread at a time per object.
#ifndef VQENGINE_RUNTIME_SHA3_H
#define VQENGINE_RUNTIME_SHA3_H

#include "runtime/Digest.h"

namespace com::veloq::zavuvivivu {

class SHA3 : public Digest<SHA3, 144> {
 public:
  enum Bits { SHA3_224 = 224, SHA3_256 = 256, SHA3_384 = 384, SHA3_512 = 512 };

  explicit SHA3(Bits bits = SHA3_256);
  void reset();
  std::string getHash() const;
  using Digest::operator();

  size_t blockSize() const { return blockSize_; }
  void compress(const uint8_t* blocks, size_t count);

 private:
  uint64_t lanes_[25];
  size_t blockSize_;
  Bits bits_;
};

}  // namespace com::veloq::zavuvivivu

#endif
