// The engine dump: with every context stopped, what each context's queue
// holds and the listeners of every monitor's instances there, as text or
// into a file inside the diagnostics directory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include <ext/stdio_filebuf.h>

#include "core/DiagnosticsDirectory.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "runtime/RequestRefusal.h"

namespace com::veloq::zavuvivivu {

namespace {

// The full names of the name store's entries, in table order.
std::vector<std::string> getNamedObjectLookupKeys() {
  NameStoreReadLock read(false);
  std::vector<std::string> keys;
  keys.reserve(NameStore::namespaceSize());
  for (auto it = NameStore::namespaceIterator(); it != NameStore::namespaceEnd(); ++it) {
    keys.emplace_back(it->value->getFullName());
  }
  return keys;
}

// The dump of every context; with selected, only those monitors' listeners
// and no queue contents.
void dump(std::ostream& out, const std::vector<std::string>* selected) {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "CorrImpl::toStringAll");
  std::sort(contexts.begin(), contexts.end(), [](const Context::ContextRef& a, const Context::ContextRef& b) {
    return a->getContextId() < b->getContextId();
  });
  std::vector<std::string> keys = getNamedObjectLookupKeys();
  NameStoreReadLock read(false);
  Context::RetryLockingFunctor stopped("toStringAll operation", false);
  stopped(100);
  out << "\n";
  for (const Context::ContextRef& context : contexts) {
    out << "context " << context->getName() << ":";
    if (selected != nullptr) {
      out << std::endl;
    } else {
      context->queueContentsToString(out);
    }
    for (const std::string& key : keys) {
      auto* monitor = dynamic_cast<Monitor*>(NameStore::lookupLocked(key.c_str(), false));
      if (monitor == nullptr) continue;
      if (selected != nullptr && std::find(selected->begin(), selected->end(), monitor->getFullName()) == selected->end())
        continue;
      monitor->toStringWithListeners(out, *context);
    }
  }
}

// Runs the dump into the file name (created or truncated) inside the
// diagnostics directory: empty, or the open-failure text.
std::string dumpToFile(const std::string& name, const std::vector<std::string>* selected) {
  int fd = DiagnosticsDirectory::open(name, O_TRUNC);
  if (fd < 0) throw RequestRefusal(DiagnosticsDirectory::openFailure(name));
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::out);
  std::ostream out(&file);
  dump(out, selected);
  out.flush();
  return "";
}

}  // namespace

void ZavuvivivuImplementation::toStringAll(std::ostream& out) { dump(out, nullptr); }

void ZavuvivivuImplementation::toStringSelect(std::ostream& out, const std::vector<std::string>& names) {
  dump(out, &names);
}

std::string ZavuvivivuImplementation::toStringAllRequest(const std::vector<std::string>& /*args*/) {
  try {
    std::ostringstream out;
    toStringAll(out);
    return out.str();
  } catch (const ZavuvivivuException& e) {
    throw RequestRefusal(e.what());
  }
}

std::string ZavuvivivuImplementation::toStringAllFile(const std::vector<std::string>& args) {
  if (args.empty()) throw RequestRefusal("Usage: toStringAllFile <filename>");
  try {
    return dumpToFile(args[0], nullptr);
  } catch (const ZavuvivivuException& e) {
    throw RequestRefusal(e.what());
  }
}

std::string ZavuvivivuImplementation::toStringSelectRequest(const std::vector<std::string>& args) {
  if (args.empty()) throw RequestRefusal("Usage: toStringSelect <monitor-name, monitor-name, ...>");
  try {
    std::ostringstream out;
    toStringSelect(out, args);
    return out.str();
  } catch (const ZavuvivivuException& e) {
    throw RequestRefusal(e.what());
  }
}

std::string ZavuvivivuImplementation::toStringSelectFile(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    throw RequestRefusal("Usage: toStringSelectFile <filename, monitor-name, monitor-name, ...>");
  }
  try {
    std::vector<std::string> names(args.begin() + 1, args.end());
    return dumpToFile(args[0], &names);
  } catch (const ZavuvivivuException& e) {
    throw RequestRefusal(e.what());
  }
}

}  // namespace com::veloq::zavuvivivu
