// Exchange: a one-shot rendezvous through which one thread hands a result, or
// an exception, to another thread that waits for it with a time-out.
//
// The waiting side and the producing side each hold an ExchangeRequest to the
// same Exchange. The producer calls setResult() or postException() once; the
// waiter calls waitOnResult(), a BoundedWait: its time-out, the thread's
// give-up and the stop's deadline end it. A waiter whose wait ends first
// gets RequestTimeoutException and drops its request; a late producer still
// completes the exchange, which is freed when the last request goes.
//
// Thread safety: the outcome is handed over under the exchange's own mutex;
// any thread may produce or wait. An exchange is completed at most once.
#ifndef VQCLIENT_THREADS_EXCHANGE_H
#define VQCLIENT_THREADS_EXCHANGE_H

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/Exception.h"
#include "platform/IntrusivePtr.h"
#include "platform/Platform.h"
#include "platform/RefCountedObject.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq {

// The source of exchange ids.
class ExchangeUtil {
 public:
  // The next id of a process-wide counter that starts at 0. Never fails.
  static uint64_t getId();
};

// Thrown by waitOnResult() when the time-out passes before the outcome.
class RequestTimeoutException : public Exception {
 public:
  // The message is "Timeout after <timeoutMs>ms", followed by
  // " while waiting for response for <description>" when description is not null.
  RequestTimeoutException(uint64_t timeoutMs, const char* description);

  uint64_t timeoutMs() const { return m_timeoutMs; }

 private:
  uint64_t m_timeoutMs;
};

// T is the result type, E the exception type (copyable; thrown by copy).
template <typename T, typename E>
class Exchange : public RefCountedObject {
 public:
  // description (copied; may be null) names what is awaited in time-out messages.
  explicit Exchange(const char* description)
      : m_id(ExchangeUtil::getId()),
        m_mutex("Exchange::mutex"),
        m_condition(m_mutex),
        m_description(description != nullptr ? strdup(description) : nullptr) {}

  ~Exchange() override {
    std::free(m_description);
    delete m_exception;
    delete m_result;
  }

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  uint64_t id() const { return m_id; }

  // Completes the exchange with result (taken over; may be null) and wakes
  // the waiter. A second outcome is ignored and deleted.
  void setResult(T* result) { complete(result, nullptr); }
  // Completes the exchange with exception (taken over).
  void postException(E* exception) { complete(nullptr, exception); }

  // Waits for the outcome, at most timeoutMs milliseconds (0: no time-out
  // of its own). Returns the result, which stays owned by the exchange;
  // throws a copy of the stored exception, or RequestTimeoutException (with
  // timeoutMs, or the time waited when another bound ended the wait).
  T* waitOnResult(unsigned long timeoutMs) {
    const auto began = BoundedWait::Clock::now();
    // A time-out past what a duration holds is none.
    const bool own = timeoutMs > 0 && timeoutMs < static_cast<unsigned long>(std::numeric_limits<int64_t>::max());
    BoundedWait wait = own ? BoundedWait::within(std::chrono::milliseconds(timeoutMs)) : BoundedWait();
    AutoMutex held(&m_mutex);
    if (!wait.wait(m_condition, [this] { return m_done; })) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(BoundedWait::Clock::now() - began);
      const bool ownTimeOut = own && waited.count() >= static_cast<int64_t>(timeoutMs);
      throw RequestTimeoutException(ownTimeOut ? timeoutMs : static_cast<uint64_t>(waited.count()), m_description);
    }
    if (m_exception != nullptr) throw E(*m_exception);
    return m_result;
  }

 private:
  void complete(T* result, E* exception) {
    AutoMutex held(&m_mutex);
    if (m_done) {
      held.release();
      delete result;
      delete exception;
      return;
    }
    m_result = result;
    m_exception = exception;
    m_done = true;
    m_condition.broadcast();
  }

  const uint64_t m_id;
  Mutex m_mutex;
  Condition m_condition;
  bool m_done = false;
  T* m_result = nullptr;
  E* m_exception = nullptr;
  char* m_description;
};

// One side's hold on an Exchange.
template <typename T, typename E>
class ExchangeRequest {
 public:
  explicit ExchangeRequest(Exchange<T, E>* exchange) : m_exchange(exchange, "ExchangeRequest") {}

  Exchange<T, E>* exchange() const { return m_exchange.get(); }
  // See Exchange::waitOnResult.
  T* waitOnResult(unsigned long timeoutMs) { return m_exchange->waitOnResult(timeoutMs); }

 private:
  IntrusivePtr<Exchange<T, E>> m_exchange;
};

}  // namespace com::veloq

#endif
