// Files and directories named by UTF-8 paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_utf8.h"

namespace {

// Frees a libvqcommon text at the end of the scope.
struct FreeText {
  void operator()(char* text) const { vq_free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

// Everything before the last '/' or '\\'; empty when there is none.
std::string parentPart(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool statNative(const char* path, struct stat* info) {
  if (path == nullptr) return false;
  Text native(vq_UTF8ToCstr(path));
  return native != nullptr && stat(native.get(), info) == 0;
}

// Whether the native form of path is too long for any system call to take.
bool tooLongToName(const char* path) {
  Text native(vq_UTF8ToCstr(path));
  return native != nullptr && strlen(native.get()) >= PATH_MAX;
}

// mkdir's error, 0 when it made the directory (EINVAL for a path that has
// no native form).
int makeDirectory(const char* path) {
  Text native(vq_UTF8ToCstr(path));
  if (native == nullptr) return EINVAL;
  return mkdir(native.get(), 0777) == 0 ? 0 : errno;
}

}  // namespace

const char* Platform::getAbsolutePathUTF8(const char* path) {
  if (path == nullptr) return nullptr;
  Text native(vq_UTF8ToCstr(path));
  if (native == nullptr) return nullptr;
  const char* slash = strrchr(native.get(), '/');
  if (slash == nullptr) {
    // The working directory comes as UTF-8 already, like path itself.
    Text cwd(vq_getUTF8CurrentDirectory());
    if (cwd == nullptr) return vq_strdup(path);
    std::string absolute = std::string(cwd.get()) + "/" + path;
    return vq_strdup(absolute.c_str());
  }
  std::string directory(native.get(), static_cast<size_t>(slash - native.get()));
  Text resolved(realpath(directory.c_str(), nullptr));
  if (resolved == nullptr) return vq_strdup(path);
  std::string absolute = std::string(resolved.get()) + "/" + (slash + 1);
  return vq_CstrToUTF8(absolute.c_str());
}

std::string Platform::dirname(const std::string& path) {
  std::string parent = parentPart(path);
  if (parent.empty()) return ".";
  if (parent.back() == ':') parent += '\\';
  return parent;
}

bool Platform::createDirectory(const char* path) {
  if (path == nullptr) return false;
  const int error = makeDirectory(path);
  // Whether it was made or was there already, what counts is what exists
  // now; the look that finds nothing must not hide why it was not made.
  if (isDirectory(path)) return true;
  if (error != 0) errno = error;
  return false;
}

bool Platform::createDeepDirectory(const char* path) {
  if (path == nullptr) return false;
  if (isDirectory(path) || createDirectory(path)) return true;
  // A path too long to name can never be a directory: walking up it one
  // parent at a time would only nest a call per component and create
  // ancestors for nothing.
  if (tooLongToName(path)) return false;
  // Each step works on a strictly shorter parent, so the outermost missing
  // ancestor is created first and the recursion ends.
  std::string parent = parentPart(path);
  const int parentError = parent.empty() || createDeepDirectory(parent.c_str()) ? 0 : errno;
  if (createDirectory(path)) return true;
  // A parent that could not be made is the reason (its errno), not the
  // missing folder that then stops the path below it; a file in its place
  // is named by the path's own error (ENOTDIR).
  if (parentError != 0 && parentError != EEXIST) errno = parentError;
  return false;
}

bool Platform::isDirectory(const char* path) {
  struct stat info{};
  return statNative(path, &info) && S_ISDIR(info.st_mode);
}

bool Platform::directoryOrFileExists(const char* path) {
  struct stat info{};
  return statNative(path, &info);
}

int Platform::unlink(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Text native(vq_UTF8ToCstr(path));
  return ::unlink(native.get());
}

std::ofstream* Platform::openOFStreamUTF8(const char* path, bool truncate, bool binary) {
  std::ios::openmode mode = std::ios::out | (truncate ? std::ios::trunc : std::ios::app);
  if (binary) mode |= std::ios::binary;
  auto* stream = new std::ofstream();
  Text native(vq_UTF8ToCstr(path));
  if (native != nullptr) stream->open(native.get(), mode);
  return stream;
}

std::ifstream* Platform::openIFStreamUTF8(const char* path, bool binary) {
  Text absolute(const_cast<char*>(getAbsolutePathUTF8(path)));
  Text native(absolute != nullptr ? vq_UTF8ToCstr(absolute.get()) : nullptr);
  if (native == nullptr) throw std::runtime_error("Failed to allocate memory");
  return new std::ifstream(native.get(), binary ? std::ios::in | std::ios::binary : std::ios::in);
}
