// BrindlemarHarness: one BrindlemarCodec on the stand-in host (whose user
// status store holds the codec's status items), between a recorder of the
// events it sends towards the host and a scripted transport that records
// each request and answers it at once, as the HTTP client transport does,
// with the next scripted answer (none when none is scripted). The codec's
// clock is the harness's own, moved by the test.
//
//   BrindlemarHarness h("{username: u, password: p}");
//   h.answerNext(answer(200, "application/json", R"({"id": "7"})"));
//   h.send(event("Alarm", R"({"type": "t"})", R"({"http": {"path": "/alarm/alarms"}})"));
//   h.requests()   // what reached the transport
//   h.events()     // what reached the host
//
// Messages are written as JSON texts (integers, doubles, strings, booleans,
// lists and maps as the platform's transport reads them). The harness's log
// scope records what the codec logs, from DEBUG up.
//
// Thread safety: one test thread.
#ifndef VQ_BRINDLEMAR_TESTSUPPORT_BRINDLEMARHARNESS_H
#define VQ_BRINDLEMAR_TESTSUPPORT_BRINDLEMARHARNESS_H

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BrindlemarCodec.h"
#include "PluginLogScope.h"
#include "StandInConnectivityHost.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

// json as a value; "" is an empty value.
cx::data_t json(const std::string& text);
// An event "com.veloq.brindlemar.<shortType>" with the payload and the
// further metadata given as JSON.
cx::Message event(const std::string& shortType, const std::string& payload, const std::string& metadata = "{}");
// An answer of the platform: "http" {"statusCode"}, "contentType" unless
// empty, "requestId" unless negative, the body as JSON.
cx::Message answer(long status, const std::string& contentType, const std::string& body, long requestId = -1);
// The text form of a value, for comparisons.
std::string text(const cx::data_t& value);
std::string text(const cx::map_t& value);
// The value at a path of keys in a map ("http", "path"); an empty value
// when one is missing.
const cx::data_t& at(const cx::map_t& map, std::initializer_list<const char*> path);

// The codec with the harness's clock.
class ClockedCodec : public cx::plugins::BrindlemarCodec {
 public:
  ClockedCodec(const cx::PluginConstructorParameters::CodecConstructorParameters& params, const double& clock)
      : BrindlemarCodec(params), clock_(clock) {}

 protected:
  double now() const override { return clock_; }

 private:
  const double& clock_;
};

class BrindlemarHarness {
 public:
  explicit BrindlemarHarness(const std::string& config = "{username: u, password: p}",
                             trw_log_level_t level = TRW_LOG_DEBUG);
  ~BrindlemarHarness();

  ClockedCodec& codec() { return *codec_; }
  // Seconds on the codec's clock.
  double clock = 1000.0;
  // The answer to the next request, given after that many seconds on the
  // codec's clock.
  void answerNext(cx::Message answer, double after = 0);

  void send(cx::Message message);
  void send(std::vector<cx::Message> batch);
  void receive(cx::Message answer);

  std::vector<cx::Message>& requests() { return requests_; }
  std::vector<cx::Message>& events() { return events_; }
  // The trw.type of each event, short names.
  std::vector<std::string> eventTypes();
  // The user status value of key suffix ("" when absent).
  std::string status(const std::string& suffix);

  PluginLogScope log;

 private:
  class Host;
  class Transport;
  struct Scripted {
    cx::Message answer;
    double after;
  };

  const std::string chainId_;
  StandInEnvironment environment_;
  StandInConnectivityManager host_{&environment_};
  std::unique_ptr<ClockedCodec> codec_;
  std::vector<cx::Message> requests_;
  std::vector<cx::Message> events_;
  std::deque<Scripted> answers_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
