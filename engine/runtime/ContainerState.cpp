#include "runtime/ContainerState.h"

#include <vector>

#include "runtime/DirtyableObject.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Calls visit with every key of set, in slot order.
template <typename Key, typename Visit>
void forEachKey(vqtl::HashSet<Key>& set, Visit visit) {
  if (set.size() == 0) return;
  auto* slots = set.slots();
  for (uint64_t i = 0; i <= set.mask(); ++i) {
    if (vqtl::impl::isLive(slots[i].hash)) visit(slots[i].key);
  }
}

}  // namespace

void ContainerState::persistObjects(uint64_t containerId) {
  for (auto& slot : changed) {
    ObjectHeader header(containerId, slot.key);
    slot.value.second->updateRow(header, TypedValuesImpl<8, 1>(slot.value.first));
  }
  forEachKey(dirty, [](DirtyableObject* object) {
    object->persistImpl();
    object->clearDirty();
  });
  writeRemovals(containerId);
}

void ContainerState::writeRemovals(uint64_t containerId) {
  for (auto& slot : removed) {
    // An object whose type has no table (persistence off when it was made)
    // has no row to remove.
    if (added.contains(slot.key) || slot.value == nullptr) continue;
    ObjectHeader header(containerId, slot.key);
    slot.value->removeRow(header);
  }
}

void ContainerState::preDestroyContainer(uint64_t containerId) {
  writeRemovals(containerId);
  std::vector<uint64_t> ids;
  for (auto& slot : removed) ids.push_back(slot.key);
  for (uint64_t id : ids) removed.remove(id);
}

}  // namespace com::veloq::zavuvivivu::persistence
