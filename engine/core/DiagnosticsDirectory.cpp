#include "core/DiagnosticsDirectory.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

// The working directory when the engine library loaded.
const std::string startDirectory = [] {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}();

thread_local int unrestrictedDepth = 0;

// The path with links resolved, or empty when it does not exist.
std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (resolved == nullptr) return std::nullopt;
  return std::string(resolved.get());
}

bool hasParentComponent(const std::string& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string DiagnosticsDirectory::path() {
  const char* configured = std::getenv("VQ_DIAGNOSTICS_DIR");
  std::string directory = configured != nullptr && *configured != '\0' ? configured : startDirectory;
  return realPath(directory).value_or(directory);
}

std::optional<std::string> DiagnosticsDirectory::resolve(const std::string& name) {
  if (isUnrestricted()) return name;
  if (name.empty() || name.back() == '/' || hasParentComponent(name)) return std::nullopt;
  std::string directory = path();
  std::string candidate = name[0] == '/' ? name : directory + "/" + name;
  size_t slash = candidate.rfind('/');
  std::string leaf = candidate.substr(slash + 1);
  if (leaf.empty() || leaf == ".") return std::nullopt;
  // The folder the file lands in, links resolved, must be the directory or
  // lie below it.
  std::optional<std::string> folder = realPath(slash == 0 ? "/" : candidate.substr(0, slash));
  if (!folder) return std::nullopt;
  bool inside = *folder == directory || (folder->size() > directory.size() &&
                                         folder->compare(0, directory.size(), directory) == 0 &&
                                         ((*folder)[directory.size()] == '/' || directory == "/"));
  if (!inside) return std::nullopt;
  return *folder + "/" + leaf;
}

int DiagnosticsDirectory::open(const std::string& name, int flags) {
  if (isUnrestricted()) return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  std::optional<std::string> resolved = resolve(name);
  if (!resolved) return -1;
  return ::open(resolved->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
}

std::string DiagnosticsDirectory::openFailure(const std::string& name) {
  const int error = errno;
  return "Unable to open file \"" + name + "\": " + refusalReason(name, error);
}

std::string DiagnosticsDirectory::refusalReason(const std::string& name, int error) {
  if (!isUnrestricted()) {
    if (name.empty() || name.back() == '/') return "it names no file";
    if (hasParentComponent(name)) return "a name with a \"..\" part is refused";
    const std::string directory = path();
    const std::string candidate = name[0] == '/' ? name : directory + "/" + name;
    const size_t slash = candidate.rfind('/');
    if (!realPath(slash == 0 ? "/" : candidate.substr(0, slash))) return "its folder does not exist";
    if (!resolve(name)) return "it lies outside the diagnostics folder " + directory + " (VQ_DIAGNOSTICS_DIR)";
    struct stat info {};
    if (lstat(candidate.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return "a link stands where the file would be";
    }
  }
  if (error == 0) return "it cannot be opened";
  char text[256] = "";
  vq_strerror(text, sizeof text, error);
  return text;
}

DiagnosticsDirectory::Unrestricted::Unrestricted() { ++unrestrictedDepth; }

DiagnosticsDirectory::Unrestricted::~Unrestricted() { --unrestrictedDepth; }

bool DiagnosticsDirectory::isUnrestricted() { return unrestrictedDepth > 0; }

}  // namespace com::veloq::zavuvivivu
