// HTTPClientTransport: the HTTP client transport that the codec's chains
// end in, for the tests and the benchmark (the system ships none of its
// own). Each request message is performed with POCO's HTTPClientSession
// on host:port as its metadata describes it ("http": method, path,
// queryString, headers, cookies; "contentType"; the payload as a JSON
// body), and the answer is handed, synchronously, to the element towards
// the host: metadata "http" {"statusCode", "statusReason", and "message"
// when the request could not be made (then statusCode 503)},
// "contentType" when the platform sent one, the request's "requestId"
// echoed; payload the JSON body (RapidJSON), empty for an empty body.
//
// It is an SDK TransportSide (a codec object's next element) and a host
// TransportSide (the next element of a host-loaded codec) at once.
//
// Thread safety: one batch at a time.
#ifndef VQ_BRINDLEMAR_TESTSUPPORT_HTTPCLIENTTRANSPORT_H
#define VQ_BRINDLEMAR_TESTSUPPORT_HTTPCLIENTTRANSPORT_H

#include <cstdint>
#include <functional>
#include <string>

#include "connectivity/PluginHostClasses.h"
#include "connectivity/sdk/Sides.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

class HTTPClientTransport : public cx::TransportSide, public cx::internal::TransportSide {
 public:
  using AnswerSink = std::function<void(cx::Message* first, cx::Message* last)>;

  HTTPClientTransport(std::string host, uint16_t port, AnswerSink answers);

  void sendBatchTowardsTransport(cx::Message* first, cx::Message* last) override;
  // The answer to one request.
  cx::Message perform(const cx::Message& request);

  // The JSON text of a value and the value of a JSON text.
  static std::string toJson(const cx::data_t& value);
  static cx::data_t fromJson(const std::string& text);

 private:
  const std::string host_;
  const uint16_t port_;
  AnswerSink answers_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
