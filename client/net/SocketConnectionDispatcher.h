// SocketConnectionDispatcher: the owner of the process's one listening port,
// on which client connections and HTTP requests all arrive. It listens,
// admits each client by its IPv4 address against the allowed ranges, peeks
// the first token of every new connection (the bytes before the first blank
// or line end, at most 64, within the default network time-out) without
// consuming it, and
// hands the connection to the SocketConnectionHandler registered for that
// token, on a thread of the pool "ConnectionDispatcherPool"; a first line
// that reads as an HTTP request line of another method goes to the
// request-line handler (registerRequestLineHandler). At most
// maxConnections connections are open at once (the configuration's, else
// VQ_MAX_CONNECTIONS, else an eighth of the descriptors the process may
// open beyond those kept for the rest of it, DescriptorShare.h, at most
// 1024). An accept that finds no descriptor free is retried every 100 ms,
// its warning written once between two summaries of the coalesced lines.
//
// A first token that no handler takes, on a line that is no request line
// either (a client of another protocol: a TLS handshake from an https://
// client, binary frames, text), closes the connection with the warning
// "Unable to find handler for connection type <token> [ client connection
// from <address>:<port>, ... ]: its first bytes are <a TLS handshake ...,
// binary or text>", control bytes of the token as \xNN; first bytes of
// another protocol that end no token yet (a control byte before any blank
// or line end) are that token at once, without waiting for its end; first
// bytes that end no token within its limit give the warning of a
// connection without a type, with what they look like. Each is written once between two
// summaries, the others counted.
//
// A connection holds a thread only while it has something to read: one
// poller thread watches every connection that waits for its first token, and
// every one that its handler left idle between requests
// (SocketConnectionHandler.h), and hands it to a pool thread once its bytes
// arrive. So a burst of connections that open and wait costs no burst of
// threads (whose per-thread allocator heaps would stay with the process,
// long after the threads ended). A connection left idle is closed once it
// has waited keepAliveTimeSecs (the configuration's, else
// VQ_KEEP_ALIVE_TIME_SECS, else 10) for its next bytes; one whose first
// word has begun and not ended (or whose first line, of no known word, has
// not ended) waits for the rest without a thread too, as does one left
// waiting for the rest of a request (SocketConnectionHandler::awaitsRest):
// at most the default network time-out from when it was first left so.
// Then its handler's timedOut() answers it (a first word's, the
// request-line handler's; without one the warning of a connection without
// a type is written, once between two summaries) and it is closed.
//
// A connection is pending from its accept until its first bytes have
// arrived. Silent clients would otherwise hold the port until the first-token
// time-out, so pending connections give way, oldest first, to new ones: one
// client address may have at most maxPendingPerAddress of them (the
// configuration's, else VQ_MAX_PENDING_PER_ADDRESS, else 256), and a new
// connection beyond that closes the address's oldest one; when the port is
// full, a new connection closes the oldest pending connection of all, and
// failing that the oldest idle one. One address may hold at most
// maxConnectionsPerAddress connections that have spoken (the
// configuration's, else VQ_MAX_CONNECTIONS_PER_ADDRESS, else
// maxConnections - 1, so that a client of another address always finds
// room), its own idle ones giving way first. Only when no
// connection can give way is a client refused, with the warning "Too many
// connections, refusing client <address> with 503: <cause>". A refused
// client, and a pending connection closed to make room, is answered "503
// Service Unavailable" with "Retry-After: 1", "Connection: close" and the
// cause as a line of plain text, the warning's words after "with 503: " (in
// the HTTP server's words: a client of the other protocol sees its
// connection end), and what it still sends is dropped, without a thread,
// until it closes, at most 2 s. A pending connection whose first bytes
// have arrived has spoken, even before its thread has read them, and is
// never closed this way; nor is an idle one whose next bytes have. A closed
// pending connection, and one whose first bytes did not come within the
// time-out, ends with the usual warning "Unable to find connection type for
// client from ...", whose reason names why it was closed. Each of
// these lines is written in full once between two summaries of the
// coalesced lines (CoalescedLine), which count the others.
//
// The port has no authentication of its own. With no bind address configured
// it listens on 127.0.0.1 only; a bind address "0.0.0.0" listens on every
// interface. Listening beyond the loopback interface while every client is
// admitted logs a warning at start.
//
// The configuration is class-wide, so that the process's configuration can
// be read before the dispatcher object exists. Entries accumulate: each
// configure call adds to what earlier ones added. With no allowed range
// configured every client is admitted; a bind address without a port uses
// the port the dispatcher is started on.
//
// Thread safety: the configuration and the handler table are written at
// start-up, before the dispatcher serves connections, and only read
// afterwards; the configuring calls are not synchronised with each other or
// with readers. getSingleton(), finishedWithSocket() and stop() may be
// called from any thread; the live-socket set has its own mutex, which no
// handler runs under.
#ifndef VQCLIENT_NET_SOCKETCONNECTIONDISPATCHER_H
#define VQCLIENT_NET_SOCKETCONNECTIONDISPATCHER_H

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/CIDR.h"
#include "net/SocketConnectionHandler.h"
#include "threads/Job.h"
#include "vqcommon/vq_configfile.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq {

namespace logging {
class LoggingService;
}

class TCPListeningSocket;
class TCPSocket;

class SocketConnectionDispatcher : public Job {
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
  // "allowClient" keys, each a string or a list of strings, and its
  // "maxConnections", "maxPendingPerAddress", "maxConnectionsPerAddress",
  // "keepAliveTimeSecs" and "maxWaitingRequestBytes" keys, each a positive integer or its decimal
  // text, which are removed from the section (the section itself stays). Throws
  // std::runtime_error "Configuration error: server must be a map not
  // <kind>", "server configuration <key> must be a string or a list of
  // string not <type>" or "... not a list of <type>" (the type names of
  // data_t::type_names) or "server configuration <key> must be a positive
  // integer"; a rejected key adds nothing and stays in place. The file of a
  // YAML key is ConfigurationSources::process()'s.
  static void configure(VQ_ConfigFile* file, map_t& configuration);

  // Adds one bind address: a host (dotted IPv4 address or a name resolved
  // within 10000 ms), optionally followed by ':' and a decimal port. A port
  // that is not a positive number means the start port. Empty text adds
  // nothing. A host that cannot be resolved logs the warning "Unable to
  // resolve address <host>: <error>", a port above 65535 the warning
  // "Unable to use bind address <text>: Port number must be between 1 and
  // 65535"; neither adds anything, and start names the text again, with
  // the file that set it when not empty, and the address it listens on
  // instead.
  static void configureBindAddr(const char* text, const std::string& file = "");

  // Adds one allowed client range (CIDR.h). A range that does not parse logs
  // the warning "Unable to parse AllowClient entry in config file: <error>"
  // and adds the match-nothing range instead, so that the default of
  // admitting every client is still turned off; start names the text again,
  // with the file that set it when not empty, and what it comes to. A
  // refused client is written once per address between two summaries of the
  // coalesced lines (CoalescedLineSet), which count the further attempts.
  static void configureAllowCIDRs(const char* text, const std::string& file = "");

  // Admit only 127.0.0.1, listening on the default (loopback) address:
  // replaces both lists.
  static void allowLocalOnly();

  // The configured bind addresses (family AF_INET, address and port in
  // network byte order, port 0 for "the start port"), in order.
  static const std::vector<sockaddr_in>& getBindAddresses();
  // The configured allowed ranges, in the order they are tried.
  static const std::vector<transport::CIDR>& getAllowCIDRs();
  // Whether a client at address (IPv4, network byte order) is admitted: some
  // configured range matches it, or no range is configured.
  static bool isAllowedClient(uint32_t address);

  // Forgets every bind address and allowed range and restores the default
  // connection limits and keep-alive time, as before any configuration. Meant for tests, which
  // share the class-wide state.
  static void resetConfiguration();

  // The most connections open at once; start fixes it for the accept loop.
  // Unless configured or set, VQ_MAX_CONNECTIONS (a positive decimal number;
  // another value is ignored with a warning) or defaultMaxConnections().
  static void setMaxConnections(uint32_t limit);
  static uint32_t getMaxConnections();
  // An eighth of the descriptors beyond the process's reserve, at least 16
  // and at most 1024.
  static uint32_t defaultMaxConnections();
  // The most pending connections of one client address; start fixes it for
  // the accept loop. Unless configured or set, VQ_MAX_PENDING_PER_ADDRESS
  // (read as VQ_MAX_CONNECTIONS is) or 256.
  static void setMaxPendingPerAddress(uint32_t limit);
  static uint32_t getMaxPendingPerAddress();
  // The most connections of one client address that have spoken; start
  // fixes it. Unless configured or set, VQ_MAX_CONNECTIONS_PER_ADDRESS or
  // getMaxConnections() - 1 (at least 1).
  static void setMaxConnectionsPerAddress(uint32_t limit);
  static uint32_t getMaxConnectionsPerAddress();
  // The seconds an idle connection waits for its next bytes; start fixes
  // it. Unless configured or set, VQ_KEEP_ALIVE_TIME_SECS or 10.
  static void setKeepAliveTimeSecs(uint32_t seconds);
  static uint32_t getKeepAliveTimeSecs();
  // The most bytes that the requests of the port's handlers waiting for
  // their rest hold together (SocketConnectionHandler::awaitsRest); start
  // fixes it, activeMaxWaitingRequestBytes gives what it fixed. Unless
  // configured or set, VQ_MAX_WAITING_REQUEST_BYTES or 64 MiB.
  static void setMaxWaitingRequestBytes(uint32_t bytes);
  static uint32_t getMaxWaitingRequestBytes();
  static uint32_t activeMaxWaitingRequestBytes();

  // Routes connections whose first token is token (copied) to handler (not
  // owned). The first registration of a token wins.
  void registerHandler(const char* token, SocketConnectionHandler* handler);
  // The handler of token; null when none. The table is the class's, kept
  // across stop() and the next singleton, so a handler asks it here rather
  // than through a dispatcher it was given, which stop() may have freed.
  static SocketConnectionHandler* findHandler(const char* token);
  // Routes to handler (not owned) the connections whose first token names
  // no handler but whose first line reads as an HTTP request line: an
  // empty line, or a line of printable bytes, blanks and tabs whose last
  // word begins "HTTP/" (or longer than any request line, all such bytes),
  // so that the HTTP server answers a method it does not serve, or a
  // request line it refuses, rather than the connection being dropped. The
  // first registration wins.
  void registerRequestLineHandler(SocketConnectionHandler* handler);
  // Forgets the request-line handler, so that the next registration wins.
  // Meant for tests, which share the class-wide table: called while the
  // dispatcher is stopped, so that a handler one test registered does not
  // take another test's lines.
  static void forgetRequestLineHandler();

  // Opens the listening socket on port (1 to 65535; 0 only when every bind
  // address names its port) of each bind address, or of 127.0.0.1 when none
  // is configured, and starts the accept loop on the pool; adds the
  // dispatcher's messaging shutdown hook. Throws SocketException ("Port
  // number must be between 1 and 65535", "SocketConnectionDispatcher is
  // already listening" until stop(), bind and listen errors).
  void start(unsigned short port);
  // The port the listening socket is bound to (for a start port of 0 with a
  // bind address that names its port, that port); 0 when not listening.
  static unsigned short getListeningPort();
  // Stops listening, closes every live socket ("Dispatcher stop"), waits for
  // the accept loop and the connection threads to end, and forgets the
  // singleton. Handlers and configuration stay.
  static void stop();
  // Removes socket from the live set; the socket itself is not touched.
  static void finishedWithSocket(AbstractSocket* socket);
  // Closes, with reason, every connection left idle by a handler for which
  // whose is true, and tidies each up through its handler.
  static void closeIdle(bool (*whose)(SocketConnectionHandler*), const std::string& reason);
  // Sockets being served now, idle ones among them.
  static size_t liveSocketCount();
  // Live sockets that their handler left idle, waiting for their next bytes.
  static size_t idleSocketCount();

  // The accept loop.
  void runJob() override;
  const char* jobName() override { return "SocketConnectionDispatcher"; }

 private:
  friend class SocketConnectionHandler;
  class SocketConnectionJob;
  class PollerJob;

  SocketConnectionDispatcher();
  // Admits an accepted connection, making room for it, or refuses it.
  void admit(TCPSocket* socket);
  // Serves one admitted connection whose first bytes have arrived: peek, look
  // up, resume; or, while they do not yet decide where it goes, watches it
  // again with its buffers (null until its first call).
  void serve(TCPSocket* socket, SocketReadBuffer* readBuffer = nullptr, SocketWriteBuffer* writeBuffer = nullptr);
  // Lets handler serve the connection, then watches it again when the
  // handler left it idle, else tidies up; releases it when the handler
  // throws. What its warnings name is read before the hand-over.
  void resume(SocketConnectionHandler* handler, SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
              TCPSocket* socket);
  // The poller thread: hands connections whose bytes have arrived to pool
  // threads and ends those whose wait has timed out, until stop().
  void poll();

  static SocketConnectionDispatcher* singleton;
  static logging::LoggingService* logger;
  static std::vector<transport::CIDR> allowCIDRs;
  static std::vector<sockaddr_in> bindAddresses;
};

}  // namespace com::veloq

#endif
