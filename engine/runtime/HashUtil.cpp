/*
 * Puts four digest classes behind one variant: the constructor picks the alternative by algorithm
 * number, and add and getHash visit whichever it holds.
 */
#include "runtime/HashUtil.h"

namespace com::veloq::zavuvivivu {

HashUtil::Hash::Hash(algorithm_t algorithm) {
  // digest_ starts out as its first alternative, MD5, so only the other kinds need emplacing.
  switch (algorithm) {
    case ALG_SHA1: digest_.emplace<SHA1>(); break;
    case ALG_SHA256: digest_.emplace<SHA256>(); break;
    case ALG_SHA3_256: digest_.emplace<SHA3>(SHA3::SHA3_256); break;
    default: break;  // MD5, as for any unknown number
  }
}

void HashUtil::Hash::add(const void* data, size_t numBytes) {
  std::visit([&](auto& digest) { digest.add(data, numBytes); }, digest_);
}

std::string HashUtil::Hash::getHash() const {
  return std::visit([](const auto& digest) { return digest.getHash(); }, digest_);
}

std::string HashUtil::hash(const unsigned char* data, size_t length, Hash::algorithm_t algorithm) {
  Hash digest(algorithm);
  digest.add(data, length);
  return digest.getHash();
}

}  // namespace com::veloq::zavuvivivu
