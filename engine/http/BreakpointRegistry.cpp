#include "http/BreakpointRegistry.h"

#include <mutex>
#include <set>

namespace com::veloq::zavuvivivu {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<unsigned> ids;
  unsigned nextId = 1;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

unsigned BreakpointRegistry::addBreak() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  unsigned id = r.nextId++;
  r.ids.insert(id);
  return id;
}

void BreakpointRegistry::removeBreak(unsigned id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ids.erase(id);
}

bool BreakpointRegistry::hasBreak(unsigned id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.ids.count(id) != 0;
}

}  // namespace com::veloq::zavuvivivu
