// EnginePageHooks: what the engine's HTTP pages take from the server that
// runs them: the check of the host a request names (the configuration's
// permitted host names) and the engine's generic component (the identity
// the metrics page labels). The server's start-up installs both before the
// port opens; tests install their own.
//
// Until a host check is installed every host is refused, so that no page
// that changes the engine can be reached from a page of another origin by
// accident.
//
//   EnginePageHooks::install([](const std::string& host) { ValidateHostHeader{host}; },
//                            [] { return component; });
//   std::string host = checkRequestHosts(*request);   // throws when refused
//
// Thread safety: install runs before the pages are served (or in a test
// between requests); the other operations only read.
#ifndef VQENGINE_HTTP_ENGINEPAGEHOOKS_H
#define VQENGINE_HTTP_ENGINEPAGEHOOKS_H

#include <functional>
#include <string>

namespace com::veloq {
class HTTPRequest;
}
namespace com::veloq::generic_component {
class GenericComponentManagement;
}

namespace com::veloq::zavuvivivu {

class EnginePageHooks {
 public:
  // Throws std::runtime_error "Invalid host header: " + host when host is
  // not permitted.
  using HostCheck = std::function<void(const std::string& host)>;
  // The engine's generic component; null when there is none.
  using ComponentLookup = std::function<generic_component::GenericComponentManagement*()>;

  EnginePageHooks() = delete;

  static void install(HostCheck hostCheck, ComponentLookup componentLookup);
  // The installed check; with none, throws as the check does for any host.
  static void validateHost(const std::string& host);
  // The installed lookup's component; throws std::runtime_error "No generic
  // component" when there is none.
  static generic_component::GenericComponentManagement& component();
};

// Checks the request's "host" header, and the host of its "origin" header
// when it has one (a browser sends it with every form POST and script
// request, whatever page started them; "null" and texts without a scheme
// are checked as they are). Returns the host header; throws what the check
// throws.
std::string checkRequestHosts(const HTTPRequest& request);

}  // namespace com::veloq::zavuvivivu

#endif
