// HTTPDateFormat: the text of an HTTP Date header, such as
// "Tue, 01 Jan 2008 13:00:00 GMT": the pattern
// "EEE, dd MMM yyyy HH:mm:ss 'GMT'" in the en_US locale and the GMT zone.
//
// Thread safety: format() may be called from any thread at once; each thread
// formats with a date formatter of its own, made on its first call.
#ifndef VQCLIENT_HTTP_HTTPDATEFORMAT_H
#define VQCLIENT_HTTP_HTTPDATEFORMAT_H

#include <cstdint>
#include <string>

namespace com::veloq {

class HTTPDateFormat {
 public:
  // Used when no formatter can be made or formatting fails.
  static constexpr const char* kFallback = "Tue, 01 Jan 2008 13:00:00 GMT";

  // millisSinceEpoch as a Date header text of at most 63 characters.
  static std::string format(uint64_t millisSinceEpoch);
  // The current wall-clock time as a Date header text (formatted anew only
  // when the second changes).
  static std::string now();
};

}  // namespace com::veloq

#endif
