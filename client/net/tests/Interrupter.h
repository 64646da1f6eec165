// Interrupter: for the socket tests, keeps interrupting one thread's system
// calls with SIGUSR1, many times a millisecond, for at most three seconds
// (so that a wait that signals stretch without end fails instead of hanging).
// A blocked poll, recv or send then fails with EINTR again and again.
#ifndef VQCLIENT_NET_TESTS_INTERRUPTER_H
#define VQCLIENT_NET_TESTS_INTERRUPTER_H

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace com::veloq::testing {

class Interrupter {
 public:
  explicit Interrupter(pthread_t target)
      : m_thread([this, target] {
          // The handler does nothing and stays for the rest of the process,
          // so that a signal still on its way never ends it. poll, and a
          // recv or send with a time-out, are never restarted, whatever
          // SA_RESTART says; other calls are.
          struct sigaction action {};
          action.sa_handler = [](int) {};
          action.sa_flags = SA_RESTART;
          sigemptyset(&action.sa_mask);
          sigaction(SIGUSR1, &action, nullptr);
          auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
          while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
            // Hundreds of signals during each wait, yet few enough that a
            // sanitizer's slow signal delivery does not stretch the wait.
            pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~Interrupter() {
    m_stop = true;
    m_thread.join();
  }

  Interrupter(const Interrupter&) = delete;
  Interrupter& operator=(const Interrupter&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Milliseconds since start.
inline long msSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace com::veloq::testing

#endif
