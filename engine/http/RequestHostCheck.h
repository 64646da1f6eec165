// RequestHostCheck: the check that a request names this engine as its host,
// so that a page in a browser, which may send its form to any address,
// cannot change the engine unless it was served by the engine itself.
//
// checkRequestHosts refuses (std::runtime_error "Invalid host header: "
// followed by the text) a request whose Host header, or whose Origin
// header's host (when the request carries one), is not a host name the
// engine permits. The engine's start-up installs the permitted-name check
// with setHostValidator; until it does, every host is refused, so a page
// that changes something never runs unchecked.
//
// Thread safety: the validator is installed during start-up, before the
// port opens (or by a test while no request runs); checks may run on any
// thread.
#ifndef VQENGINE_HTTP_REQUESTHOSTCHECK_H
#define VQENGINE_HTTP_REQUESTHOSTCHECK_H

#include <string>

namespace com::veloq {
class HTTPRequest;
}

namespace com::veloq::zavuvivivu {

// Returns host when the engine permits it; throws std::runtime_error
// "Invalid host header: " + host otherwise.
using HostValidator = std::string (*)(const std::string& host);

// Installs validator (null: refuse every host); returns the previous one.
HostValidator setHostValidator(HostValidator validator);

// The installed check of one host text.
std::string validateHost(const std::string& host);

// The host part of an Origin header ("scheme://host[:port]"): what follows
// "://" up to the next "/"; the whole text when it has no "://" (such as
// "null"), so that the validator refuses it.
std::string originHost(const std::string& origin);

// Checks the request's Host and, when present, its Origin's host; returns
// the Host text.
std::string checkRequestHosts(const HTTPRequest& request);

}  // namespace com::veloq::zavuvivivu

#endif
