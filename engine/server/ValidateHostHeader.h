// ValidateHostHeader: the check of an HTTP Host header (or the host of an
// Origin header) against the engine's permitted host names, so that a page
// on another site cannot drive the engine through a browser that can reach
// it (DNS rebinding). Constructing one is the check: it returns when the host
// equals a permitted name exactly (case-sensitive) and throws
// std::runtime_error "Invalid host header: " + host otherwise.
//
// The permitted names are the configuration's permittedRootURIs (each
// "name:port"); the start-up installs the function that reads them
// (setPermittedHostsSource). Without one every host is refused.
//
// Thread safety: checks run on any HTTP thread at once; the source is set
// once during start-up before the HTTP server runs.
#ifndef VQENGINE_SERVER_VALIDATEHOSTHEADER_H
#define VQENGINE_SERVER_VALIDATEHOSTHEADER_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class ValidateHostHeader {
 public:
  using PermittedHostsSource = std::vector<std::string> (*)();

  // Checks host against the permitted names of the installed source.
  explicit ValidateHostHeader(const std::string& host);
  // Checks host against permitted.
  ValidateHostHeader(const std::string& host, const std::vector<std::string>& permitted);

  // Installs the function that answers the permitted names; null refuses
  // every host.
  static void setPermittedHostsSource(PermittedHostsSource source);

  const std::string& host() const { return host_; }

 private:
  void check(const std::vector<std::string>& permitted) const;

  std::string host_;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_SERVER_VALIDATEHOSTHEADER_H
