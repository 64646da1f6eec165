// Test support: a thread whose start failed keeps its own reference by design
// (its caller may hold it only by a plain pointer, so dropping that reference
// could free an object still in use). Its object therefore outlives the test;
// this tells LeakSanitizer that this is meant.
#ifndef VQCLIENT_THREADS_TESTS_KEPTTHREAD_H
#define VQCLIENT_THREADS_TESTS_KEPTTHREAD_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace com::veloq::testing {

inline void keptAfterFailedStart(const void* thread) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(thread);
#else
  (void)thread;
#endif
}

}  // namespace com::veloq::testing

#endif
