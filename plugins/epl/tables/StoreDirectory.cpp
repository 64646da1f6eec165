#include "StoreDirectory.h"

#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace com::veloq::storage_plugin {

namespace {

[[noreturn]] void refuse(const char* name) {
  throw std::runtime_error(std::string("Store file name must be a relative path inside the store directory: ") +
                           (name == nullptr ? "" : name));
}

// The canonical form of path (links followed), or "" when it does not
// resolve.
std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

std::string workingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) == nullptr ? std::string(".") : std::string(buffer);
}

}  // namespace

StoreDirectory::StoreDirectory() : directory_(workingDirectory()) {}

std::string StoreDirectory::resolve(const char* name) const {
  if (name == nullptr || *name == '\0' || *name == '/') refuse(name);
  std::string relative(name);
  std::string::size_type start = 0;
  while (start <= relative.size()) {
    std::string::size_type end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0) refuse(name);
    start = end + 1;
  }
  std::string::size_type slash = relative.rfind('/');
  std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (leaf.empty() || leaf == ".") refuse(name);
  std::string root = canonical(directory_);
  std::string parent = canonical(slash == std::string::npos ? directory_ : directory_ + "/" + relative.substr(0, slash));
  if (root.empty() || parent.empty()) refuse(name);
  bool inside = parent == root || (parent.compare(0, root.size(), root) == 0 &&
                                   (root == "/" || parent[root.size()] == '/'));
  if (!inside) refuse(name);
  return parent == "/" ? "/" + leaf : parent + "/" + leaf;
}

com::veloq::SQLite::Database StoreDirectory::open(const char* name, int openFlags) const {
  return com::veloq::SQLite::Database(resolve(name).c_str(), openFlags | SQLITE_OPEN_NOFOLLOW);
}

}  // namespace com::veloq::storage_plugin
