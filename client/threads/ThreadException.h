// ThreadException: the exception thrown by thread and thread-local operations.
//
// A com::veloq::Exception carrying a message; code that catches Exception
// catches it too.
#ifndef VQCLIENT_THREADS_THREADEXCEPTION_H
#define VQCLIENT_THREADS_THREADEXCEPTION_H

#include <cstddef>
#include <string>
#include <utility>

#include "platform/Exception.h"

namespace com::veloq {

class ThreadException : public Exception {
 public:
  explicit ThreadException(std::string message) : Exception(std::move(message)) {}

  // Heap copies come from the process allocator (Platform::tracking).
  static void* operator new(std::size_t size);
  static void operator delete(void* block);
};

}  // namespace com::veloq

#endif
