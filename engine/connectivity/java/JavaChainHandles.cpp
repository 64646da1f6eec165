#include "connectivity/java/JavaChainHandles.h"

#include <stdexcept>
#include <unordered_map>

#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

struct HandleTable {
  com::veloq::Mutex mutex{"JavaChainHandles"};
  int64_t last = 0;
  std::unordered_map<int64_t, std::weak_ptr<Chain>> chains;
};

HandleTable& handles() {
  static HandleTable* table = new HandleTable;  // natives may run during exit
  return *table;
}

}  // namespace

int64_t JavaChainHandles::add(const std::shared_ptr<Chain>& chain) {
  HandleTable& table = handles();
  com::veloq::AutoMutex held(&table.mutex);
  const int64_t handle = ++table.last;
  table.chains.emplace(handle, chain);
  return handle;
}

void JavaChainHandles::release(int64_t handle) {
  HandleTable& table = handles();
  com::veloq::AutoMutex held(&table.mutex);
  table.chains.erase(handle);
}

std::shared_ptr<Chain> JavaChainHandles::find(int64_t handle) {
  HandleTable& table = handles();
  com::veloq::AutoMutex held(&table.mutex);
  const auto entry = table.chains.find(handle);
  std::shared_ptr<Chain> chain = entry == table.chains.end() ? nullptr : entry->second.lock();
  if (!chain) throw std::runtime_error("Chain has been destroyed");
  return chain;
}

}  // namespace com::tarnwell::connectivity10_11_1
