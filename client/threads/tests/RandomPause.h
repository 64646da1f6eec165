// Test support: short random pauses for stress tests that race public
// operations against each other, so that each round meets the other threads
// at a different point.
//
// Thread safety: one RandomPause per thread.
#ifndef VQCLIENT_THREADS_TESTS_RANDOMPAUSE_H
#define VQCLIENT_THREADS_TESTS_RANDOMPAUSE_H

#include <chrono>
#include <random>
#include <thread>

namespace com::veloq::testing {

class RandomPause {
 public:
  explicit RandomPause(unsigned seed) : m_random(seed) {}

  // Does nothing, yields, or sleeps up to maxMicros microseconds, each about
  // a third of the time.
  void operator()(unsigned maxMicros = 200) {
    switch (m_random() % 3) {
      case 0:
        break;
      case 1:
        std::this_thread::yield();
        break;
      default:
        std::this_thread::sleep_for(std::chrono::microseconds(m_random() % (maxMicros + 1)));
    }
  }

  // A number in [0, bound).
  unsigned below(unsigned bound) { return static_cast<unsigned>(m_random() % bound); }

 private:
  std::minstd_rand m_random;
};

}  // namespace com::veloq::testing

#endif
