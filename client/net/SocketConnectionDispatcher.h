// SocketConnectionDispatcher: the owner of the process's one listening port,
// on which client connections and HTTP requests all arrive. This part holds
// what the port is configured with: the addresses it binds to and the
// address ranges from which clients are admitted.
//
// The configuration is class-wide, so that the process's configuration can
// be read before the dispatcher object exists. Entries accumulate: each
// configure call adds to what earlier ones added. With no allowed range
// configured every client is admitted; a bind address without a port uses
// the port the dispatcher is started on.
//
// Thread safety: the configuration is written at start-up, before the
// dispatcher serves connections, and only read afterwards; the configuring
// calls are not synchronised with each other or with readers.
// getSingleton() may be called from any thread.
#ifndef VQCLIENT_NET_SOCKETCONNECTIONDISPATCHER_H
#define VQCLIENT_NET_SOCKETCONNECTIONDISPATCHER_H

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "net/CIDR.h"
#include "platform/RefCountedObject.h"
#include "vqcommon/vq_configfile.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq {

namespace logging {
class LoggingService;
}

class SocketConnectionDispatcher : public RefCountedObject {
 public:
  using map_t = tarnwell::connectivity10_11_1::map_t;

  SocketConnectionDispatcher(const SocketConnectionDispatcher&) = delete;
  SocketConnectionDispatcher& operator=(const SocketConnectionDispatcher&) = delete;

  // The process's dispatcher, made on the first call; it then takes the
  // process logger (transport::logger) as the dispatcher's logger. Until
  // then the configuring calls log nothing.
  static SocketConnectionDispatcher* getSingleton();

  // Applies the listening configuration of the categorised configuration
  // file (may be null): each "BindAddress=<host>[:<port>]" and
  // "AllowClient=<range>" entry of its category "Server", in order. Then,
  // when configuration has a "server" section, its "bindAddress" and
  // "allowClient" keys, each a string or a list of strings, which are
  // removed from the section (the section itself stays). Throws
  // std::runtime_error "Configuration error: server must be a map not
  // <kind>", "server configuration <key> must be a string or a list of
  // string not <type>" or "... not a list of <type>" (the type names of
  // data_t::type_names); a rejected key adds nothing and stays in place.
  static void configure(VQ_ConfigFile* file, map_t& configuration);

  // Adds one bind address: a host (dotted IPv4 address or a name resolved
  // within 10000 ms), optionally followed by ':' and a decimal port. A port
  // that is not a positive number means the start port. Empty text adds
  // nothing. A host that cannot be resolved logs the warning "Unable to
  // resolve address <host>: <error>", a port above 65535 the warning
  // "Unable to use bind address <text>: Port number must be between 1 and
  // 65535"; neither adds anything.
  static void configureBindAddr(const char* text);

  // Adds one allowed client range (CIDR.h). A range that does not parse logs
  // the warning "Unable to parse AllowClient entry in config file: <error>"
  // and adds the match-nothing range instead, so that the default of
  // admitting every client is still turned off.
  static void configureAllowCIDRs(const char* text);

  // Listen on every interface and admit only 127.0.0.1: replaces both lists.
  static void allowLocalOnly();

  // The configured bind addresses (family AF_INET, address and port in
  // network byte order, port 0 for "the start port"), in order.
  static const std::vector<sockaddr_in>& getBindAddresses();
  // The configured allowed ranges, in the order they are tried.
  static const std::vector<transport::CIDR>& getAllowCIDRs();
  // Whether a client at address (IPv4, network byte order) is admitted: some
  // configured range matches it, or no range is configured.
  static bool isAllowedClient(uint32_t address);

  // Forgets every bind address and allowed range, as before any
  // configuration. Meant for tests, which share the class-wide state.
  static void resetConfiguration();

 private:
  SocketConnectionDispatcher();

  static SocketConnectionDispatcher* singleton;
  static logging::LoggingService* logger;
  static std::vector<transport::CIDR> allowCIDRs;
  static std::vector<sockaddr_in> bindAddresses;
};

}  // namespace com::veloq

#endif
