// HashUtil: digests chosen by an algorithm number, returned as hexadecimal
// text. Injected sources are named by HashUtil::hash(..., ALG_MD5); the
// native code cache uses ALG_SHA3_256.
//
// Algorithm numbers: 0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA3-256; any other number
// means MD5.
//
// Thread safety: a Hash object is used by one thread at a time; hash() uses
// only local state and may be called from any thread.
#ifndef VQENGINE_RUNTIME_HASHUTIL_H
#define VQENGINE_RUNTIME_HASHUTIL_H

#include <string>
#include <variant>

#include "runtime/MD5.h"
#include "runtime/SHA1.h"
#include "runtime/SHA256.h"
#include "runtime/SHA3.h"

namespace com::veloq::zavuvivivu {

class HashUtil {
 public:
  // One digest of the chosen kind; a default Hash holds an MD5.
  class Hash {
   public:
    enum algorithm_t : int { ALG_MD5 = 0, ALG_SHA1 = 1, ALG_SHA256 = 2, ALG_SHA3_256 = 3 };

    explicit Hash(algorithm_t algorithm = ALG_MD5);
    void add(const void* data, size_t numBytes);
    std::string getHash() const;

   private:
    std::variant<MD5, SHA1, SHA256, SHA3> digest_;
  };

  // The hexadecimal digest of the bytes with the chosen algorithm.
  static std::string hash(const unsigned char* data, size_t length, Hash::algorithm_t algorithm);
};

}  // namespace com::veloq::zavuvivivu

#endif
