// UserRecord: one user name's credentials and lock-out state for HTTP Basic
// authentication: the bcrypt hash from the users file (empty for a name
// that is not configured), the count of consecutive failures, the end of
// the current or last lock-out and whether its cool-down warning was logged.
//
// checkPassword accepts a configured record's password when its bcrypt hash
// matches the stored one (compared without an early exit). The last
// password that matched is remembered as its SHA-256 digest, never in
// clear, so a repeated request skips bcrypt with one digest and a
// constant-time comparison. A password holding a NUL byte never matches:
// bcrypt would see only the bytes before it.
//
// UnknownUsers holds the records of names not in the users file, by name
// (userindex) and by expiry, latest first (timeindex).
//
// Thread safety: failedAttempts, expiry and coolDownLogged are atomic and
// change without a lock; the remembered digest has its own mutex; bcrypt
// runs with no lock held. A record in UnknownUsers is guarded by the
// container's owner.
#ifndef VQ_WEBGATE_USERRECORD_H
#define VQ_WEBGATE_USERRECORD_H

#include <array>
#include <atomic>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

class UserRecord {
 public:
  using time_point = std::chrono::system_clock::time_point;

  UserRecord(std::string user, std::string passwordHash, bool configured);
  // Copies carry the counters and the expiry, never the remembered password.
  UserRecord(const UserRecord& other);
  UserRecord(UserRecord&& other) noexcept;
  UserRecord& operator=(const UserRecord&) = delete;

  const std::string& getUser() const noexcept { return user; }
  time_point getExpiry() const noexcept { return time_point(time_point::duration(expiry.load())); }
  // The expiry becomes now plus seconds (0: now).
  void setExpiry(int64_t seconds) const;
  bool isConfigured() const noexcept { return configured; }

  bool checkPassword(const std::string& password) const;

  mutable std::atomic<int64_t> failedAttempts{0};
  mutable std::atomic<bool> coolDownLogged{false};

 private:
  using Digest = std::array<unsigned char, 32>;

  const std::string user;
  const std::string passwordHash;
  mutable std::mutex passwordMutex;
  mutable Digest lastGoodDigest{};
  mutable bool hasLastGood = false;
  mutable std::atomic<time_point::rep> expiry;
  const bool configured;
};

namespace user_records {
struct userindex {};
struct timeindex {};
}  // namespace user_records

using UnknownUsers = boost::multi_index_container<
    UserRecord, boost::multi_index::indexed_by<
                    boost::multi_index::hashed_unique<
                        boost::multi_index::tag<user_records::userindex>,
                        boost::multi_index::const_mem_fun<UserRecord, const std::string&, &UserRecord::getUser>>,
                    boost::multi_index::ordered_non_unique<
                        boost::multi_index::tag<user_records::timeindex>,
                        boost::multi_index::const_mem_fun<UserRecord, UserRecord::time_point, &UserRecord::getExpiry>,
                        std::greater<UserRecord::time_point>>>>;

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
