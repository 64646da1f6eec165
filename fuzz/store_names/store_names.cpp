// A table store's file name, as ROZ names it when it opens a store: the
// store directory's confinement (StoreDirectory::resolve: relative, no
// "..", the parent, links followed, inside the directory), then the open of
// the confined file. The directory holds a subfolder, a link to it and a
// link that leads outside. Checked: every name that resolves lies inside
// the directory; every other name gets the confinement error.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "StoreDirectory.h"

using com::veloq::storage_plugin::StoreDirectory;

namespace {

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

// The store directory of the run: <scratch>/stores with stores/sub,
// stores/inside -> sub and stores/outside -> the scratch folder above.
const StoreDirectory& directory() {
  static const StoreDirectory* made = [] {
    static com::veloq::fuzz::ScratchFile scratch(".db");
    const std::string base = scratch.path().substr(0, scratch.path().rfind('/'));
    const std::string stores = base + "/stores";
    mkdir(stores.c_str(), 0700);
    mkdir((stores + "/sub").c_str(), 0700);
    symlink("sub", (stores + "/inside").c_str());
    symlink("..", (stores + "/outside").c_str());
    auto* d = new StoreDirectory();
    d->setDirectory(stores);
    return d;
  }();
  return *made;
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const StoreDirectory& stores = directory();
  std::string resolved;
  try {
    resolved = stores.resolve(name.c_str());
  } catch (const std::exception&) {
    return 0;  // the confinement error
  }
  const std::string root = canonical(stores.directory());
  const std::string parent = resolved.substr(0, resolved.rfind('/'));
  if (parent != root && parent.compare(0, root.size() + 1, root + "/") != 0) __builtin_trap();
  if (canonical(parent) != parent) __builtin_trap();
  try {
    stores.open(name.c_str(), SQLITE_OPEN_READONLY);
  } catch (const std::exception&) {
    // SQLite's error for a file that is not there.
  }
  return 0;
}
