// WebgateConnection: one client connection of an HTTP transport server, on
// a worker of the manager's pool while it has a request whose head has
// arrived; and WebgateConnectionFactory, which makes them and hands each
// connection whose head has arrived to its server's workers.
//
// A connection was admitted at its accept (ClientShares, AdmissionFilter)
// and its head read without a worker (HeadReader); its worker first claims
// it, and leaves alone one that was refused while it waited for the worker.
// Then, request by request: its head and body, read ahead already
// (WebgateSession, WebgateRequest), the request handler that the factory's
// handler factory makes, and keep-alive as the client, the handler and the
// server parameters allow. After a response that keeps the connection, the
// worker goes on only with a next request that is read ahead whole already;
// otherwise the connection goes back to the reader, to wait for its next
// request up to the keep-alive time without a worker; so does one whose
// client has not taken its answers, with them (WebgateSession::writeAnswers):
// a client that reads nothing holds no worker. A head that is refused is answered with
// its status and "Connection: close" (one whose framing is unsound, one
// framed by both a length and chunks after its answer, and one whose body's
// chunks are malformed once its handler has answered it, also logged as a
// warning naming the fault and the client, the first of each fault between
// two summaries, the others counted); a request whose body is read past what the reader held (its
// limit) is answered 413 when nothing was answered yet; either way the
// connection ends. A request read once the server stops is answered 503
// with "Retry-After" and not taken, as is one that finds no handler as the
// server stops. Each of these answers is counted by the factory's owner
// (refused: the manager's failedRequests), except that of a request whose
// handler failed, which the handler counts. At the server's stop a served
// connection reads nothing more but writes the answer of the request it
// took; one shut down after that ends without an answer.
//
// Thread safety: a connection runs on one worker; stopAll may be called
// from any thread.
#ifndef VQ_WEBGATE_WEBGATECONNECTION_H
#define VQ_WEBGATE_WEBGATECONNECTION_H

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerDispatcher.h>

#include <atomic>
#include <functional>
#include <string>

#include "ClientShares.h"
#include "HeadReader.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1 {
class Logger;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class WebgateRequest;
class WebgateSession;

class WebgateConnectionFactory : public Poco::Net::TCPServerConnectionFactory, public HeadReader::Workers {
 public:
  // shares, reader and log (not owned) outlive the factory's servers;
  // refused is called, on a worker, for each refusal a connection sends.
  WebgateConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                           Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ClientShares& shares,
                           HeadReader& reader, const Logger& log, std::function<void()> refused);
  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;
  // The dispatcher (not owned) that runs this factory's connections on the
  // workers; set before any connection is dispatched.
  void setDispatcher(Poco::Net::TCPServerDispatcher* workers) { dispatcher = workers; }
  bool dispatch(const Poco::Net::StreamSocket& socket) override;
  void warnRefused(const std::string& client, const com::veloq::FramingFault& fault) override;
  // No request starts any more, and the connections being served read
  // nothing more: each answers what it has taken (ClientShares's
  // shutdownAll ends those that still hang on).
  void stopAll();

 private:
  friend class WebgateConnection;
  // Logs "HTTP request from <client> <what>" unless a line of fault (null:
  // of a request framed by both a length and chunks) went out since the
  // last summary, which counts it then.
  void warnFraming(const std::string& client, const com::veloq::FramingFault* fault, const std::string& what);
  void warnFraming(WebgateSession& session, const com::veloq::FramingFault* fault, const std::string& what);
  // warnFraming's "refused: <fault>" line.
  void warnRefused(WebgateSession& session, const com::veloq::FramingFault& fault);
  Poco::Net::HTTPServerParams::Ptr params;
  Poco::Net::HTTPRequestHandlerFactory::Ptr handlers;
  ClientShares& shares;
  HeadReader& reader;
  Poco::Net::TCPServerDispatcher* dispatcher = nullptr;
  const Logger& log;
  const std::function<void()> refused;
  std::atomic<bool> stopped{false};
  com::veloq::FramingWarnings framingLines;
};

class WebgateConnection : public Poco::Net::TCPServerConnection {
 public:
  WebgateConnection(const Poco::Net::StreamSocket& socket, WebgateConnectionFactory& factory);
  void run() override;

 private:
  // True when the connection went back to the reader.
  bool serve(ClientShares::Carried& carried);
  bool serveRequests(WebgateSession& session, bool continued);
  // Gives the connection of session back to the reader, idle since
  // returning was answered (when given), with the answers its client has
  // not taken yet; closed once they are taken, with closeAfter.
  bool handBack(WebgateSession& session, const HeadReader::Returning* returning, bool closeAfter = false);
  // Warns of request's body when its chunks were malformed; true then.
  bool warnOfBody(const WebgateRequest& request, WebgateSession& session);
  // Answers status with its reason, no body and "Connection: close", and
  // counts it unless counted is false; a client that is gone gets nothing.
  void sendRefusal(WebgateSession& session, int status, const std::string& reason, bool count = true);

  WebgateConnectionFactory& factory;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
