// testsupport::DebugPageClient: calls the engine's debugger pages as the
// HTTP server would, without a socket: the pages are registered once per
// test program (initDebugHTTPHandlers, the pages' logger writing into
// log()), a request is built from a method, a URI, a body and headers,
// handed to the handler the server finds for its URI, and the answer comes
// back with its parsed POX document.
//
//   testsupport::DebugPageClient pages;
//   auto a = pages.call(HTTPRequest::GET, "/zavuvivivu/debug/state");
//   EXPECT_EQ("false", a.property("debug"));
//
// Requests carry the Host kPermittedHost, the one host name the client's
// check permits while it lives (no check is installed after it).
//
// Thread safety: call may run on several threads at once; make and destroy
// the client on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_DEBUGPAGECLIENT_H
#define VQENGINE_TESTSUPPORT_DEBUGPAGECLIENT_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/HTTPRequest.h"
#include "http/POXReader.h"

namespace com::veloq::zavuvivivu::testsupport {

class LogLineRecorder;

class DebugPageClient {
 public:
  static constexpr const char* kPermittedHost = "127.0.0.1:15903";

  struct Answer {
    unsigned status = 0;
    std::string reason;
    std::string body;
    std::string location;
    // The parsed body; null when it is not a POX document.
    std::shared_ptr<POXReader> document;

    // The root map's name ("" without one).
    std::string root() const;
    // The text of the root map's property name; "" when absent.
    std::string property(const std::string& name) const;
    // The root map's child of that name; null when absent.
    const POXNamedObject* child(const std::string& name) const;
  };

  DebugPageClient();
  ~DebugPageClient();
  DebugPageClient(const DebugPageClient&) = delete;
  DebugPageClient& operator=(const DebugPageClient&) = delete;

  // One request through the handler registered for uri (404 with an empty
  // body when none is). headers replace the defaults (Host: kPermittedHost).
  Answer call(HTTPRequest::MethodType method, const std::string& uri, const std::string& body = "",
              const std::map<std::string, std::string>& headers = {});

  // A "veloq-request" document holding the properties in order.
  static std::string request(const std::vector<std::pair<std::string, std::string>>& properties);

  // The lines the pages logged (level and text), process-wide.
  static LogLineRecorder& log();
};

// The properties of a POX map, by name (maps and lists left out).
std::map<std::string, std::string> propertiesOf(const POXNamedObject* map);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
