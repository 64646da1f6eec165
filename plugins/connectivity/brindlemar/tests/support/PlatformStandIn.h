// PlatformStandIn: a loopback HTTP server (POCO) that plays the IoT
// platform for the codec's tests and benchmark. It answers each request
// with the next scripted answer (status, reason, content type or none,
// body, a delay before answering) and records what it received; with no
// answer scripted it answers 404 without a content type.
//
//   PlatformStandIn platform;   // 127.0.0.1, a port the system chose
//   platform.script({200, "OK", "application/vnd...alarmcollection+json", "{...}"});
//   ... requests to platform.port() ...
//   platform.received()[0].target  // "/alarm/alarms?pageSize=1000"
//
// Stopped by its destructor.
//
// Thread safety: script and received may be called while the server's
// threads answer; each takes the stand-in's lock.
#ifndef VQ_BRINDLEMAR_TESTSUPPORT_PLATFORMSTANDIN_H
#define VQ_BRINDLEMAR_TESTSUPPORT_PLATFORMSTANDIN_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco::Net {
class HTTPServer;
}

namespace com::veloq::zavuvivivu::testsupport {

class PlatformStandIn {
 public:
  struct Answer {
    int status = 200;
    std::string reason;
    std::string contentType;  // none when empty
    std::string body;
    std::chrono::milliseconds delay{0};
  };
  struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    std::map<std::string, std::string> headers;  // by lower-case name
    std::string body;
  };

  PlatformStandIn();
  ~PlatformStandIn();
  PlatformStandIn(const PlatformStandIn&) = delete;
  PlatformStandIn& operator=(const PlatformStandIn&) = delete;

  uint16_t port() const noexcept { return port_; }
  void script(Answer answer);
  std::vector<Request> received();

 private:
  class Handler;
  class Factory;
  Answer next(Request request);

  std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Request> received_;
  std::unique_ptr<Poco::Net::HTTPServer> server_;
  uint16_t port_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
