// Continuations: work that suspended (a send to a full queue, a built-in
// method waiting for a plug-in or another context, an action that yielded)
// and that its context resumes later.
//
// A suspendable operation returns a Result<T, Continuation<T>>: either done
// with its value (no continuation) or pending with the continuation to
// resume. The holder resumes it on its context's thread until it completes:
//
//   Result<ZavuvivivuValue> r = method->methodImplementation(instance, args);
//   while (!r.isDone()) {
//     Continuation<ZavuvivivuValue>* c = r.continuation();
//     r = c->resume(context);
//     if (r.continuation() != c) delete c;    // replaced or finished
//   }
//   use(r.value());
//
// resume() answers the continuation itself while it keeps waiting, another
// continuation that takes its place, or a done result once it is finished; a
// continuation never deletes itself: the holder owns every continuation
// handed to it and deletes the one that was replaced or finished.
//
// Result<T, C> is also a std::pair<C*, T> ({pending or null, value}), so the
// method-call path may build and read results as pairs ({nullptr, v},
// r.first, r.second). Result<void, C> carries only the continuation.
//
// Combinators: result.then(step) runs step on the value once the result is
// done (at once when it already is) and answers step's result, through a
// result_details::Defer continuation while the first part is pending; a
// step may be a call, a deleter or a constant result. Continuation<T>::From
// adapts a continuation of another result type (the inner one, owned) to a
// Continuation<T>, converting its final value with its Convert.
//
// Thread safety: a continuation is resumed by one thread at a time (the one
// running its context); Result values are plain values.
#ifndef VQENGINE_EXECUTION_CONTINUATION_H
#define VQENGINE_EXECUTION_CONTINUATION_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu {

class Context;

// What every continuation tells its context: its text and the run state the
// context's queue takes while the continuation waits.
class BaseContinuation {
 public:
  // Run states of a schedulable queue (and of the work that waits in one).
  enum State : uint8_t { EMPTY = 0, IDLE = 1, RUNNABLE = 2, RUNNING = 3, BLOCKED = 4, SUSPENDED = 5 };
  // "EMPTY", "IDLE", "RUNNABLE", "RUNNING", "BLOCKED", "SUSPENDED".
  static const char* const STATE_NAMES[6];
  // The name of state, or "UNKNOWN" for a value outside the table.
  static const char* stateName(unsigned state);

  BaseContinuation() = default;
  BaseContinuation(const BaseContinuation&) = delete;
  BaseContinuation& operator=(const BaseContinuation&) = delete;
  virtual ~BaseContinuation();

  // Appends a description of the waiting work.
  virtual void toString(StringBuffer& out);
  // The context finished running a batch while this continuation waited;
  // nothing by default.
  virtual void notifyExecutionFinished(Context& context);
  // Whether the continuation may run now (it may refuse while a writer holds
  // what it reads, and then re-schedules its context itself); true by
  // default.
  virtual bool takeReadLock();
  // The run state of the waiting work; RUNNABLE (resume at once) by default.
  virtual State getState();
};

template <typename T, typename Extra = void>
class Continuation;

// The result of work that may suspend: done with a value, or pending with
// the continuation (owned by whoever receives the result) that finishes it.
template <typename T, typename C = Continuation<T, void>>
class Result : public std::pair<C*, T> {
 public:
  using Pair = std::pair<C*, T>;
  using Pair::Pair;
  // Done with T's default value.
  Result() : Pair(nullptr, T()) {}
  // Done with value.
  Result(T value) : Pair(nullptr, std::move(value)) {}  // NOLINT: implicit by design
  // Pending on continuation (null: done with T's default value).
  Result(C* continuation) : Pair(continuation, T()) {}  // NOLINT: implicit by design
  Result(const Pair& pair) : Pair(pair) {}              // NOLINT: results and pairs mix freely

  bool isDone() const { return this->first == nullptr; }
  C* continuation() const { return this->first; }
  T& value() { return this->second; }
  const T& value() const { return this->second; }

  // step(T) returns a Result<U, Continuation<U>>: it runs now when this
  // result is done, else when the continuation completes.
  template <typename Step>
  auto then(Step step) -> std::invoke_result_t<Step, T>;
};

template <typename C>
class Result<void, C> {
 public:
  // Done.
  Result() = default;
  // Pending on continuation (null: done).
  Result(C* continuation) : continuation_(continuation) {}  // NOLINT: implicit by design

  bool isDone() const { return continuation_ == nullptr; }
  C* continuation() const { return continuation_; }

  // step() returns a Result<U, Continuation<U>>: it runs now when this
  // result is done, else when the continuation completes.
  template <typename Step>
  auto then(Step step) -> std::invoke_result_t<Step>;

 private:
  C* continuation_ = nullptr;
};

template <typename T, typename Extra>
class Continuation : public BaseContinuation {
 public:
  using ValueType = T;
  using Result = ::com::veloq::zavuvivivu::Result<T, Continuation>;

  // Continues the work on context's thread (see the file comment).
  virtual Result resume(Context* context) = 0;

  // Adapts an inner continuation of another result type; see below.
  template <typename Inner>
  class From;
};

namespace result_details {

// Resumes an inner continuation (owned) until it completes, then runs the
// bound step on its value; the step's result is this continuation's result.
template <typename T, typename Inner, typename Step>
class Defer : public Continuation<T> {
 public:
  Defer(Inner* inner, Step step) : inner_(inner), step_(std::move(step)) {}
  ~Defer() override { delete inner_; }

  void toString(StringBuffer& out) override {
    out << "Defer(";
    inner_->toString(out);
    out << ")";
  }
  void notifyExecutionFinished(Context& context) override { inner_->notifyExecutionFinished(context); }
  bool takeReadLock() override { return inner_->takeReadLock(); }
  BaseContinuation::State getState() override { return inner_->getState(); }

  typename Continuation<T>::Result resume(Context* context) override {
    typename Inner::Result r = inner_->resume(context);
    if (!r.isDone()) {
      if (r.continuation() != inner_) {
        delete inner_;
        inner_ = r.continuation();
      }
      return this;
    }
    // The finished work goes before the step runs: the step may end what
    // that work refers to (a run's step that shuts its instance down, whose
    // interpreter state would otherwise be freed after the instance).
    delete inner_;
    inner_ = nullptr;
    if constexpr (std::is_void_v<typename Inner::ValueType>) {
      return finish(step_());
    } else {
      return finish(step_(r.value()));
    }
  }

 private:
  template <typename StepResult>
  typename Continuation<T>::Result finish(StepResult&& r) {
    if (!r.isDone()) return r.continuation();
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(r.value());
    }
  }

  Inner* inner_;  // null once the work finished and the step ran (or runs)
  Step step_;
};

// The result type a step returns, and the continuation that defers it.
template <typename StepResult>
using StepValue = typename std::remove_pointer_t<decltype(std::declval<StepResult>().continuation())>::ValueType;

template <typename Inner, typename Step, typename StepResult>
StepResult defer(Inner* pending, Step step) {
  return new Defer<StepValue<StepResult>, Inner, Step>(pending, std::move(step));
}

}  // namespace result_details

template <typename T, typename C>
template <typename Step>
auto Result<T, C>::then(Step step) -> std::invoke_result_t<Step, T> {
  using StepResult = std::invoke_result_t<Step, T>;
  if (isDone()) return step(this->second);
  return result_details::defer<C, Step, StepResult>(this->first, std::move(step));
}

template <typename C>
template <typename Step>
auto Result<void, C>::then(Step step) -> std::invoke_result_t<Step> {
  using StepResult = std::invoke_result_t<Step>;
  if (isDone()) return step();
  return result_details::defer<C, Step, StepResult>(continuation_, std::move(step));
}

// A Continuation<T> that resumes an inner continuation (owned) of another
// result type and, when it completes, converts its value with convert():
// by default a void inner result gives T's default value and any other is
// converted to T. Subclasses that wait for more than the inner work override
// resume() and may call resumeInner(). notifyExecutionFinished,
// takeReadLock and getState forward to the inner continuation.
template <typename T, typename Extra>
template <typename Inner>
class Continuation<T, Extra>::From : public Continuation<T, Extra> {
 public:
  using InnerResult = typename Inner::Result;
  using Result = typename Continuation<T, Extra>::Result;

  // The default conversion of the inner continuation's final result.
  struct Convert {
    static Result apply(InnerResult& done) {
      if constexpr (std::is_void_v<typename Inner::ValueType>) {
        return Result();
      } else if constexpr (std::is_void_v<T>) {
        return Result();
      } else {
        return Result(static_cast<T>(done.value()));
      }
    }
  };

  explicit From(Inner* inner) : inner_(inner) {}
  ~From() override { delete inner_; }

  void toString(StringBuffer& out) override {
    if (inner_ != nullptr) inner_->toString(out);
  }
  void notifyExecutionFinished(Context& context) override {
    if (inner_ != nullptr) inner_->notifyExecutionFinished(context);
  }
  bool takeReadLock() override { return inner_ == nullptr || inner_->takeReadLock(); }
  BaseContinuation::State getState() override {
    return inner_ == nullptr ? BaseContinuation::RUNNABLE : inner_->getState();
  }

  Result resume(Context* context) override {
    InnerResult r = resumeInner(context);
    if (!r.isDone()) return this;
    return convert(r);
  }

  Inner* getInner() const { return inner_; }

 protected:
  // Resumes the inner continuation once: a replacement takes its place; a
  // finished one is deleted (getInner() is then null) and its result
  // returned.
  InnerResult resumeInner(Context* context) {
    InnerResult r = inner_->resume(context);
    if (!r.isDone()) {
      if (r.continuation() != inner_) {
        delete inner_;
        inner_ = r.continuation();
      }
    } else {
      delete inner_;
      inner_ = nullptr;
    }
    return r;
  }
  // The final result, from the inner continuation's final result.
  virtual Result convert(InnerResult& done) { return Convert::apply(done); }

  Inner* inner_;
};

}  // namespace com::veloq::zavuvivivu

#endif
