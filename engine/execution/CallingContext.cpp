/*
 * Hands out the state of the calling instance's context when there is one, and otherwise a
 * thread_local object made when the thread first needs it.
 */
#include "execution/CallingContext.h"

#include "execution/Context.h"
#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

namespace {

Context* contextOf(const MThread* instance) { return instance == nullptr ? nullptr : instance->getContext(); }

}  // namespace

vqsl::FastRandomNG& CallingContext::random(const MThread* instance) {
  if (Context* context = contextOf(instance)) return context->getRandom();
  thread_local vqsl::FastRandomNG own;
  return own;
}

std::vector<char>& CallingContext::scratchBuffer(const MThread* instance) {
  if (Context* context = contextOf(instance)) return context->getScratchBuffer();
  // Starts empty and keeps its size between calls on this thread.
  thread_local std::vector<char> own;
  return own;
}

}  // namespace com::veloq::zavuvivivu
