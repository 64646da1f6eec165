// MD5: the 128-bit message digest of RFC 1321. The engine names injected
// sources and packages by the MD5 text of their bytes.
//
//   MD5 md5;
//   md5.add(text, length);
//   std::string hex = md5.getHash();   // 32 lower-case hex digits
//
// getHash does not disturb the running message: add may continue after it.
// Thread safety: none; one thread at a time per object.
#ifndef VQENGINE_RUNTIME_MD5_H
#define VQENGINE_RUNTIME_MD5_H

#include "runtime/Digest.h"

namespace com::veloq::zavuvivivu {

class MD5 : public Digest<MD5, 64> {
 public:
  static constexpr size_t kDigestBytes = 16;

  MD5() { reset(); }
  // Forgets all data and sets the initial state.
  void reset();
  // The digest of every byte added so far, as hexadecimal text.
  std::string getHash() const;
  // The same digest as 16 raw bytes into `buffer`.
  void getHash(unsigned char* buffer) const;
  using Digest::operator();

  size_t blockSize() const { return 64; }
  void compress(const uint8_t* blocks, size_t count) { compressBlocks(state_, blocks, count); }

 private:
  static void compressBlocks(uint32_t* state, const uint8_t* blocks, size_t count);

  uint32_t state_[4];
};

}  // namespace com::veloq::zavuvivivu

#endif
