// The Host header check against the permitted host names.
#include "server/ValidateHostHeader.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace com::veloq::zavuvivivu {

namespace {
// One function pointer for the whole process, atomic because checks read it without a lock.
std::atomic<ValidateHostHeader::PermittedHostsSource> g_source{nullptr};
}

ValidateHostHeader::ValidateHostHeader(const std::string& host) : host_(host) {
  // Read once into a local, so the null test and the call use the same function.
  PermittedHostsSource source = g_source.load(std::memory_order_acquire);
  check(source != nullptr ? source() : std::vector<std::string>());
}

ValidateHostHeader::ValidateHostHeader(const std::string& host, const std::vector<std::string>& permitted)
    : host_(host) {
  check(permitted);
}

void ValidateHostHeader::setPermittedHostsSource(PermittedHostsSource source) {
  g_source.store(source, std::memory_order_release);
}

void ValidateHostHeader::check(const std::vector<std::string>& permitted) const {
  // Whole strings are compared, port included: with "localhost:8080" permitted, "localhost" and
  // "LOCALHOST:8080" are both refused.
  if (std::find(permitted.begin(), permitted.end(), host_) == permitted.end()) {
    throw std::runtime_error("Invalid host header: " + host_);
  }
}

}  // namespace com::veloq::zavuvivivu
