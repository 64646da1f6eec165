// TimeoutHelper: the network time-outs of the messaging layer. Callers pass
// either a plain number of milliseconds or one of the codes below; the codes
// stand for values that the environment may set once per process:
// VQ_TIMEOUT_DEFAULT (default 30000 ms) and VQ_TIMEOUT_LONG (300000 ms), each
// a positive number in decimal digits; another value is ignored with a
// warning (positiveFromEnvironment).
//
// A program may also set an answer limit: every request of the process then
// waits at most that long for its answer, whatever time-out it was sent
// with (a tool whose user gave --timeout); 0, the default, leaves each
// request its own.
//
// Thread safety: the environment is read once, by the first call from any
// thread; every thread sees the same values afterwards. The answer limit
// may be set from any thread; requests sent after it is set see it.
#ifndef VQCLIENT_TRANSPORT_TIMEOUTHELPER_H
#define VQCLIENT_TRANSPORT_TIMEOUTHELPER_H

#include <cstdint>

namespace com::veloq::transport {

class TimeoutHelper {
 public:
  static constexpr int64_t TIMEOUT_DEFAULT = -100;
  static constexpr int64_t TIMEOUT_LONG_OPERATIONS = -101;
  static constexpr int64_t TIMEOUT_NONE = -102;

  // Reads the environment unless it has been read already.
  static void initialiseTimeouts();
  // The default or long time-out for their codes; any other value unchanged.
  static long getTimeoutInMillis(long code);

  // The answer limit in ms (0: none) and its setter.
  static unsigned answerLimitMs();
  static void setAnswerLimitMs(unsigned limit);
  // What a request sent with timeoutMs (0 or less: no limit) waits at most
  // under the answer limit (0: no limit).
  static unsigned long answerWaitMs(long timeoutMs);
};

}  // namespace com::veloq::transport

#endif
