// esq::forEachJoin: the loop over the joins of a lot that the nodes at the
// end of a query share (SimpleProjection, Where, AggregateProjection). A
// join is width consecutive items of the lot, one per query input, left
// first.
//
//   return forEachJoin(begin, end, joinWidth_, [this, &instance, &network](Lot::Join::iterator join) {
//     return processItem(instance, network, join);
//   });
//
// step(join) answers a Result of any value (the loop drops it). The joins
// are stepped in lot order; a width of 0 counts as 1, a trailing part of a
// join (fewer items than the width) and a null lot are not stepped. A step
// that suspends suspends the loop: the joins after it are stepped when it
// completes, none skipped or repeated, and the loop's own result is then
// pending on it.
//
// With a finish (the second form), finish(stepped) runs once after the last
// join, and its result is the loop's: stepped is the caller's flag, set
// once any join has been stepped. Without one, a suspended last join's
// result is answered as it is.
//
// Thread safety: as the node that runs it.
#ifndef VQENGINE_STREAMS_JOINLOOP_H
#define VQENGINE_STREAMS_JOINLOOP_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "execution/Continuation.h"
#include "streams/network/Lot.h"

namespace com::veloq::zavuvivivu::esq {

namespace join_loop {

// The finish of a loop that has none.
struct NoFinish {};

template <class Step, class Finish>
Result<void> run(Lot::Item* join, Lot::Item* end, uint64_t width, bool stepped, Step step, Finish finish) {
  if (width == 0) width = 1;
  for (; join != nullptr && join + width <= end; join += width) {
    Lot::Item* next = join + width;
    auto r = step(Lot::Join::iterator{join, next});
    stepped = true;
    if (r.isDone()) continue;
    if constexpr (std::is_same_v<Finish, NoFinish>) {
      if (next + width > end) return r;
    }
    // The rest of the lot waits for the suspended join.
    return r.then([next, end, width, step, finish](auto&&...) {
      return run(next, end, width, true, step, finish);
    });
  }
  if constexpr (std::is_same_v<Finish, NoFinish>) {
    return {};
  } else {
    return finish(stepped);
  }
}

}  // namespace join_loop

template <class Step>
Result<void> forEachJoin(Lot::Item* join, Lot::Item* end, uint64_t width, Step step) {
  return join_loop::run(join, end, width, false, std::move(step), join_loop::NoFinish{});
}

template <class Step, class Finish>
Result<void> forEachJoin(Lot::Item* join, Lot::Item* end, uint64_t width, bool stepped, Step step, Finish finish) {
  return join_loop::run(join, end, width, stepped, std::move(step), std::move(finish));
}

}  // namespace com::veloq::zavuvivivu::esq

#endif
