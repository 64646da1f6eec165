// Composition steps over continuations (execution/Continuation.h) for work
// that must hold something or watch for failures while it waits:
//
//   Continuation<void>* c = node->run(...).continuation();
//   c = new after_details::Holder<void, Guard>(c, std::move(guard));
//   c = new after_details::CatchAll<void, Handler>(c, handler);
//   Result<void>(c).then([&] { return more(); });   // the deferred call
//
// Holder keeps an object alive until the continuation it wraps is gone;
// CatchAll calls a handler inside the catch when resuming the wrapped
// continuation throws. Both own the wrapped continuation.
//
// Thread safety: as for every continuation, resumed by one thread at a time.
#ifndef VQENGINE_EXECUTION_CONTINUATIONSTEPS_H
#define VQENGINE_EXECUTION_CONTINUATIONSTEPS_H

#include <utility>

#include "execution/Continuation.h"

namespace com::veloq::zavuvivivu {

namespace after_details {

// Resumes an inner Continuation<T> (owned) and keeps held alive until the
// inner continuation is deleted (it goes first).
template <typename T, typename Held>
class Holder : public Continuation<T>::template From<Continuation<T>> {
 public:
  using Base = typename Continuation<T>::template From<Continuation<T>>;
  Holder(Continuation<T>* inner, Held held) : Base(inner), held_(std::move(held)) {}
  ~Holder() override {
    delete this->inner_;
    this->inner_ = nullptr;
  }

 private:
  Held held_;
};

// Resumes an inner Continuation<T> (owned); when resuming throws, calls
// handler() inside the catch (it may rethrow or throw another exception)
// and otherwise lets the exception go on.
template <typename T, typename Handler>
class CatchAll : public Continuation<T>::template From<Continuation<T>> {
 public:
  using Base = typename Continuation<T>::template From<Continuation<T>>;
  CatchAll(Continuation<T>* inner, Handler handler) : Base(inner), handler_(std::move(handler)) {}

  typename Base::Result resume(Context* context) override {
    try {
      return Base::resume(context);
    } catch (...) {
      handler_();
      throw;
    }
  }

 private:
  Handler handler_;
};

}  // namespace after_details

}  // namespace com::veloq::zavuvivivu

#endif
