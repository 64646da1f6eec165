// esq::Flow::NodeToFlow::Writer: one episode of a node writing items into
// the flow of its writer end.
//
//   {
//     Flow::NodeToFlow::Writer out(outputEnd, network);
//     for (...) out.append(value, expiry);
//   }  // readers activated if the flow got its first items of the pass
//
// A flow's lot stays contiguous: appending to a lot at the top of the arena
// costs no copy; a lot that other writes have overtaken is first moved to
// the top. When the episode ends and the flow's lot went from empty to not
// empty, its readers are activated and the flow joins the network's flows
// with items (emptied at the end of the pass). A writer over a detached end
// writes nothing and activates nothing.
//
// Thread safety: none; used during a pass of one monitor instance.
#ifndef VQENGINE_STREAMS_FLOWWRITER_H
#define VQENGINE_STREAMS_FLOWWRITER_H

#include <algorithm>
#include <cstddef>

#include "streams/network/Flow.h"
#include "streams/network/Lot.h"

namespace com::veloq::zavuvivivu::esq {

class Flow::NodeToFlow::Writer {
 public:
  Writer(NodeToFlow& end, Network& network);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  void append(const Lot::Item& item) {
    if (flow_ == nullptr) return;
    Lot& lot = flow_->items();
    if (lot.end != allocator_.next() || allocator_.next() >= allocator_.blockEnd()) moveToTop(lot, 1);
    *allocator_.take(1) = item;
    ++lot.end;
  }
  void append(ZavuvivivuValue value, Expiry* expiry = nullptr) { append(Lot::Item{value, expiry}); }
  // Appends the items [begin, end) (which must not lie in this flow's lot)
  // in one copy.
  void append(const Lot::Item* begin, const Lot::Item* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    if (flow_ == nullptr || n == 0) return;
    Lot& lot = flow_->items();
    if (lot.end != allocator_.next() || static_cast<std::size_t>(allocator_.blockEnd() - allocator_.next()) < n) {
      moveToTop(lot, n);
    }
    std::copy(begin, end, allocator_.take(n));
    lot.end += n;
  }

  // Appends the items of source (Lot::Allocator::cat: no copy while they
  // follow on from the flow's lot or it is empty).
  void cat(const Lot& source) {
    if (flow_ != nullptr) allocator_.cat(flow_->items(), source);
  }
  // The flow written (null when the end is detached).
  Flow* flow() const { return flow_; }

 private:
  // Copies lot to the top of the arena with room for extra more items.
  void moveToTop(Lot& lot, std::size_t extra);

  Flow* flow_;
  Lot::Allocator& allocator_;
  Network& network_;
  bool wasEmpty_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
