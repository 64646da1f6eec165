// InterpreterCalls: the frame arithmetic of nested ROZ calls that the
// interpreters share: how many locals an action's frame holds, how many
// slots a call of it needs above its caller's top slot, and how open try
// blocks end when the frame that opened them returns.
//
// A nested call keeps the caller's arguments in place as the callee's first
// locals, pushes the callee's other locals (null) and a link record of four
// slots (caller's owner, caller's locals, caller's action, return position)
// and runs the callee's expressions above it; see InterpreterState.h.
//
// Thread safety: plain functions over the state of one invocation, which is
// run by one thread at a time.
#ifndef VQENGINE_INTERPRETER_INTERPRETERCALLS_H
#define VQENGINE_INTERPRETER_INTERPRETERCALLS_H

#include <algorithm>
#include <cstdint>
#include <new>

#include "interpreter/InterpreterState.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::InterpreterCalls {

// Slots of the link record a nested call pushes.
constexpr uint64_t kLinkSlots = 4;

// Locals of action's frame, the arguments first.
inline uint64_t localCount(const ZavuvivivuAction* action) {
  return std::max<uint64_t>(action->members.count(), action->paramCount);
}

// Slots a call of callee needs above its caller's top slot: the frame size
// that the stack analysis stored, and never less than the callee's further
// locals and its link record, so that a call of an action whose code was
// never analysed cannot write past the slot area either. A call goes ahead
// only when this is below the free slot count (top slot included).
inline uint64_t callSlots(const ZavuvivivuAction* callee) {
  return std::max<uint64_t>(callee->frameSize, localCount(callee) - callee->paramCount + kLinkSlots);
}

// A returning frame's try blocks end: every block whose recorded top is at
// or above returnSlot (the frame's return-position slot) was opened by the
// returning frame or a frame it called. The vector releases storage as it
// empties (vqtl::Vector::pop shrinks at a quarter of its capacity).
inline void dropTryBlocksFrom(vqtl::Vector<CatchBlock>& blocks, const ZavuvivivuValue* returnSlot) {
  while (blocks.count() != 0 && blocks[blocks.count() - 1].stackTop >= returnSlot) blocks.pop();
}

// The first frame returns: no try block stays open, and the storage of the
// vector goes back to where it came from (the pool).
inline void endTryBlocks(vqtl::Vector<CatchBlock>& blocks) {
  if (blocks.capacity() == 0) return;
  // vqtl::Vector has no way to give its storage back while empty other
  // than its destructor.
  blocks.~Vector();
  new (&blocks) vqtl::Vector<CatchBlock>(true);
}

}  // namespace com::veloq::zavuvivivu::InterpreterCalls

#endif
