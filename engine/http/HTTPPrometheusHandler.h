// HTTPPrometheusHandler: the engine's "/metrics" page, the Prometheus text
// exposition of PrometheusHandler's metrics, refreshed from the engine's
// status on every scrape.
//
// Thread safety: scrapes come on several HTTP connections at once; the
// mutex "prometheus" serialises them over the whole of handleGet (status,
// filling, serialisation, the answer).
#ifndef VQENGINE_HTTP_HTTPPROMETHEUSHANDLER_H
#define VQENGINE_HTTP_HTTPPROMETHEUSHANDLER_H

#include "http/HTTPRequestHandler.h"
#include "http/PrometheusHandler.h"
#include "threads/Mutex.h"

namespace com::veloq {
class HTTPConnectionHandler;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuInterface;

class HTTPPrometheusHandler : public HTTPRequestHandler {
 public:
  // Registers itself for exactly "/metrics" with server. engine is not owned.
  HTTPPrometheusHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine);

  // 200, "Content-type" "text/plain; charset=utf-8", the exposition.
  // Failures of the engine or of the metrics library pass to the server.
  HTTPResponse* handleGet(HTTPRequest* request) override;

  // Whether a Java virtual machine runs in the process.
  static bool javaEnabled();

 private:
  ZavuvivivuInterface* engine_;
  PrometheusHandler metrics_;
  Mutex mutex_{"prometheus"};
};

}  // namespace com::veloq::zavuvivivu

#endif
