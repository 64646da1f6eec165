// bcrypt::BCrypt: the bcrypt hash of a password under the cost and salt of
// a stored hash ("$2a$", "$2b$" or "$2y$"), through libxcrypt's crypt_rn
// into the object's own work area, cleared before each call.
//
// genhash returns the hash, valid until the next call on this object; a
// setting that is not a valid bcrypt hash throws std::runtime_error with the
// system's description of the error (strerror(errno)).
//
// Thread safety: one object per thread; separate objects run in parallel.
#ifndef VQ_WEBGATE_BCRYPT_H
#define VQ_WEBGATE_BCRYPT_H

#include <memory>

struct crypt_data;

namespace bcrypt {

class BCrypt {
 public:
  BCrypt();
  ~BCrypt();
  BCrypt(const BCrypt&) = delete;
  BCrypt& operator=(const BCrypt&) = delete;

  const char* genhash(const char* password, const char* setting);

 private:
  std::unique_ptr<crypt_data> work;
};

}  // namespace bcrypt

#endif
