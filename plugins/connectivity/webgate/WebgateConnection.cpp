#include "WebgateConnection.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include <chrono>
#include <memory>
#include <optional>

#include "ConnectionRefuser.h"
#include "WebgateRequest.h"
#include "WebgateResponse.h"
#include "WebgateSession.h"
#include "connectivity/sdk/Logger.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// How long a worker waits for the next request of a connection it has just
// answered before it gives the connection back to the reader: a client that
// sends its next request at once is served without passing through the
// reader, and no client holds a worker longer than this between requests.
const Poco::Timespan kNextRequestGrace(0, 2000);

}  // namespace

WebgateConnectionFactory::WebgateConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                                                   Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                                                   ClientShares& shares, HeadReader& reader, const Logger& log,
                                                   std::function<void()> refused)
    : params(std::move(params)),
      handlers(std::move(handlers)),
      shares(shares),
      reader(reader),
      log(log),
      refused(std::move(refused)),
      framingLines(log.getCategory()) {}

bool WebgateConnectionFactory::dispatch(const Poco::Net::StreamSocket& socket) {
  // The library's dispatcher drops what it cannot queue or start a thread
  // for, and only counts it: the connection would wait unanswered until it
  // expired from the shares.
  const int refused = dispatcher->refusedConnections();
  dispatcher->enqueue(socket);
  return dispatcher->refusedConnections() == refused;
}

Poco::Net::TCPServerConnection* WebgateConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket) {
  return new WebgateConnection(socket, *this);
}

void WebgateConnectionFactory::warnFraming(const std::string& client, const com::veloq::FramingFault* fault,
                                           const std::string& what) {
  if (!framingLines.admit(fault)) return;
  log.log<TRW_LOG_WARN>("HTTP request from %s %s", client.c_str(), what.c_str());
}

void WebgateConnectionFactory::warnFraming(WebgateSession& session, const com::veloq::FramingFault* fault,
                                           const std::string& what) {
  warnFraming(session.peerAddress().toString(), fault, what);
}

void WebgateConnectionFactory::warnRefused(const std::string& client, const com::veloq::FramingFault& fault) {
  warnFraming(client, &fault, std::string("refused: ") + fault.what);
}

void WebgateConnectionFactory::warnRefused(WebgateSession& session, const com::veloq::FramingFault& fault) {
  warnRefused(session.peerAddress().toString(), fault);
}

void WebgateConnectionFactory::stopAll() {
  stopped = true;
  shares.stopReadingAll();
}

WebgateConnection::WebgateConnection(const Poco::Net::StreamSocket& socket, WebgateConnectionFactory& factory)
    : TCPServerConnection(socket), factory(factory) {}

void WebgateConnection::run() {
  ClientShares::Carried carried;
  if (!factory.shares.claim(socket(), carried)) return;  // refused while it waited
  bool kept = false;
  try {
    kept = serve(carried);
  } catch (...) {
    factory.shares.leave(socket());
    throw;
  }
  if (!kept) factory.shares.leave(socket());
}

bool WebgateConnection::handBack(WebgateSession& session, const HeadReader::Returning* returning,
                                 bool closeAfter) {
  std::string unsent = session.takeUnsent();
  std::string ahead = session.takeAhead();
  const Poco::Net::SocketAddress peer = session.peerAddress();
  const Poco::Net::StreamSocket socket = session.detachSocket();
  factory.shares.release(socket, session.allowanceLeft());
  const auto wait = std::chrono::milliseconds(factory.params->getKeepAliveTimeout().totalMilliseconds());
  factory.reader.watch(socket, peer.host().toString(), peer.port(), std::move(ahead), factory, wait,
                       HeadReader::Arrival::kKeptAlive, returning, std::move(unsent), closeAfter);
  return true;
}

bool WebgateConnection::serve(ClientShares::Carried& carried) {
  WebgateSession session(socket(), factory.params, std::move(carried.bytes), carried.requestsLeft,
                         factory.reader.bodyBytes());
  // The reader answered the first request's "100 Continue" already.
  if (serveRequests(session, carried.continued)) return true;
  // The connection ends once its client has taken what it was answered.
  return !session.writeAnswers() && handBack(session, nullptr, true);
}

bool WebgateConnection::serveRequests(WebgateSession& session, bool continued) {
  const Poco::Net::HTTPServerParams& params = *factory.params;
  const std::string& software = params.getSoftwareVersion();
  // From the handling of a request whose connection may be kept alive
  // until the connection is handed back or its next request taken, a new
  // client past the bound may wait for it to give way.
  std::optional<HeadReader::Returning> returning;
  for (bool first = true; !factory.stopped; first = false) {
    if (!first) {
      if (!session.getKeepAlive()) return false;
      // The next request waits while its client has not taken this answer.
      if (!session.writeAnswers() || !session.awaitRequestAhead(kNextRequestGrace))
        return handBack(session, returning ? &*returning : nullptr);
      returning.reset();
    }
    if (!session.admitRequest()) return false;
    WebgateResponse response(session);
    WebgateRequest request(response, session, factory.params);
    try {
      request.readHead();
    } catch (const RequestRefused& refused) {
      if (refused.fault != nullptr) factory.warnRefused(session, *refused.fault);
      sendRefusal(session, refused.status, refused.what());
      return false;
    } catch (const Poco::Exception&) {
      // Ended before its request was whole.
      return false;
    }
    if (factory.stopped) {
      // The server stops: a request it will not hand on is not taken.
      sendRefusal(session, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "Service Unavailable");
      return false;
    }
    response.answerHead(Poco::icompare(request.getMethod(), Poco::Net::HTTPRequest::HTTP_HEAD) == 0);
    response.setDate(Poco::Timestamp());
    // The highest version this server speaks of the request's major one: an
    // HTTP/1.9 client is answered in HTTP/1.1, not told a version that does
    // not exist.
    response.setVersion(request.getVersion() == Poco::Net::HTTPMessage::HTTP_1_0 ? Poco::Net::HTTPMessage::HTTP_1_0
                                                                                  : Poco::Net::HTTPMessage::HTTP_1_1);
    // A request framed by both a length and chunks is answered, and then
    // nothing more is read from the stream it came in.
    const bool keepAlive = params.getKeepAlive() && session.keepAliveAllowed() && !request.closeAfter();
    if (request.closeAfter()) {
      factory.warnFraming(session, nullptr,
                          "with both Content-Length and Transfer-Encoding: read by its chunks, answered, and its "
                          "connection closed");
    }
    response.setKeepAlive(keepAlive && request.getKeepAlive());
    if (!software.empty()) response.set("Server", software);
    // A handler that fails counts its failure itself.
    bool handling = false;
    try {
      std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.handlers->createRequestHandler(request));
      if (!handler) {
        sendRefusal(session, Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED, "Not Implemented");
        return false;
      }
      if (request.getExpectContinue() && !continued && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
        response.sendContinue();
      continued = false;
      if (response.getKeepAlive()) returning.emplace(factory.reader);
      handling = true;
      handler->handleRequest(request, response);
      if (returning) returning->answered();
      session.setKeepAlive(keepAlive && response.getKeepAlive());
    } catch (const std::exception&) {
      // The handler has logged it; a request that finds no handler as the
      // server stops is not taken, as one read once it stopped.
      if (!response.sent() && !handling && factory.stopped) {
        sendRefusal(session, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "Service Unavailable");
      } else if (!response.sent()) {
        sendRefusal(session, session.overran() ? 413 : 500,
                    session.overran() ? "Request Entity Too Large" : "Internal Server Error", !handling);
      }
      warnOfBody(request, session);
      return false;
    }
    // Whatever handler read the body, the client that framed it unsoundly
    // is named as for a refused head; and where its chunks end cannot be
    // known, so nothing more is read from the connection.
    if (warnOfBody(request, session)) return false;
  }
  return false;
}

void WebgateConnection::sendRefusal(WebgateSession& session, int status, const std::string& reason, bool count) {
  try {
    Poco::Net::HTTPServerResponseImpl response(session);
    response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status), reason);
    response.setContentLength(0);
    response.setKeepAlive(false);
    // As every 503 of the server: the client is told when to try again.
    if (status == Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE) {
      response.set("Retry-After", std::to_string(ConnectionRefuser::kRetryAfterSecs));
    }
    response.send().flush();
  } catch (const Poco::Exception&) {
    // The client went first.
    return;
  }
  if (count) factory.refused();
}

bool WebgateConnection::warnOfBody(const WebgateRequest& request, WebgateSession& session) {
  const com::veloq::FramingFault* fault = request.bodyFault();
  if (fault != nullptr) factory.warnRefused(session, *fault);
  return fault != nullptr;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
