// HyperVolume: one box in the space of a HyperTree's dimensions: an event
// template (the bounds a listener accepts) or an incoming event (a probe).
//
// Each dimension has a lower and an upper bound, each inclusive unless
// marked exclusive, and is open (-infinity, +infinity) until a setter
// narrows it. Dimensions are numbered by kind: the tree's float dimensions
// first, then decimal, integer and string ones.
//
// Every bound is kept so that "the box contains the point on this entry"
// reads "box entry <= point entry": the lower slot holds the lower bound as
// it is, the upper slot holds the upper bound through an order-reversing map
// (negation for floats, bitwise complement for integers, reversed order for
// texts). An inverted volume (a probe) swaps the two slots in every setter,
// so that containment of a probe range becomes overlap with it.
//
// Contracts: the tree must outlive the volume. Setters never fail; a null
// text leaves its slot unchanged. A dimension's setters must match its kind.
//
// Thread safety: a volume is used by one thread at a time.
#ifndef VQENGINE_EVENTS_HYPERVOLUME_H
#define VQENGINE_EVENTS_HYPERVOLUME_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class decimal64;

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class HyperTree;

class HyperVolume {
 public:
  // An open volume for tree; inverted marks a probe (an incoming event).
  HyperVolume(const HyperTree* tree, bool inverted);
  HyperVolume(const HyperVolume& other);
  HyperVolume& operator=(const HyperVolume&) = delete;
  ~HyperVolume();

  // Bounds of dimension dim, by the dimension's kind.
  void setMin(double v, unsigned dim);
  void setMax(double v, unsigned dim);
  void setMin(decimal64 v, unsigned dim);
  void setMax(decimal64 v, unsigned dim);
  void setMin(int64_t v, unsigned dim);
  void setMax(int64_t v, unsigned dim);
  void setMin(const char* text, unsigned dim);
  void setMax(const char* text, unsigned dim);
  void setMinBoundaryExclusive(unsigned dim);
  void setMaxBoundaryExclusive(unsigned dim);

  bool isInverted() const { return inverted_; }
  const HyperTree* getTree() const { return tree_; }

  // Whether this box contains every point of probe (for a probe of single
  // values: whether the event matches this template).
  bool contains(const HyperVolume& probe) const;

  // The diagnostic text: per dimension "*" (or "[,]" for a text dimension,
  // "[0,1]" where booleanDims is set) when unbounded, else the bounds in
  // "[" / "(" and "]" / ")" with an unbounded side left empty ("[5,]");
  // items separated by ",".
  void toString(StringBuffer& out, const std::vector<bool>& booleanDims) const;

 private:
  // One bound slot, read by the kind of its dimension. A text slot is
  // unbounded (no text, below every text) until set.
  struct Entry {
    union {
      double f;
      int64_t i;
      uint64_t decimalBits;
    };
    // A text slot: its text when hasText, else -infinity, or +infinity when
    // plusInfinity (an unset slot of a probe).
    bool hasText = false;
    bool plusInfinity = false;
    std::string text;
  };

  // The lower slot of dim, or its upper slot when upper (swapped for an
  // inverted volume).
  Entry& slotFor(unsigned dim, bool upper) { return entries_[2 * dim + 1 + ((upper != inverted_) ? 1 : 0)]; }
  void setExclusive(unsigned dim, bool upper);
  // Whether probe's entry j lies below this volume's entry j, and whether the
  // two are equal, by the kind of j's dimension.
  bool probeBelow(unsigned j, const Entry& probe) const;
  bool entryEqual(unsigned j, const Entry& probe) const;
  bool isWildcard(unsigned dim) const;
  void valueText(unsigned j, StringBuffer& out) const;

  const HyperTree* tree_;
  bool inverted_;
  // Bit j - 1 marks entry j exclusive.
  uint64_t exclusiveMask_ = 0;
  // Entry 2i + 1 is the lower slot of dimension i, 2i + 2 its upper slot;
  // entry 0 is unused (the mask above).
  std::unique_ptr<Entry[]> entries_;
};

}  // namespace com::veloq::zavuvivivu

#endif
