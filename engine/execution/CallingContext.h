// CallingContext: the per-context state a built-in method reaches through its
// calling monitor instance: the context's random generator (rand) and its
// number-formatting scratch buffer (formatFixed, formatScientific).
//
//   double r = CallingContext::random(instance).nextFloat64();
//   const char* text = CallingContext::format(instance, [&](char* buf, size_t len) {
//     return Platform::float64ToChar8Fixed(buf, len, x, places);
//   });
//
// A method run without a monitor instance, or by an instance without a
// context (a method object used on its own), gets a generator and a buffer
// of its own thread instead.
//
// Thread safety: what is returned belongs to the calling thread, which is
// the context's own thread for a monitor instance's call.
#ifndef VQENGINE_EXECUTION_CALLINGCONTEXT_H
#define VQENGINE_EXECUTION_CALLINGCONTEXT_H

#include <cstddef>
#include <vector>

#include "platform/FastRandomNG.h"

namespace com::veloq::zavuvivivu {

class MThread;

class CallingContext {
 public:
  static vqsl::FastRandomNG& random(const MThread* instance);
  static std::vector<char>& scratchBuffer(const MThread* instance);

  // Runs format(buffer, size) in the scratch buffer (32 bytes when first
  // used), doubling the buffer while format returns null (the text did not
  // fit); returns the text, valid until the next use of the buffer.
  template <typename Format>
  static const char* format(const MThread* instance, Format&& format) {
    std::vector<char>& buffer = scratchBuffer(instance);
    if (buffer.empty()) buffer.resize(32);
    for (;;) {
      const char* text = format(buffer.data(), buffer.size());
      if (text != nullptr) return text;
      buffer.resize(buffer.size() * 2);
    }
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
