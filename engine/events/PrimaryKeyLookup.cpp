#include "events/PrimaryKeyLookup.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace com::veloq::zavuvivivu {

HyperTree::PrimaryKeyLookup::PrimaryKeyLookup(HyperTree& tree, unsigned dim)
    : tree_(tree),
      dim_(dim),
      kind_(tree.kind(dim)),
      map_(1, PartitionType::Hash{kind_}, PartitionType::Equal{kind_}) {}

HyperTree::PrimaryKeyLookup::~PrimaryKeyLookup() {
  if (kind_ != PartitionType::kString) return;
  for (auto& entry : map_) const_cast<PartitionType&>(entry.first).s.release();
}

void HyperTree::PrimaryKeyLookup::countKey(int delta) {
  tree_.stringBoundCounts_[2 * dim_ + 1] += delta;
  tree_.stringBoundCounts_[2 * dim_ + 2] += delta;
}

void* HyperTree::PrimaryKeyLookup::tryAdd(void* data, HyperVolume& volume) {
  if (!volume.tryPrimaryKeyOptimization(dim_).first) return nullptr;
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
  it->second.insert(data);
  ++pairs_;
  return data;
}

void HyperTree::PrimaryKeyLookup::tryRemove(HyperVolume& volume, void* data) {
  auto it = map_.find(volume.getKeyValue());
  --pairs_;
  if (kind_ == PartitionType::kString) countKey(-1);
  if (it == map_.end()) return;
  it->second.erase(data);
  if (!it->second.empty()) return;
  PartitionType key = it->first;
  map_.erase(it);
  if (kind_ == PartitionType::kString) key.s.release();
}

void HyperTree::PrimaryKeyLookup::find(const PartitionType* probe, vqtl::Vector<void*>& results) const {
  auto it = map_.find(probe[2 * dim_ + 1]);
  if (it != map_.end()) it->second.appendTo(results);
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
