// WebgateConnection: one client connection of an HTTP transport server, on
// a worker of the manager's pool from its first to its last request; and
// WebgateConnectionFactory, which the servers make them with.
//
// A connection was admitted at its accept (ClientShares, AdmissionFilter);
// its worker first claims it, and leaves alone one that was refused while it
// waited for the worker. Then, request by request: the wait for the next
// request, its head and body within the connection time-out from its first
// byte (WebgateSession, WebgateRequest), the request handler that the
// factory's handler factory makes, and keep-alive as the client, the handler
// and the server parameters allow. A head that is refused is answered with
// its status and "Connection: close"; a request whose time ends is answered
// 408 when nothing was answered yet; either way the connection ends. A
// connection shut down at the server's stop ends without an answer.
//
// Thread safety: a connection runs on one worker; stopAll may be called
// from any thread.
#ifndef VQ_WEBGATE_WEBGATECONNECTION_H
#define VQ_WEBGATE_WEBGATECONNECTION_H

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include <atomic>

#include "ClientShares.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class WebgateConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
 public:
  // shares (not owned) outlives the factory's servers.
  WebgateConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ClientShares& shares);
  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;
  // No request starts any more, and every connection is shut down.
  void stopAll();

 private:
  friend class WebgateConnection;
  Poco::Net::HTTPServerParams::Ptr params;
  Poco::Net::HTTPRequestHandlerFactory::Ptr handlers;
  ClientShares& shares;
  std::atomic<bool> stopped{false};
};

class WebgateConnection : public Poco::Net::TCPServerConnection {
 public:
  WebgateConnection(const Poco::Net::StreamSocket& socket, WebgateConnectionFactory& factory);
  void run() override;

 private:
  void serve();

  WebgateConnectionFactory& factory;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
