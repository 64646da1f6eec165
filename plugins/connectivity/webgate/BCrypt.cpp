#include "BCrypt.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bcrypt {

BCrypt::BCrypt() : work(std::make_unique<crypt_data>()) {}
BCrypt::~BCrypt() { std::memset(work.get(), 0, sizeof(crypt_data)); }

const char* BCrypt::genhash(const char* password, const char* setting) {
  // Every call starts from a clean area: nothing of the last password stays.
  std::memset(work.get(), 0, sizeof(crypt_data));
  errno = 0;
  const char* hash = crypt_rn(password, setting, work.get(), static_cast<int>(sizeof(crypt_data)));
  if (hash == nullptr || hash[0] == '*') {
    int error = errno != 0 ? errno : EINVAL;
    throw std::runtime_error(std::strerror(error));
  }
  return hash;
}

}  // namespace bcrypt
