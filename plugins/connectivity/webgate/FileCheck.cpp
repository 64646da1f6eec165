/*
 * Checks a path by the status of its native form, while the error texts are built from the path as
 * configured.
 */
#include "FileCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "vqcommon/vq_utf8.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

std::string nativePath(const std::string& path) {
  // The converted string is released with free, also when copying it into the result throws.
  std::unique_ptr<char, decltype(&std::free)> converted(vq_UTF8ToCstr(path.c_str()), &std::free);
  if (converted == nullptr) throw std::runtime_error("Failed to allocate memory");
  return std::string(converted.get());
}

void checkRegularFile(const std::string& path, const FileCheckTexts& texts) {
  std::string native = nativePath(path);
  struct stat status {};
  if (::stat(native.c_str(), &status) != 0) {
    // Kept at once, since later library calls may overwrite errno.
    int error = errno;
    if (error == ENOENT) throw std::runtime_error(texts.missing + path);
    if (error == EACCES) throw std::runtime_error(texts.denied + path);
    throw std::runtime_error(texts.other + path);
  }
  // A directory or FIFO passes stat and is turned away here.
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(texts.notFile(path));
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
