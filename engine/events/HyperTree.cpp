#include "events/HyperTree.h"

#include <algorithm>
#include <cstring>

#include "events/HyperStringUtil.h"
#include "events/PrimaryKeyLookup.h"

namespace com::veloq::zavuvivivu {

namespace {

// HyperLeaf flags: a group member, a group, and the leaf hash (bits 8-31).
constexpr uint32_t kMemberBit = 1;
constexpr uint32_t kGroupBit = 2;
constexpr uint32_t kHashBits = 0xFFFFFF00u;
constexpr unsigned kHashShift = 8;

// A bucket splits when a slot arrives while it holds this many.
constexpr unsigned long kBucketSlots = 13;
// A branch whose slots fall to this many becomes a bucket again.
constexpr uint32_t kContractAt = 3;
// A child holding more than this share of its parent's slots has the parent
// rebuilt.
constexpr double kRebalanceShare = 0.75;

const decimal64 decimalTwo = decimal64::parse("2");

}  // namespace

// A bucket slot (a plain leaf or a group of leaves with identical bounds) or
// a group member.
struct HyperLeaf {
  // The leaf's own copy of its volume's entries; a group points to its
  // first member's array.
  PartitionType* bounds;
  // kMemberBit, kGroupBit, and for slots the leaf hash in bits 8-31.
  uint32_t flags;
  // The index in the bucket (slots) or in the group (members); 32 bits so
  // that a bucket that cannot split may grow past 63 slots.
  uint32_t position;
  union {
    void* data;                         // plain leaf and member
    vqtl::Vector<HyperLeaf*>* members;  // group
  };
  // The bucket for slots, the group for members.
  void* parent;

  bool isGroup() const { return (flags & kGroupBit) != 0; }
  bool isMember() const { return (flags & kMemberBit) != 0; }
  HyperBranch* bucket() const { return static_cast<HyperBranch*>(parent); }
  HyperLeaf* group() const { return static_cast<HyperLeaf*>(parent); }

  static ObjectPool pool;
};

ObjectPool HyperLeaf::pool(sizeof(HyperLeaf), "");

// A node of the tree: a bucket (slots, no node list) or an internal branch
// (split point and a trie of children).
struct HyperBranch {
  HyperNodeList* nodeList = nullptr;
  // Internal: entries 1 to 2N hold the split value of every bound.
  PartitionType* splitPoint = nullptr;
  // A bucket's slots; null in an internal branch.
  vqtl::Vector<HyperLeaf*>* bucket = nullptr;
  // This branch's leaf entry in its parent's node list.
  HyperNodeList* nodeEntry = nullptr;
  HyperBranch* parent = nullptr;
  // Internal: bucket slots below; 0 for a bucket.
  uint32_t leafCount = 0;

  bool isBucket() const { return bucket != nullptr; }
  static HyperBranch* newBucket(HyperBranch* parent) {
    auto* b = new HyperBranch;
    b->bucket = new vqtl::Vector<HyperLeaf*>(true);
    b->parent = parent;
    return b;
  }
};

// A node of a branch's trie of children over 2N-bit keys.
struct HyperNodeList {
  // Internal node: the one bit tested here; 0 for a leaf entry.
  uint64_t critBit = 0;
  // Leaf entry: the child's key; internal node: the AND of the keys below.
  uint64_t keyOrMask = 0;
  union {
    HyperNodeList* zeroSide;  // internal node
    HyperBranch* child;       // leaf entry
  };
  HyperNodeList* oneSide = nullptr;
  HyperNodeList* parent = nullptr;

  bool isLeafEntry() const { return critBit == 0; }
};

namespace {

// The child of the trie under root with key, or null.
HyperBranch* matchKey(const HyperNodeList* node, uint64_t key) {
  if (node == nullptr) return nullptr;
  while (!node->isLeafEntry()) node = (key & node->critBit) != 0 ? node->oneSide : node->zeroSide;
  return node->keyOrMask == key ? node->child : nullptr;
}

HyperNodeList* newLeafEntry(HyperBranch* branch, uint64_t key, HyperNodeList* parent) {
  auto* e = new HyperNodeList;
  e->keyOrMask = key;
  e->child = branch;
  e->parent = parent;
  branch->nodeEntry = e;
  return e;
}

// Adds branch under key, which the trie does not hold yet.
void insertIntoHyperNodeList(HyperNodeList*& root, HyperBranch* branch, uint64_t key) {
  if (root == nullptr) {
    root = newLeafEntry(branch, key, nullptr);
    return;
  }
  HyperNodeList* node = root;
  while (!node->isLeafEntry()) {
    node->keyOrMask &= key;
    node = (key & node->critBit) != 0 ? node->oneSide : node->zeroSide;
  }
  uint64_t old = node->keyOrMask;
  uint64_t diff = old ^ key;
  uint64_t bit = diff & (~diff + 1);
  HyperNodeList* oldEntry = newLeafEntry(node->child, old, node);
  HyperNodeList* newEntry = newLeafEntry(branch, key, node);
  node->critBit = bit;
  node->keyOrMask = old & key;
  node->oneSide = (key & bit) != 0 ? newEntry : oldEntry;
  node->zeroSide = (key & bit) != 0 ? oldEntry : newEntry;
}

// Takes branch's entry out of the trie; its sibling takes the parent node's
// place, and the masks above are narrowed back.
void removeFromHyperNodeList(HyperNodeList*& root, HyperBranch* branch) {
  HyperNodeList* entry = branch->nodeEntry;
  HyperNodeList* node = entry->parent;
  branch->nodeEntry = nullptr;
  delete entry;
  if (node == nullptr) {
    root = nullptr;
    return;
  }
  HyperNodeList* sibling = node->oneSide == entry ? node->zeroSide : node->oneSide;
  HyperNodeList* above = node->parent;
  sibling->parent = above;
  if (above == nullptr) {
    root = sibling;
  } else if (above->oneSide == node) {
    above->oneSide = sibling;
  } else {
    above->zeroSide = sibling;
  }
  delete node;
  for (; above != nullptr; above = above->parent) {
    uint64_t mask = above->oneSide->keyOrMask & above->zeroSide->keyOrMask;
    if (mask == above->keyOrMask) break;
    above->keyOrMask = mask;
  }
}

// Sorts the 14 values of one bound ascending by less (insertion sort: it
// stays well defined when NaN makes the order partial).
template <typename T, typename Less>
void sortValues(T* v, unsigned n, Less less) {
  for (unsigned i = 1; i < n; ++i) {
    T x = v[i];
    unsigned k = i;
    for (; k > 0 && less(x, v[k - 1]); --k) v[k] = v[k - 1];
    v[k] = x;
  }
}

// The split value of one bound from its 14 sorted values: the midpoint of
// the middle gap, or else of the nearest gap to the middle (the upper one on
// a tie); the first value when all are equal.
template <typename T, typename Equal, typename Mid, typename Same>
T chooseSplit(const T* s, Equal equal, Mid mid, Same same) {
  if (!equal(s[6], s[7])) return mid(s[6], s[7]);
  int d = 5;
  while (d >= 0 && equal(s[d], s[d + 1])) --d;
  int e = 7;
  while (e <= 12 && equal(s[e], s[e + 1])) ++e;
  if (d < 0 && e > 12) return same(s[0]);
  if (6 - d < e - 6) return mid(s[d], s[d + 1]);
  return mid(s[e], s[e + 1]);
}

}  // namespace

HyperTree::HyperTree(unsigned floatDims, unsigned decimalDims, unsigned integerDims, unsigned stringDims,
                     unsigned seed, std::bitset<32> exactKeyExcluded)
    : floatDims_(floatDims),
      decimalDims_(decimalDims),
      integerDims_(integerDims),
      stringDims_(stringDims),
      exactKeyExcluded_(exactKeyExcluded) {
  // Summed in 64 bits so that huge counts cannot wrap into the valid range.
  uint64_t n = uint64_t{floatDims} + decimalDims + integerDims + stringDims;
  if (n == 0 || n > 32) throw HyperTreeException();
  if (seed != 0) rng_.setSeed(seed);
  boundCount_ = static_cast<unsigned>(2 * n);
  stringBoundCounts_.assign(boundCount_ + 1, 0);
  init();
}

HyperTree::HyperTree(const HyperTree& other)
    : floatDims_(other.floatDims_),
      decimalDims_(other.decimalDims_),
      integerDims_(other.integerDims_),
      stringDims_(other.stringDims_),
      boundCount_(other.boundCount_),
      stringBoundCounts_(other.stringBoundCounts_),
      exactKeyExcluded_(other.exactKeyExcluded_) {
  init();
}

void HyperTree::init() {
  root_ = HyperBranch::newBucket(nullptr);
}

HyperTree::~HyperTree() {
  freeSubtree(root_);
  delete primaryKeyLookup_;
}

unsigned HyperTree::kindEnd(Kind k) const {
  switch (k) {
    case kFloat:
      return 2 * floatDims_;
    case kDecimal:
      return 2 * (floatDims_ + decimalDims_);
    case kInteger:
      return 2 * (floatDims_ + decimalDims_ + integerDims_);
    default:
      return boundCount_;
  }
}

// ---- adding

void* HyperTree::add(void* data, HyperVolume& volume) {
  ++volumeCount_;
  if (primaryKeyLookup_ == nullptr) {
    auto [converted, dim] = volume.tryPrimaryKeyOptimization(std::nullopt);
    if (converted) {
      primaryKeyLookup_ = new PrimaryKeyLookup(*this, dim);
    } else if (std::optional<unsigned> keyed = volume.keyDimension(std::nullopt)) {
      primaryKeyLookup_ = new PrimaryKeyLookup(*this, *keyed);
    }
  }
  if (primaryKeyLookup_ != nullptr) {
    if (void* handle = primaryKeyLookup_->tryAdd(data, volume)) return handle;
  }
  auto* bounds = static_cast<PartitionType*>(ObjectPool::allocVariableSize((boundCount_ + 1) * sizeof(PartitionType)));
  HyperVolume::copyEntries(*this, volume.getEntries(), bounds);
  countStringBounds(bounds, 1);
  auto* leaf = static_cast<HyperLeaf*>(HyperLeaf::pool.alloc());
  leaf->bounds = bounds;
  leaf->flags = hashPartition(bounds) << kHashShift;
  leaf->position = 0;
  leaf->data = data;
  leaf->parent = nullptr;
  insertLeafIntoTree(root_, leaf, true);
  return leaf;
}

void HyperTree::countStringBounds(const PartitionType* bounds, int delta) {
  for (unsigned j = kindEnd(kInteger) + 1; j <= boundCount_; ++j) {
    if (bounds[j].s.hasUnits()) stringBoundCounts_[j] += delta;
  }
}

void HyperTree::insertLeafIntoTree(HyperBranch* branch, HyperLeaf* leaf, bool merge) {
  HyperBranch* candidate = nullptr;
  while (!branch->isBucket()) {
    ++branch->leafCount;
    if (candidate == nullptr && branch->parent != nullptr &&
        static_cast<double>(branch->leafCount) > kRebalanceShare * static_cast<double>(branch->parent->leafCount)) {
      candidate = branch->parent;
    }
    uint64_t key = generateKey(branch->splitPoint, leaf->bounds);
    HyperBranch* child = matchKey(branch->nodeList, key);
    if (child == nullptr) {
      child = HyperBranch::newBucket(branch);
      insertIntoHyperNodeList(branch->nodeList, child, key);
    }
    branch = child;
  }
  vqtl::Vector<HyperLeaf*>& slots = *branch->bucket;
  if (merge) {
    for (unsigned long i = 0; i < slots.count(); ++i) {
      if (identicalLeaves(slots[i], leaf)) {
        joinGroup(slots[i], leaf);
        for (HyperBranch* b = branch->parent; b != nullptr; b = b->parent) --b->leafCount;
        return;
      }
    }
  }
  if (candidate != nullptr) {
    rebalanceBranch(candidate, leaf);
  } else if (slots.count() == kBucketSlots) {
    splitBucket(branch, leaf);
  } else {
    appendSlot(branch, leaf);
  }
}

void HyperTree::appendSlot(HyperBranch* bucket, HyperLeaf* slot) {
  slot->position = static_cast<uint32_t>(bucket->bucket->add(slot));
  slot->parent = bucket;
}

void HyperTree::joinGroup(HyperLeaf* slot, HyperLeaf* leaf) {
  HyperLeaf* group = slot;
  if (!slot->isGroup()) {
    group = static_cast<HyperLeaf*>(HyperLeaf::pool.alloc());
    group->bounds = slot->bounds;
    group->flags = (slot->flags & kHashBits) | kGroupBit;
    group->position = slot->position;
    group->members = new vqtl::Vector<HyperLeaf*>(true);
    group->parent = slot->parent;
    (*slot->bucket()->bucket)[slot->position] = group;
    slot->flags = kMemberBit;
    slot->position = static_cast<uint32_t>(group->members->add(slot));
    slot->parent = group;
  }
  leaf->flags = kMemberBit;
  leaf->position = static_cast<uint32_t>(group->members->add(leaf));
  leaf->parent = group;
}

void HyperTree::splitBucket(HyperBranch* bucket, HyperLeaf* leaf) {
  HyperLeaf* leaves[kBucketSlots + 1];
  std::memcpy(leaves, bucket->bucket->items(), kBucketSlots * sizeof(HyperLeaf*));
  leaves[kBucketSlots] = leaf;
  delete bucket->bucket;
  bucket->bucket = nullptr;
  createSplit(leaves, bucket);
  for (HyperLeaf* slot : leaves) {
    uint64_t key = generateKey(bucket->splitPoint, slot->bounds);
    HyperBranch* child = matchKey(bucket->nodeList, key);
    if (child == nullptr) {
      child = HyperBranch::newBucket(bucket);
      insertIntoHyperNodeList(bucket->nodeList, child, key);
    }
    appendSlot(child, slot);
  }
  bucket->leafCount = kBucketSlots + 1;
}

void HyperTree::createSplit(HyperLeaf* const* leaves, HyperBranch* branch) {
  constexpr unsigned n = kBucketSlots + 1;
  auto* split = new PartitionType[boundCount_ + 1];
  split[0].mask = 0;
  unsigned j = 1;
  for (unsigned end = kindEnd(kFloat); j <= end; ++j) {
    double v[n];
    for (unsigned k = 0; k < n; ++k) v[k] = leaves[k]->bounds[j].f;
    sortValues(v, n, [](double a, double b) { return a < b; });
    split[j].f = chooseSplit(
        v, [](double a, double b) { return a == b; },
        [](double lo, double hi) { return midpoint(lo, hi); }, [](double a) { return a; });
  }
  for (unsigned end = kindEnd(kDecimal); j <= end; ++j) {
    decimal64 v[n];
    for (unsigned k = 0; k < n; ++k) v[k] = leaves[k]->bounds[j].decimal();
    sortValues(v, n, [](decimal64 a, decimal64 b) { return a < b; });
    split[j].decimalBits =
        chooseSplit(
            v, [](decimal64 a, decimal64 b) { return a == b; },
            [](decimal64 lo, decimal64 hi) { return midpoint(lo, hi); },
            [](decimal64 a) { return a; })
            .bits();
  }
  for (unsigned end = kindEnd(kInteger); j <= end; ++j) {
    int64_t v[n];
    for (unsigned k = 0; k < n; ++k) v[k] = leaves[k]->bounds[j].i;
    sortValues(v, n, [](int64_t a, int64_t b) { return a < b; });
    split[j].i = chooseSplit(
        v, [](int64_t a, int64_t b) { return a == b; },
        [](int64_t lo, int64_t hi) { return midpoint(lo, hi); },
        [](int64_t a) { return a; });
  }
  for (; j <= boundCount_; ++j) {
    HyperString v[n];
    for (unsigned k = 0; k < n; ++k) v[k] = leaves[k]->bounds[j].s;
    sortValues(v, n, [](const HyperString& a, const HyperString& b) { return HyperStringUtil::lessThan(a, b); });
    split[j].s = chooseSplit(
        v, [](const HyperString& a, const HyperString& b) { return HyperStringUtil::equal(a, b); },
        [](const HyperString& lo, const HyperString& hi) { return HyperStringUtil::mean(lo, hi); },
        [](const HyperString& a) {
          a.retain();
          return a;
        });
  }
  branch->splitPoint = split;
}

double HyperTree::midpoint(double lo, double hi) {
  double mid = 0.5 * hi + 0.5 * lo;
  return mid == lo ? hi : mid;
}

decimal64 HyperTree::midpoint(decimal64 lo, decimal64 hi) {
  decimal64 mid = lo / decimalTwo + hi / decimalTwo;
  return mid == lo ? hi : mid;
}

int64_t HyperTree::midpoint(int64_t lo, int64_t hi) {
  // Arithmetic shifts: the mean rounded toward minus infinity, never
  // overflowing.
  int64_t mid = (lo >> 1) + (hi >> 1) + (lo & hi & 1);
  return mid == lo ? hi : mid;
}

void HyperTree::rebalanceBranch(HyperBranch* branch, HyperLeaf* leaf) {
  vqtl::Vector<HyperLeaf*> slots(true);
  slots.add(leaf);
  extractLeavesRecursive(branch, slots);
  branch->bucket = new vqtl::Vector<HyperLeaf*>(true);
  branch->leafCount = 0;
  for (auto n = static_cast<uint32_t>(slots.count()); n >= 1; --n) {
    uint32_t r = rng_.nextInt32u(0, n);
    insertLeafIntoTree(branch, slots[r], false);
    slots[r] = slots[n - 1];
  }
}

void HyperTree::contractBranch(HyperBranch* branch) {
  auto* slots = new vqtl::Vector<HyperLeaf*>(true);
  extractLeavesRecursive(branch, *slots);
  for (unsigned long i = 0; i < slots->count(); ++i) {
    (*slots)[i]->position = static_cast<uint32_t>(i);
    (*slots)[i]->parent = branch;
  }
  branch->bucket = slots;
  branch->leafCount = 0;
}

void HyperTree::extractLeavesRecursive(HyperBranch* branch, vqtl::Vector<HyperLeaf*>& out) {
  if (branch->isBucket()) {
    vqtl::Vector<HyperLeaf*>& slots = *branch->bucket;
    for (unsigned long i = 0; i < slots.count(); ++i) out.add(slots[i]);
    delete branch->bucket;
    branch->bucket = nullptr;
    return;
  }
  extractFromNodes(branch->nodeList, out);
  branch->nodeList = nullptr;
  freeSplitPoint(branch);
}

void HyperTree::extractFromNodes(HyperNodeList* node, vqtl::Vector<HyperLeaf*>& out) {
  if (node->isLeafEntry()) {
    extractLeavesRecursive(node->child, out);
    delete node->child;
  } else {
    extractFromNodes(node->oneSide, out);
    extractFromNodes(node->zeroSide, out);
  }
  delete node;
}

// ---- finding

uint64_t HyperTree::compareKey(const PartitionType* a, const PartitionType* b, uint64_t flip) const {
  uint64_t key = 0;
  unsigned j = 1;
  for (unsigned end = kindEnd(kFloat); j <= end; ++j) key = (key << 1) | (a[j].f < b[j].f ? 1u : 0u);
  for (unsigned end = kindEnd(kDecimal); j <= end; ++j) key = (key << 1) | (a[j].decimal() < b[j].decimal() ? 1u : 0u);
  for (unsigned end = kindEnd(kInteger); j <= end; ++j) key = (key << 1) | (a[j].i < b[j].i ? 1u : 0u);
  for (; j <= boundCount_; ++j) key = (key << 1) | (HyperStringUtil::lessThan(a[j].s, b[j].s) ? 1u : 0u);
  return key ^ flip;
}

uint64_t HyperTree::generateKey(const PartitionType* split, const PartitionType* bounds) const {
  // A bound's bit is set unless it lies below the split.
  return compareKey(bounds, split, allBits());
}

uint64_t HyperTree::generateSearchKey(const PartitionType* probe, const PartitionType* split) const {
  // A probe's bit is set when it lies below the split: no child whose bound
  // on that entry is at or above the split can contain it.
  return compareKey(probe, split, 0);
}

void HyperTree::find(const HyperVolume& probe, vqtl::Vector<void*>& results) const {
  // Gives storage grown beyond 32 back, so that one large result does not
  // pin memory for the life of the caller's vector.
  results.setCount(0);
  const PartitionType* entries = probe.getEntries();
  if (primaryKeyLookup_ != nullptr) primaryKeyLookup_->find(entries, results);
  if (root_->isBucket()) {
    leafSearch(root_, entries, results);
  } else {
    keySearch(root_->nodeList, generateSearchKey(entries, root_->splitPoint), entries, results);
  }
}

void HyperTree::keySearch(const HyperNodeList* node, uint64_t searchKey, const PartitionType* probe,
                          vqtl::Vector<void*>& results) const {
  for (;;) {
    // Every key below shares a set bit with the search key: each child there
    // has a bound at or above a split the probe lies below.
    if ((searchKey & node->keyOrMask) != 0) return;
    if (node->isLeafEntry()) {
      const HyperBranch* child = node->child;
      if (child->isBucket()) {
        leafSearch(child, probe, results);
        return;
      }
      searchKey = generateSearchKey(probe, child->splitPoint);
      node = child->nodeList;
      continue;
    }
    if ((searchKey & node->critBit) == 0) keySearch(node->oneSide, searchKey, probe, results);
    node = node->zeroSide;
  }
}

void HyperTree::leafSearch(const HyperBranch* bucket, const PartitionType* probe,
                           vqtl::Vector<void*>& results) const {
  const vqtl::Vector<HyperLeaf*>& slots = *bucket->bucket;
  for (unsigned long i = slots.count(); i-- > 0;) {
    const HyperLeaf* slot = slots[i];
    if (!HyperVolume::leafMatch(*this, slot->bounds, probe)) continue;
    if (slot->isGroup()) {
      const vqtl::Vector<HyperLeaf*>& members = *slot->members;
      for (unsigned long m = 0; m < members.count(); ++m) {
        if (HyperVolume::edgeCheck(*this, members[m]->bounds, probe)) results.add(members[m]->data);
      }
    } else if (HyperVolume::edgeCheck(*this, slot->bounds, probe)) {
      results.add(slot->data);
    }
  }
}

bool HyperTree::identicalLeaves(const HyperLeaf* a, const HyperLeaf* b) const {
  return ((a->flags ^ b->flags) & kHashBits) == 0 && identicalBounds(a->bounds, b->bounds);
}

bool HyperTree::identicalBounds(const PartitionType* a, const PartitionType* b) const {
  // The exclusive masks (entry 0) are not compared: a group's members keep
  // their own.
  for (unsigned j = 1; j <= boundCount_; ++j) {
    if (!PartitionType::equal(kind((j - 1) / 2), a[j], b[j])) return false;
  }
  return true;
}

uint32_t HyperTree::hashPartition(const PartitionType* bounds) const {
  uint32_t h = 0;
  unsigned j = 1;
  for (unsigned end = kindEnd(kFloat); j <= end; ++j) {
    if (bounds[j].f != 0.0) h += static_cast<uint32_t>(PartitionType::mix(bounds[j].mask));
  }
  for (unsigned end = kindEnd(kDecimal); j <= end; ++j) {
    h += static_cast<uint32_t>(PartitionType::mix(bounds[j].decimal().hash()));
  }
  for (unsigned end = kindEnd(kInteger); j <= end; ++j) {
    h += static_cast<uint32_t>(PartitionType::mix(static_cast<uint64_t>(bounds[j].i)));
  }
  for (; j <= boundCount_; ++j) {
    if (bounds[j].s.hasUnits()) h = static_cast<uint32_t>(PartitionType::mix(uint32_t{h + bounds[j].s.units()[0]}));
  }
  return h & (kHashBits >> kHashShift);
}

// ---- removing

void HyperTree::remove(HyperVolume& volume, void* handle) {
  --volumeCount_;
  if (primaryKeyLookup_ != nullptr && (volume.isExactKey() || volume.isKeyed())) {
    primaryKeyLookup_->tryRemove(volume, handle);
    return;
  }
  auto* leaf = static_cast<HyperLeaf*>(handle);
  countStringBounds(leaf->bounds, -1);
  if (leaf->isMember()) {
    leaveGroup(leaf);
  } else {
    leaveBucket(leaf);
  }
  freeLeaf(leaf);
}

void HyperTree::leaveGroup(HyperLeaf* member) {
  HyperLeaf* group = member->group();
  vqtl::Vector<HyperLeaf*>& members = *group->members;
  uint32_t position = member->position;
  members.removeAtUnordered(position);
  if (position < members.count()) members[position]->position = position;
  if (members.count() == 1) {
    // The last member takes the group's slot, hash and position.
    HyperLeaf* rest = members[0];
    rest->parent = group->parent;
    rest->flags = group->flags & ~(kMemberBit | kGroupBit);
    rest->position = group->position;
    (*group->bucket()->bucket)[group->position] = rest;
    delete group->members;
    HyperLeaf::pool.free(group);
  } else if (position == 0) {
    group->bounds = members[0]->bounds;
  }
}

void HyperTree::leaveBucket(HyperLeaf* leaf) {
  HyperBranch* bucket = leaf->bucket();
  HyperBranch* parent = bucket->parent;
  for (HyperBranch* b = parent; b != nullptr; b = b->parent) --b->leafCount;
  HyperBranch* check = parent;
  if (parent != nullptr && bucket->bucket->count() == 1) {
    removeFromHyperNodeList(parent->nodeList, bucket);
    freeBranch(bucket);
    if (parent->nodeList == nullptr) {
      // Its only child is gone (a split that sent every slot one way):
      // the parent is an empty bucket again.
      freeSplitPoint(parent);
      parent->bucket = new vqtl::Vector<HyperLeaf*>(true);
      parent->leafCount = 0;
      check = nullptr;
    } else if (parent->nodeList->isLeafEntry()) {
      // One child left: it takes the parent's place, a level less.
      HyperBranch* rest = parent->nodeList->child;
      delete parent->nodeList;
      parent->nodeList = nullptr;
      rest->nodeEntry = parent->nodeEntry;
      rest->parent = parent->parent;
      if (parent->nodeEntry != nullptr) {
        parent->nodeEntry->child = rest;
      } else {
        root_ = rest;
      }
      check = parent->parent;
      freeBranch(parent);
    }
  } else {
    vqtl::Vector<HyperLeaf*>& slots = *bucket->bucket;
    uint32_t position = leaf->position;
    slots.removeAtUnordered(position);
    if (position < slots.count()) slots[position]->position = position;
  }
  if (check != nullptr && check->leafCount <= kContractAt) contractBranch(check);
}

// ---- diagnostics

bool HyperTree::checkShape(Shape& shape) const {
  shape = Shape{};
  unsigned slots = 0;
  unsigned pairs = 0;
  if (root_->parent != nullptr || root_->nodeEntry != nullptr) return false;
  if (!checkBranch(root_, 0, shape, slots, pairs)) return false;
  unsigned keyed = primaryKeyLookup_ != nullptr ? primaryKeyLookup_->size() : 0;
  return pairs + keyed == volumeCount_;
}

bool HyperTree::checkBranch(const HyperBranch* branch, unsigned level, Shape& shape, unsigned& slots,
                            unsigned& pairs) const {
  if (branch->isBucket()) {
    if (branch->nodeList != nullptr || branch->splitPoint != nullptr || branch->leafCount != 0) return false;
    const vqtl::Vector<HyperLeaf*>& bucket = *branch->bucket;
    ++shape.buckets;
    shape.largestBucket = std::max(shape.largestBucket, static_cast<unsigned>(bucket.count()));
    shape.height = std::max(shape.height, level);
    for (unsigned long i = 0; i < bucket.count(); ++i) {
      const HyperLeaf* slot = bucket[i];
      if (slot->isMember() || slot->position != i || slot->parent != branch) return false;
      if (slot->isGroup()) {
        const vqtl::Vector<HyperLeaf*>& members = *slot->members;
        ++shape.groups;
        if (members.count() < 2 || slot->bounds != members[0]->bounds) return false;
        for (unsigned long m = 0; m < members.count(); ++m) {
          if (!members[m]->isMember() || members[m]->position != m || members[m]->parent != slot) return false;
          if (!identicalBounds(members[m]->bounds, slot->bounds)) return false;
        }
        pairs += static_cast<unsigned>(members.count());
      } else {
        if ((slot->flags & kHashBits) != hashPartition(slot->bounds) << kHashShift) return false;
        ++pairs;
      }
    }
    slots += static_cast<unsigned>(bucket.count());
    return true;
  }
  if (branch->nodeList == nullptr || branch->splitPoint == nullptr || branch->nodeList->parent != nullptr) {
    return false;
  }
  ++shape.internalBranches;
  unsigned below = 0;
  if (!checkNodes(branch, branch->nodeList, level + 1, shape, below, pairs)) return false;
  slots += below;
  return below == branch->leafCount;
}

bool HyperTree::checkNodes(const HyperBranch* branch, const HyperNodeList* node, unsigned level, Shape& shape,
                           unsigned& slots, unsigned& pairs) const {
  if (node->isLeafEntry()) {
    const HyperBranch* child = node->child;
    if (child->nodeEntry != node || child->parent != branch || !keysMatch(branch, child, node->keyOrMask)) {
      return false;
    }
    return checkBranch(child, level, shape, slots, pairs);
  }
  if (node->oneSide->parent != node || node->zeroSide->parent != node) return false;
  if ((node->oneSide->keyOrMask & node->zeroSide->keyOrMask) != node->keyOrMask) return false;
  // Every key on the one side has the bit, none on the zero side.
  uint64_t oneAnd = node->oneSide->keyOrMask;
  if ((oneAnd & node->critBit) == 0) return false;
  return checkNodes(branch, node->oneSide, level, shape, slots, pairs) &&
         checkNodes(branch, node->zeroSide, level, shape, slots, pairs);
}

// Whether every slot below `below` has key under branch's split point.
bool HyperTree::keysMatch(const HyperBranch* branch, const HyperBranch* below, uint64_t key) const {
  if (below->isBucket()) {
    const vqtl::Vector<HyperLeaf*>& bucket = *below->bucket;
    for (unsigned long i = 0; i < bucket.count(); ++i) {
      if (generateKey(branch->splitPoint, bucket[i]->bounds) != key) return false;
    }
    return true;
  }
  vqtl::Vector<const HyperNodeList*> pending(true);
  pending.add(below->nodeList);
  while (pending.count() > 0) {
    const HyperNodeList* node = pending.pop();
    if (!node->isLeafEntry()) {
      pending.add(node->oneSide);
      pending.add(node->zeroSide);
    } else if (!keysMatch(branch, node->child, key)) {
      return false;
    }
  }
  return true;
}

// ---- release

void HyperTree::freeLeaf(HyperLeaf* leaf) {
  HyperVolume::releaseEntries(*this, leaf->bounds);
  ObjectPool::freeVariableSize(leaf->bounds);
  HyperLeaf::pool.free(leaf);
}

void HyperTree::freeSlot(HyperLeaf* slot) {
  if (!slot->isGroup()) {
    freeLeaf(slot);
    return;
  }
  vqtl::Vector<HyperLeaf*>& members = *slot->members;
  for (unsigned long m = 0; m < members.count(); ++m) freeLeaf(members[m]);
  delete slot->members;
  HyperLeaf::pool.free(slot);
}

void HyperTree::freeSplitPoint(HyperBranch* branch) {
  if (branch->splitPoint == nullptr) return;
  for (unsigned j = kindEnd(kInteger) + 1; j <= boundCount_; ++j) branch->splitPoint[j].s.release();
  delete[] branch->splitPoint;
  branch->splitPoint = nullptr;
}

void HyperTree::freeBranch(HyperBranch* branch) {
  freeSplitPoint(branch);
  delete branch->bucket;
  delete branch;
}

void HyperTree::freeSubtree(HyperBranch* branch) {
  vqtl::Vector<HyperLeaf*> slots(true);
  extractLeavesRecursive(branch, slots);
  for (unsigned long i = 0; i < slots.count(); ++i) freeSlot(slots[i]);
  delete branch;
}

}  // namespace com::veloq::zavuvivivu
