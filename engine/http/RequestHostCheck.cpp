/*
 * A validator held in one atomic pointer decides which host texts pass, and both headers of a
 * request go through it.
 */
#include "http/RequestHostCheck.h"

#include <atomic>
#include <stdexcept>

#include "http/HTTPRequest.h"

namespace com::veloq::zavuvivivu {

namespace {

std::atomic<HostValidator> installedValidator{nullptr};

}  // namespace

HostValidator setHostValidator(HostValidator validator) { return installedValidator.exchange(validator); }

std::string validateHost(const std::string& host) {
  // Loaded once, so the null test and the call use the same pointer.
  HostValidator validator = installedValidator.load(std::memory_order_acquire);
  if (validator == nullptr) throw std::runtime_error("Invalid host header: " + host);
  return validator(host);
}

std::string originHost(const std::string& origin) {
  const size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return origin;
  const size_t start = scheme + 3;
  const size_t end = origin.find('/', start);
  return origin.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string checkRequestHosts(const HTTPRequest& request) {
  std::string host = validateHost(request.getHeader("host"));
  const auto& headers = request.getHeaders();
  auto origin = headers.find("origin");
  // Only a throw matters here; the returned text is dropped.
  if (origin != headers.end()) validateHost(originHost(origin->second));
  return host;
}

}  // namespace com::veloq::zavuvivivu
