#include "events/HyperVolume.h"

#include <cmath>
#include <limits>

#include "engineclient/StringBuffer.h"
#include "events/HyperTree.h"
#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr uint64_t kSignBit = 0x8000000000000000ULL;
// The decimal -infinity: the value of a decimal slot without bound.
constexpr uint64_t kDecimalMinusInfinity = 0xF800000000000000ULL;

decimal64 decimalOf(uint64_t bits) { return decimal64::fromBits(bits); }

// Upper slots (even entries) hold their text in descending order.
bool isUpperEntry(unsigned j) { return (j & 1) == 0; }

}  // namespace

HyperVolume::HyperVolume(const HyperTree* tree, bool inverted)
    : tree_(tree), inverted_(inverted), entries_(new Entry[2 * tree->dimensions() + 1]) {
  unsigned n = tree->dimensions();
  for (unsigned dim = 0; dim < n; ++dim) {
    for (unsigned j = 2 * dim + 1; j <= 2 * dim + 2; ++j) {
      Entry& e = entries_[j];
      switch (tree->kind(dim)) {
        case HyperTree::kFloat:
          e.f = -std::numeric_limits<double>::infinity();
          break;
        case HyperTree::kDecimal:
          e.decimalBits = kDecimalMinusInfinity;
          break;
        case HyperTree::kInteger:
          e.i = Platform::minInt64;
          break;
        default:
          e.i = 0;
          e.plusInfinity = inverted;
          break;
      }
    }
  }
}

HyperVolume::HyperVolume(const HyperVolume& other)
    : tree_(other.tree_),
      inverted_(other.inverted_),
      exclusiveMask_(other.exclusiveMask_),
      entries_(new Entry[2 * other.tree_->dimensions() + 1]) {
  for (unsigned j = 1; j <= 2 * tree_->dimensions(); ++j) entries_[j] = other.entries_[j];
}

HyperVolume::~HyperVolume() = default;

void HyperVolume::setMin(double v, unsigned dim) { slotFor(dim, false).f = inverted_ ? -v : v; }
void HyperVolume::setMax(double v, unsigned dim) { slotFor(dim, true).f = inverted_ ? v : -v; }

void HyperVolume::setMin(decimal64 v, unsigned dim) {
  slotFor(dim, false).decimalBits = inverted_ ? v.bits() ^ kSignBit : v.bits();
}
void HyperVolume::setMax(decimal64 v, unsigned dim) {
  slotFor(dim, true).decimalBits = inverted_ ? v.bits() : v.bits() ^ kSignBit;
}

void HyperVolume::setMin(int64_t v, unsigned dim) { slotFor(dim, false).i = inverted_ ? ~v : v; }
void HyperVolume::setMax(int64_t v, unsigned dim) { slotFor(dim, true).i = inverted_ ? v : ~v; }

void HyperVolume::setMin(const char* text, unsigned dim) {
  if (text == nullptr) return;
  Entry& e = slotFor(dim, false);
  e.hasText = true;
  e.text = text;
}
void HyperVolume::setMax(const char* text, unsigned dim) {
  if (text == nullptr) return;
  Entry& e = slotFor(dim, true);
  e.hasText = true;
  e.text = text;
}

void HyperVolume::setExclusive(unsigned dim, bool upper) {
  exclusiveMask_ |= uint64_t{1} << (2 * dim + ((upper != inverted_) ? 1 : 0));
}
void HyperVolume::setMinBoundaryExclusive(unsigned dim) { setExclusive(dim, false); }
void HyperVolume::setMaxBoundaryExclusive(unsigned dim) { setExclusive(dim, true); }

namespace {

// Text slot order: a slot without text is -infinity or +infinity; texts
// compare bytewise, reversed in a descending (upper) slot.
bool textLess(bool aHas, bool aPlus, const std::string& a, bool bHas, bool bPlus, const std::string& b,
              bool descending) {
  if (!bHas) return aHas ? bPlus : (bPlus && !aPlus);
  if (!aHas) return !aPlus;
  int c = a.compare(b);
  return descending ? c > 0 : c < 0;
}

}  // namespace

bool HyperVolume::probeBelow(unsigned j, const Entry& probe) const {
  const Entry& box = entries_[j];
  switch (tree_->kind((j - 1) / 2)) {
    case HyperTree::kFloat:
      return box.f > probe.f;
    case HyperTree::kDecimal:
      return decimalOf(probe.decimalBits) < decimalOf(box.decimalBits);
    case HyperTree::kInteger:
      return probe.i < box.i;
    default:
      return textLess(probe.hasText, probe.plusInfinity, probe.text, box.hasText, box.plusInfinity, box.text,
                      isUpperEntry(j));
  }
}

bool HyperVolume::entryEqual(unsigned j, const Entry& probe) const {
  const Entry& box = entries_[j];
  switch (tree_->kind((j - 1) / 2)) {
    case HyperTree::kFloat:
      return box.f == probe.f;
    case HyperTree::kDecimal:
      return decimalOf(probe.decimalBits) == decimalOf(box.decimalBits);
    case HyperTree::kInteger:
      return probe.i == box.i;
    default:
      if (!box.hasText || !probe.hasText) return !box.hasText && !probe.hasText && box.plusInfinity == probe.plusInfinity;
      return box.text == probe.text;
  }
}

bool HyperVolume::contains(const HyperVolume& probe) const {
  unsigned entries = 2 * tree_->dimensions();
  uint64_t exclusive = exclusiveMask_ | probe.exclusiveMask_;
  for (unsigned j = 1; j <= entries; ++j) {
    const Entry& p = probe.entries_[j];
    if (probeBelow(j, p)) return false;
    // An exclusive bound refuses the point equal to it.
    if ((exclusive >> (j - 1)) & 1) {
      if (entryEqual(j, p)) return false;
    }
  }
  return true;
}

bool HyperVolume::isWildcard(unsigned dim) const {
  const Entry& lo = entries_[2 * dim + 1];
  const Entry& hi = entries_[2 * dim + 2];
  switch (tree_->kind(dim)) {
    case HyperTree::kFloat:
      return std::isinf(lo.f) && lo.f < 0 && std::isinf(hi.f) && hi.f < 0;
    case HyperTree::kDecimal: {
      decimal64 none = decimalOf(kDecimalMinusInfinity);
      return decimalOf(lo.decimalBits) == none && decimalOf(hi.decimalBits) == none;
    }
    case HyperTree::kInteger:
      return lo.i == Platform::minInt64 && hi.i == Platform::minInt64;
    default:
      return !lo.hasText && !hi.hasText;
  }
}

void HyperVolume::valueText(unsigned j, StringBuffer& out) const {
  const Entry& e = entries_[j];
  bool upper = isUpperEntry(j);
  switch (tree_->kind((j - 1) / 2)) {
    case HyperTree::kFloat: {
      double v = upper ? -e.f : e.f;
      if (std::isinf(v) && ((v < 0) != upper)) return;
      char buf[32];
      out << Platform::float64ToChar8(buf, v);
      return;
    }
    case HyperTree::kDecimal: {
      decimal64 v = decimalOf(upper ? e.decimalBits ^ kSignBit : e.decimalBits);
      if (v == decimalOf(upper ? kDecimalMinusInfinity ^ kSignBit : kDecimalMinusInfinity)) return;
      char buf[decimal64::kMaxTextSize];
      v.toString(buf);
      out << buf;
      return;
    }
    case HyperTree::kInteger: {
      int64_t v = upper ? ~e.i : e.i;
      if (v == (upper ? Platform::maxInt64 : Platform::minInt64)) return;
      char buf[24];
      out << Platform::int64ToChar8(buf, v);
      return;
    }
    default:
      if (e.hasText) vqtl::StringUtil::toString(e.text.c_str(), out);
      return;
  }
}

void HyperVolume::toString(StringBuffer& out, const std::vector<bool>& booleanDims) const {
  unsigned n = tree_->dimensions();
  for (unsigned dim = 0; dim < n; ++dim) {
    if (dim > 0) out << ',';
    if (isWildcard(dim)) {
      if (dim < booleanDims.size() && booleanDims[dim]) {
        out << "[0,1]";
      } else {
        out << (tree_->kind(dim) == HyperTree::kString ? "[,]" : "*");
      }
      continue;
    }
    out << (((exclusiveMask_ >> (2 * dim)) & 1) ? '(' : '[');
    valueText(2 * dim + 1, out);
    out << ',';
    valueText(2 * dim + 2, out);
    out << (((exclusiveMask_ >> (2 * dim + 1)) & 1) ? ')' : ']');
  }
}

}  // namespace com::veloq::zavuvivivu
