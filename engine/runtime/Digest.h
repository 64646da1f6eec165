// Digest: the incremental machinery that the content digests (MD5, SHA1,
// SHA256, SHA3) share: bytes are gathered into whole blocks, which the
// concrete digest compresses; a partial block waits in a buffer.
//
// Whole blocks are compressed straight from the caller's memory; only the
// trailing partial block is copied. A concrete digest provides
//   size_t blockSize() const;
//   void compress(const uint8_t* blocks, size_t count);   // count whole blocks
//   void reset();
//   std::string getHash() const;
//
// Thread safety: none; a digest object is used by one thread at a time.
#ifndef VQENGINE_RUNTIME_DIGEST_H
#define VQENGINE_RUNTIME_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace com::veloq::zavuvivivu {

// Lower-case hexadecimal text of the bytes, most significant nibble first.
std::string digestHex(const uint8_t* bytes, size_t count);

inline uint32_t loadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t loadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// Writes `count` state words most significant byte first (SHA-1, SHA-256).
inline void storeBE32(const uint32_t* words, size_t count, unsigned char* out) {
  for (size_t i = 0; i < count; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(words[i] >> (24 - 8 * j));
}

template <class Derived, size_t MaxBlockBytes>
class Digest {
 public:
  // Appends bytes to the message.
  void add(const void* data, size_t numBytes) {
    auto& self = static_cast<Derived&>(*this);
    const size_t block = self.blockSize();
    auto* in = static_cast<const uint8_t*>(data);
    if (buffered_ != 0) {
      size_t take = block - buffered_;
      if (take > numBytes) take = numBytes;
      std::memcpy(buffer_ + buffered_, in, take);
      buffered_ += take;
      in += take;
      numBytes -= take;
      if (buffered_ < block) return;
      self.compress(buffer_, 1);
      processed_ += block;
      buffered_ = 0;
    }
    const size_t whole = numBytes / block;
    if (whole != 0) {
      self.compress(in, whole);
      processed_ += whole * block;
      in += whole * block;
      numBytes -= whole * block;
    }
    if (numBytes != 0) {
      std::memcpy(buffer_, in, numBytes);
      buffered_ = numBytes;
    }
  }

  // reset, add the bytes, getHash.
  std::string operator()(const void* data, size_t numBytes) {
    auto& self = static_cast<Derived&>(*this);
    self.reset();
    add(data, numBytes);
    return self.getHash();
  }
  std::string operator()(const std::string& text) { return (*this)(text.data(), text.size()); }

 protected:
  void clearBlocks() {
    processed_ = 0;
    buffered_ = 0;
  }

  uint64_t processed_ = 0;  // bytes compressed in whole blocks
  uint64_t buffered_ = 0;   // bytes waiting in buffer_
  uint8_t buffer_[MaxBlockBytes];
};

// Finishes a 64-byte-block digest (MD5, SHA-1, SHA-256): writes 0x80, zeros
// and the message length in bits after the pending bytes into a scratch copy
// and compresses the final one or two blocks with `compress(blocks, count)`.
// The caller's buffer is not changed.
template <class Compress>
void finishLengthPadded(const uint8_t* pending, size_t pendingBytes, uint64_t totalBytes, bool bigEndianLength,
                        Compress&& compress) {
  uint8_t tail[128] = {};
  std::memcpy(tail, pending, pendingBytes);
  tail[pendingBytes] = 0x80;
  // 56 or more pending bytes leave no room for the 8-byte length.
  const size_t blocks = pendingBytes < 56 ? 1 : 2;
  const uint64_t bits = totalBytes * 8;
  uint8_t* length = tail + blocks * 64 - 8;
  for (int i = 0; i < 8; ++i) {
    const int shift = bigEndianLength ? 56 - 8 * i : 8 * i;
    length[i] = static_cast<uint8_t>(bits >> shift);
  }
  compress(tail, blocks);
}

}  // namespace com::veloq::zavuvivivu

#endif
