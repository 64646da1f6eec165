/*
 * Keeps two callables for the whole process, a host check and a component lookup, which install
 * replaces and the other functions call. A page hands its request to checkRequestHosts, which runs
 * the check on the host header first and then on the origin's host; a throw from either ends the
 * request's check there.
 */
#include "http/EnginePageHooks.h"

#include <stdexcept>
#include <utility>

#include "http/HTTPRequest.h"

namespace com::veloq::zavuvivivu {

namespace {

EnginePageHooks::HostCheck& hostCheck() {
  // Built on the first call, so it does not depend on the order in which other files' statics are
  // initialised.
  static EnginePageHooks::HostCheck check;
  return check;
}

EnginePageHooks::ComponentLookup& componentLookup() {
  static EnginePageHooks::ComponentLookup lookup;
  return lookup;
}

// The host (and port) of an origin "scheme://host[:port]"; the text itself
// when it names no scheme.
std::string originHost(const std::string& origin) {
  const size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return origin;
  const size_t start = scheme + 3;
  return origin.substr(start, origin.find('/', start) - start);
}

}  // namespace

void EnginePageHooks::install(HostCheck check, ComponentLookup lookup) {
  hostCheck() = std::move(check);
  componentLookup() = std::move(lookup);
}

void EnginePageHooks::validateHost(const std::string& host) {
  if (!hostCheck()) throw std::runtime_error("Invalid host header: " + host);
  hostCheck()(host);
}

generic_component::GenericComponentManagement& EnginePageHooks::component() {
  generic_component::GenericComponentManagement* component = componentLookup() ? componentLookup()() : nullptr;
  if (component == nullptr) throw std::runtime_error("No generic component");
  return *component;
}

std::string checkRequestHosts(const HTTPRequest& request) {
  std::string host = request.getHeader("host");
  EnginePageHooks::validateHost(host);
  const std::string origin = request.getHeader("origin");
  if (!origin.empty()) EnginePageHooks::validateHost(originHost(origin));
  return host;
}

}  // namespace com::veloq::zavuvivivu
