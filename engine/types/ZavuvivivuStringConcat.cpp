/*
 * Joins two strings lazily: a node records its parts and builds the text when something asks for
 * it. length and appendTo walk the tree of unflattened nodes through forEachLeaf and build
 * nothing, while v_getText, mark and the copy methods call flatten first. flatten keeps its result
 * in flattened_ and text_, and from then on these methods use that string instead of the parts.
 * The parts are held without a count, so they must outlive the first flatten.
 */
#include "types/ZavuvivivuStringConcat.h"

#include <cstring>
#include <vector>

#include "execution/MThread.h"
#include "platform/Pile.h"

namespace com::veloq::zavuvivivu {

namespace {
// A part that must be walked into rather than read as a whole.
bool isOpenNode(ZavuvivivuString* s) {
  // A flattened node counts as a leaf: its right part is already dropped, and its joined string
  // answers for the whole.
  return s->allocStrategy() == ZavuvivivuString::kConcat && !static_cast<ZavuvivivuStringConcat*>(s)->isFlattened();
}
}  // namespace

ZavuvivivuStringConcat::ZavuvivivuStringConcat(ZavuvivivuString* left, ZavuvivivuString* right,
                                               const CorrObjBaseConstructorArgs& args, bool inPile)
    : ZavuvivivuString(args, !inPile), left_(left), right_(right), owner_(args.owner), inPile_(inPile) {}

ZavuvivivuStringConcat* ZavuvivivuStringConcat::make(ZavuvivivuString* left, ZavuvivivuString* right,
                                                     const CorrObjBaseConstructorArgs& args) {
  bool inPile = args.pile != nullptr;
  void* block = inPile ? args.pile->get(sizeof(ZavuvivivuStringConcat)) : pool.alloc();
  try {
    return new (block) ZavuvivivuStringConcat(left, right, args, inPile);
  } catch (...) {
    if (!inPile) pool.free(block);
    throw;
  }
}

ZavuvivivuStringConcat::~ZavuvivivuStringConcat() {
  // With an owner the flattened string is the owner's own holder; without
  // one nobody else would let it go.
  if (owner_ == nullptr && flattened_ != nullptr) flattened_->del(nullptr);
}

// inPile_ is read before the destructor call, which ends the node's life. A Pile block is not
// handed back singly.
void ZavuvivivuStringConcat::operator delete(ZavuvivivuStringConcat* node, std::destroying_delete_t) {
  bool inPile = node->inPile_;
  node->~ZavuvivivuStringConcat();
  if (!inPile) pool.free(node);
}

// For ((a+b)+c)+d the walk stacks d, c and b, calls leaf(a), then pops b, c and d, so leaves come
// out in text order. The stack is on the heap, so a long left spine costs memory and no call
// depth.
template <typename Leaf>
void ZavuvivivuStringConcat::forEachLeaf(Leaf leaf) {
  // Parts still to visit, the next one on top; right parts wait while the
  // left spine is walked.
  std::vector<ZavuvivivuString*> pending;
  ZavuvivivuString* current = this;
  for (;;) {
    while (isOpenNode(current)) {
      auto* node = static_cast<ZavuvivivuStringConcat*>(current);
      pending.push_back(node->right_);
      current = node->left_;
    }
    leaf(current);
    if (pending.empty()) return;
    current = pending.back();
    pending.pop_back();
  }
}

unsigned long ZavuvivivuStringConcat::length() {
  if (flattened_ != nullptr) return flattened_->length();
  unsigned long total = 0;
  forEachLeaf([&total](ZavuvivivuString* part) { total += part->length(); });
  return total;
}

void ZavuvivivuStringConcat::appendTo(char*& cursor) {
  if (flattened_ != nullptr) {
    flattened_->appendTo(cursor);
    return;
  }
  forEachLeaf([&cursor](ZavuvivivuString* part) { part->appendTo(cursor); });
}

// One walk gathers the parts' texts and lengths; the joined text is then
// copied from that list.
void ZavuvivivuStringConcat::flatten() {
  if (flattened_ != nullptr) return;
  struct Part {
    const char* text;
    size_t length;
  };
  std::vector<Part> parts;
  unsigned long total = 0;
  forEachLeaf([&parts, &total](ZavuvivivuString* part) {
    const char* text = part->getText();
    size_t n = strlen(text);
    parts.push_back(Part{text, n});
    total += n;
  });
  // The total picks the representation: parts of 7 and 8 bytes give an inline string of 15, parts
  // of 10 and 6 a shared one of 16.
  CorrObjBaseConstructorArgs args(owner_, nullptr, false);
  ZavuvivivuString* joined = allocateString(total, args, true);
  char* start = const_cast<char*>(joined->getText());
  char* cursor = start;
  for (const Part& part : parts) {
    memcpy(cursor, part.text, part.length);
    cursor += part.length;
  }
  *cursor = '\0';
  // start points into joined, so text_ is valid as long as joined lives.
  flattened_ = joined;
  text_ = start;
  right_ = nullptr;
  // The weight is asked for after the copy, because a shared buffer measures its text on the first
  // request and stores the answer; asked earlier, it would record an empty text.
  if (owner_ != nullptr) owner_->changeSizeTotal(joined->gcWeight());
}

const char* ZavuvivivuStringConcat::v_getText() {
  flatten();
  return text_;
}

// The result comes from the flattened string, so a caller that stores it lets go of the node.
ZavuvivivuObjectBase* ZavuvivivuStringConcat::mark(GCState& state) {
  flatten();
  return flattened_->mark(state);
}

ZavuvivivuObjectBase* ZavuvivivuStringConcat::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  flatten();
  return flattened_->copyAcyclic(args);
}

ZavuvivivuObjectBase* ZavuvivivuStringConcat::copyShape(const CorrObjBaseConstructorArgs& args,
                                                        vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  flatten();
  return flattened_->copyShape(args, copies);
}

ZavuvivivuObjectBase* ZavuvivivuStringConcat::copyForEnqueue(const CorrObjBaseConstructorArgs& args) {
  flatten();
  return flattened_->copyForEnqueue(args);
}

unsigned long ZavuvivivuStringConcat::allocatedSize() { return sizeof(ZavuvivivuStringConcat); }

int ZavuvivivuStringConcat::allocStrategy() { return kConcat; }

}  // namespace com::veloq::zavuvivivu
