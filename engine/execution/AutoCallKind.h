// AutoCallKind: marks, for the life of a scope, what the thread of a
// context is inside (Context::kCallingPlugin, kCallingJava), so that the
// context's status line and the profiler see the call; the kind the
// context had before comes back when the scope ends, also when it ends by
// an exception.
//
//   AutoCallKind marked(instance->getContext(), Context::kCallingPlugin);
//   plugin->call(...);
//
// Contracts: context may be null (a call outside any context: nothing is
// marked). Scopes nest: each restores what it found.
//
// Thread safety: belongs to the thread that runs the context's job.
#ifndef VQENGINE_EXECUTION_AUTOCALLKIND_H
#define VQENGINE_EXECUTION_AUTOCALLKIND_H

#include <cstdint>

#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

class AutoCallKind {
 public:
  AutoCallKind(Context* context, uint32_t kind)
      : context_(context), saved_(context == nullptr ? Context::kCallingRoz : context->getBlockingCallKind()) {
    if (context_ != nullptr) context_->setBlockingCallKind(kind);
  }
  ~AutoCallKind() {
    if (context_ != nullptr) context_->setBlockingCallKind(saved_);
  }
  AutoCallKind(const AutoCallKind&) = delete;
  AutoCallKind& operator=(const AutoCallKind&) = delete;

 private:
  Context* context_;
  uint32_t saved_;
};

}  // namespace com::veloq::zavuvivivu

#endif
