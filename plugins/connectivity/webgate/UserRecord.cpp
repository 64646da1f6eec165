/*
 * Checks a password against a stored bcrypt hash and keeps the expiry of a user's record. A match
 * stores the password's digest, which lets the next check of the same password return before
 * bcrypt runs.
 */
#include "UserRecord.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "BCrypt.h"
#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {
std::array<unsigned char, 32> digestOf(const std::string& password) {
  std::array<unsigned char, 32> digest;
  SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest.data());
  return digest;
}

UserRecord::time_point::rep nowRep() { return std::chrono::system_clock::now().time_since_epoch().count(); }
}  // namespace

// The expiry starts at the present moment, so a new record is not locked out.
UserRecord::UserRecord(std::string user, std::string passwordHash, bool configured)
    : user(std::move(user)), passwordHash(std::move(passwordHash)), expiry(nowRep()), configured(configured) {}

UserRecord::UserRecord(const UserRecord& other)
    : failedAttempts(other.failedAttempts.load()),
      coolDownLogged(other.coolDownLogged.load()),
      user(other.user),
      passwordHash(other.passwordHash),
      expiry(other.expiry.load()),
      configured(other.configured) {}

UserRecord::UserRecord(UserRecord&& other) noexcept : UserRecord(static_cast<const UserRecord&>(other)) {}

// Const, so it can be called on a container's elements. UnknownUsers does not re-sort its
// timeindex when the expiry changes here.
void UserRecord::setExpiry(int64_t seconds) const {
  expiry.store(com::veloq::deadlineAfter(std::chrono::system_clock::now(), std::chrono::seconds(seconds)).time_since_epoch().count());
}

bool UserRecord::checkPassword(const std::string& password) const {
  if (!configured || password.find('\0') != std::string::npos) return false;
  Digest digest = digestOf(password);
  {
    std::lock_guard<std::mutex> lock(passwordMutex);
    if (hasLastGood && CRYPTO_memcmp(digest.data(), lastGoodDigest.data(), digest.size()) == 0) return true;
  }
  // The lock is released by now, so two threads may hash the same password at once; both then
  // store the same digest.
  bcrypt::BCrypt hasher;
  // The stored hash carries its own salt and cost, which genhash reuses.
  const char* computed = hasher.genhash(password.c_str(), passwordHash.c_str());
  // Every character is compared: the time taken does not tell how many matched.
  size_t length = passwordHash.size();
  unsigned difference = 0;
  size_t i = 0;
  for (; computed[i] != '\0' && i < length; ++i)
    difference |= static_cast<unsigned char>(computed[i] ^ passwordHash[i]);
  // Catches unequal lengths: "ab" against "abc" stops at 2 with no difference, but 2 is not 3.
  if (computed[i] != '\0' || i != length) difference |= 1;
  if (difference != 0) return false;
  std::lock_guard<std::mutex> lock(passwordMutex);
  lastGoodDigest = digest;
  hasLastGood = true;
  return true;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
