#include "HandshakePool.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "TlsContext.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

HandshakePool::HandshakePool(size_t threads, std::function<void()> ended)
    : threads(std::max<size_t>(threads, 1)), ended(std::move(ended)) {}

HandshakePool::~HandshakePool() { stop(); }

size_t HandshakePool::threadsForThisMachine() { return threadsFor(static_cast<size_t>(vq_numberOfCPUs())); }

size_t HandshakePool::threadsFor(size_t cores) {
  return std::min(std::clamp<size_t>(cores / 2, 2, kMaxThreads), std::max<size_t>(cores, 1));
}

void HandshakePool::submit(int fd, SSL* tls, const std::string& address, Clock::time_point until) {
  Step step{fd, tls, address, until, Outcome::kFailed, std::string()};
  {
    std::lock_guard<std::mutex> lock(mutex);
    try {
      while (running.size() < threads) running.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // The system gives no more threads: those made serve.
    }
    if (!running.empty()) {
      std::deque<Step>& steps = queued[address];
      if (steps.empty()) turns.push_back(address);
      steps.push_back(std::move(step));
      queuedOne.notify_one();
      return;
    }
  }
  // Without a thread of its own the step is made here.
  make(step);
  std::lock_guard<std::mutex> lock(mutex);
  step.endedAs = ++endings;
  done.push_back(std::move(step));
  ended();
}

void HandshakePool::takeEnded(std::vector<Step>& into) {
  std::lock_guard<std::mutex> lock(mutex);
  for (Step& step : done) into.push_back(std::move(step));
  done.clear();
}

uint64_t HandshakePool::endedSoFar() {
  std::lock_guard<std::mutex> lock(mutex);
  return endings;
}

void HandshakePool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  queuedOne.notify_all();
  for (std::thread& thread : running) thread.join();
  running.clear();
  std::lock_guard<std::mutex> lock(mutex);
  queued.clear();
  turns.clear();
  done.clear();
}

void HandshakePool::run() {
  ::pthread_setname_np(::pthread_self(), "TLS handshakes");
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    queuedOne.wait(lock, [this] { return stopping || !turns.empty(); });
    if (stopping) return;
    // The next address in turn gives its oldest step, and waits for its
    // next turn with the rest.
    std::string address = std::move(turns.front());
    turns.pop_front();
    auto found = queued.find(address);
    Step step = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) {
      queued.erase(found);
    } else {
      turns.push_back(std::move(address));
    }
    lock.unlock();
    make(step);
    lock.lock();
    step.endedAs = ++endings;
    done.push_back(std::move(step));
    ended();
  }
}

void HandshakePool::make(Step& step) {
  if (Clock::now() >= step.until) {
    step.outcome = Outcome::kLate;
    return;
  }
  // A client that ended its sending before the server's first flight
  // cannot finish its handshake: the step would cost the private-key work
  // and answer no one. Later the end of its sending may follow its last
  // flight (and its request) and is met only by a step that wants more
  // bytes than the socket holds.
  pollfd ends{step.fd, POLLRDHUP, 0};
  if (BIO_number_written(SSL_get_wbio(step.tls)) == 0 && ::poll(&ends, 1, 0) > 0 &&
      (ends.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    step.cause = "the client closed the connection";
    return;
  }
  ERR_clear_error();
  errno = 0;
  const int result = SSL_do_handshake(step.tls);
  if (result == 1) {
    step.outcome = Outcome::kDone;
    return;
  }
  const int cause = errno;
  switch (SSL_get_error(step.tls, result)) {
    case SSL_ERROR_WANT_READ:
      step.outcome = Outcome::kWantRead;
      return;
    case SSL_ERROR_WANT_WRITE:
      step.outcome = Outcome::kWantWrite;
      return;
    case SSL_ERROR_ZERO_RETURN:
      step.cause = "the client closed the connection";
      break;
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_error() == 0) {
        step.cause = cause == 0 ? "the client closed the connection" : std::strerror(cause);
        break;
      }
      [[fallthrough]];
    default:
      step.cause = openSslReason("refused by the TLS library");
      break;
  }
  ERR_clear_error();
  step.outcome = Outcome::kFailed;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
