/*
 * Checks password verification, copying and expiry order of user records against hashes made on
 * the spot with crypt, so that no expected value is stored here. One helper produces those hashes;
 * the record tests pass them to the constructor and then ask checkPassword, while the BCrypt test
 * feeds one back through genhash.
 */
#include "UserRecord.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "BCrypt.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

// A bcrypt hash of password at cost 4 in the given prefix's form.
std::string hashOf(const std::string& password, const char* prefix = "$2b$") {
  const char* setting = crypt_gensalt(prefix, 4, nullptr, 0);
  EXPECT_NE(setting, nullptr);
  // Copied at once, as crypt_gensalt returns a pointer to static storage that a later call
  // overwrites.
  std::string salt(setting);
  const char* hash = crypt(password.c_str(), salt.c_str());
  EXPECT_NE(hash, nullptr);
  return hash;
}

TEST(UserRecord, AcceptsTheRightPasswordOfEachBcryptForm) {
  for (const char* prefix : {"$2b$", "$2a$", "$2y$"}) {
    UserRecord record("bob", hashOf("s3cret", prefix), true);
    EXPECT_TRUE(record.checkPassword("s3cret")) << prefix;
    EXPECT_FALSE(record.checkPassword("s3cret ")) << prefix;
    EXPECT_FALSE(record.checkPassword("")) << prefix;
    // Repeated answers, remembered or not, stay the same.
    EXPECT_TRUE(record.checkPassword("s3cret")) << prefix;
    EXPECT_FALSE(record.checkPassword("S3cret")) << prefix;
  }
}

TEST(UserRecord, APasswordHoldingANulByteNeverMatches) {
  // bcrypt would see only "s3cret" and accept it.
  UserRecord record("bob", hashOf("s3cret"), true);
  // The explicit length keeps the bytes after the NUL: 6 + 1 + 5 = 12. Without it the string would
  // end at the NUL and be the right password.
  EXPECT_FALSE(record.checkPassword(std::string("s3cret\0extra", 12)));
  EXPECT_TRUE(record.checkPassword("s3cret"));
  EXPECT_FALSE(record.checkPassword(std::string("s3cret\0", 7)));
}

TEST(UserRecord, ANameOutsideTheFileNeverAuthenticates) {
  UserRecord unknown("eve", "", false);
  EXPECT_FALSE(unknown.checkPassword(""));
  EXPECT_FALSE(unknown.checkPassword("anything"));
}

TEST(UserRecord, CopiesCarryTheCountersAndExpiry) {
  UserRecord record("bob", hashOf("pw"), true);
  record.failedAttempts = 2;
  record.coolDownLogged = true;
  record.setExpiry(30);
  UserRecord copy(record);
  EXPECT_EQ(copy.failedAttempts.load(), 2);
  EXPECT_TRUE(copy.coolDownLogged.load());
  EXPECT_EQ(copy.getExpiry(), record.getExpiry());
  // Five seconds of slack below the 30 set above, for a slow run.
  EXPECT_GT(copy.getExpiry(), std::chrono::system_clock::now() + std::chrono::seconds(25));
  EXPECT_TRUE(copy.checkPassword("pw"));
}

TEST(BCrypt, ASettingThatIsNoBcryptHashIsRefused) {
  bcrypt::BCrypt hasher;
  for (const char* setting : {"$2b$xx", "", "$2y$04$short"}) {
    EXPECT_THROW(hasher.genhash("pw", setting), std::runtime_error) << setting;
  }
  std::string hash = hashOf("pw");
  // A whole hash serves as its own setting: bcrypt reads prefix, cost and salt from its first 29
  // characters, so the same password gives the same hash.
  EXPECT_EQ(std::string(hasher.genhash("pw", hash.c_str())), hash);
}

TEST(UnknownUsers, AreFoundByNameAndOrderedLatestExpiryFirst) {
  UnknownUsers users;
  UserRecord soon("a", "", false);
  UserRecord later("b", "", false);
  later.setExpiry(100);
  // The earlier expiry goes in first, so plain insertion order would put "a" in front and fail the
  // check below.
  users.insert(soon);
  users.insert(later);
  auto& byTime = users.get<user_records::timeindex>();
  EXPECT_EQ(byTime.begin()->getUser(), "b");
  EXPECT_EQ(users.get<user_records::userindex>().count("a"), 1u);
  EXPECT_FALSE(users.insert(UserRecord("a", "", false)).second);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
