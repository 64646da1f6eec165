#include "events/PrimaryKeyLookup.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "events/HyperVolume.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

HyperTree::PrimaryKeyLookup::PrimaryKeyLookup(HyperTree& tree, unsigned dim)
    : tree_(tree),
      dim_(dim),
      kind_(tree.kind(dim)),
      map_(1, PartitionType::Hash{kind_}, PartitionType::Equal{kind_}) {}

HyperTree::PrimaryKeyLookup::~PrimaryKeyLookup() {
  for (auto& [key, boxes] : map_) {
    for (KeyedBox* box = boxes.keyed; box != nullptr;) {
      KeyedBox* next = box->next;
      freeKeyedBox(box);
      box = next;
    }
    if (kind_ == PartitionType::kString) const_cast<PartitionType&>(key).s.release();
  }
}

void HyperTree::PrimaryKeyLookup::countKey(int delta) {
  tree_.stringBoundCounts_[2 * dim_ + 1] += delta;
  tree_.stringBoundCounts_[2 * dim_ + 2] += delta;
}

HyperTree::PrimaryKeyLookup::Map::iterator HyperTree::PrimaryKeyLookup::entryFor(const PartitionType& key) {
  auto [it, inserted] = map_.try_emplace(key);
  if (inserted && kind_ == PartitionType::kString) key.s.retain();
  return it;
}

void HyperTree::PrimaryKeyLookup::eraseIfEmpty(Map::iterator it) {
  if (!it->second.empty()) return;
  PartitionType key = it->first;
  map_.erase(it);
  if (kind_ == PartitionType::kString) key.s.release();
}

HyperTree::PrimaryKeyLookup::KeyedBox* HyperTree::PrimaryKeyLookup::newKeyedBox(void* data,
                                                                                const HyperVolume& volume) {
  auto* box = static_cast<KeyedBox*>(
      ObjectPool::allocVariableSize(sizeof(KeyedBox) + (tree_.boundCount_ + 1) * sizeof(PartitionType)));
  box->data = data;
  box->next = nullptr;
  box->prev = nullptr;
  PartitionType* bounds = box->bounds();
  HyperVolume::copyEntries(tree_, volume.getEntries(), bounds);
  // The hash probe has answered the key dimension: open it, so that the
  // check after the probe looks only at the other bounds.
  PartitionType& lower = bounds[2 * dim_ + 1];
  PartitionType& upper = bounds[2 * dim_ + 2];
  if (kind_ == PartitionType::kString) {
    lower.s.release();
    upper.s.release();
    lower.s = HyperString::none(false, false);
    upper.s = HyperString::none(true, false);
  } else {
    lower.i = std::numeric_limits<int64_t>::min();
    upper.i = std::numeric_limits<int64_t>::min();
  }
  return box;
}

void HyperTree::PrimaryKeyLookup::freeKeyedBox(KeyedBox* box) {
  HyperVolume::releaseEntries(tree_, box->bounds());
  ObjectPool::freeVariableSize(box);
}

void* HyperTree::PrimaryKeyLookup::tryAdd(void* data, HyperVolume& volume) {
  if (volume.tryPrimaryKeyOptimization(dim_).first) {
    const PartitionType& key = volume.getKeyValue();
    auto [it, inserted] = map_.try_emplace(key);
    if (kind_ == PartitionType::kString) {
      countKey(1);
      if (inserted) {
        key.s.retain();
      } else {
        volume.shareKeyValue(it->first);
      }
    }
    it->second.exact.insert(data);
    ++pairs_;
    return data;
  }
  if (!volume.keyDimension(dim_)) return nullptr;
  const PartitionType& key = volume.getEntries()[2 * dim_ + 1];
  auto found = map_.find(key);
  if (found != map_.end() && found->second.keyedCount >= kKeyedPerKey) return nullptr;
  Boxes& boxes = (found != map_.end() ? found : entryFor(key))->second;
  KeyedBox* box = newKeyedBox(data, volume);
  box->next = boxes.keyed;
  if (box->next != nullptr) box->next->prev = box;
  boxes.keyed = box;
  ++boxes.keyedCount;
  ++pairs_;
  if (kind_ == PartitionType::kString) countKey(1);
  tree_.countStringBounds(box->bounds(), 1);
  volume.setKeyed(true);
  return box;
}

void HyperTree::PrimaryKeyLookup::tryRemove(HyperVolume& volume, void* handle) {
  --pairs_;
  if (kind_ == PartitionType::kString) countKey(-1);
  if (volume.isKeyed()) {
    auto* box = static_cast<KeyedBox*>(handle);
    auto it = map_.find(volume.getEntries()[2 * dim_ + 1]);
    volume.setKeyed(false);
    tree_.countStringBounds(box->bounds(), -1);
    if (box->next != nullptr) box->next->prev = box->prev;
    if (box->prev != nullptr) {
      box->prev->next = box->next;
    } else if (it != map_.end()) {
      it->second.keyed = box->next;
    }
    freeKeyedBox(box);
    if (it == map_.end()) return;
    --it->second.keyedCount;
    eraseIfEmpty(it);
    return;
  }
  auto it = map_.find(volume.getKeyValue());
  if (it == map_.end()) return;
  it->second.exact.erase(handle);
  eraseIfEmpty(it);
}

void HyperTree::PrimaryKeyLookup::find(const PartitionType* probe, vqtl::Vector<void*>& results) const {
  auto it = map_.find(probe[2 * dim_ + 1]);
  if (it == map_.end()) return;
  it->second.exact.appendTo(results);
  for (const KeyedBox* box = it->second.keyed; box != nullptr; box = box->next) {
    if (HyperVolume::leafMatch(tree_, box->bounds(), probe) && HyperVolume::edgeCheck(tree_, box->bounds(), probe)) {
      results.add(box->data);
    }
  }
}

void HyperTree::PrimaryKeyLookup::PointerSet::insert(void* p) {
  if (first_ == nullptr) {
    first_ = p;
    return;
  }
  if (p == first_) return;
  if (rest_ == nullptr) rest_ = new std::vector<void*>;
  if (std::less<void*>()(p, first_)) std::swap(p, first_);
  auto at = std::lower_bound(rest_->begin(), rest_->end(), p, std::less<void*>());
  if (at == rest_->end() || *at != p) rest_->insert(at, p);
}

void HyperTree::PrimaryKeyLookup::PointerSet::erase(void* p) {
  if (rest_ == nullptr || rest_->empty()) {
    if (p == first_) first_ = nullptr;
    return;
  }
  if (p == first_) {
    first_ = rest_->front();
    rest_->erase(rest_->begin());
    return;
  }
  auto at = std::lower_bound(rest_->begin(), rest_->end(), p, std::less<void*>());
  if (at != rest_->end() && *at == p) rest_->erase(at);
}

void HyperTree::PrimaryKeyLookup::PointerSet::appendTo(vqtl::Vector<void*>& results) const {
  if (first_ == nullptr) return;
  results.add(first_);
  if (rest_ == nullptr) return;
  for (void* p : *rest_) results.add(p);
}

}  // namespace com::veloq::zavuvivivu
