/*
 * Runs a POCO server on threads of its own that answers from a queue the test fills. For each
 * request the server asks Factory for a new Handler, which copies the request, trades the copy for
 * an answer through next() and writes that answer back. The scripted answers and the recorded
 * requests are shared between the test and the server's threads, so both are touched only under
 * mutex_. One request uses up one answer, in the order scripted.
 */
#include "PlatformStandIn.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <thread>

namespace com::veloq::zavuvivivu::testsupport {

class PlatformStandIn::Handler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit Handler(PlatformStandIn& owner) : owner_(owner) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    Request seen;
    seen.method = request.getMethod();
    seen.target = request.getURI();
    // A header name sent twice, in whatever case, keeps its last value.
    for (const auto& header : request) seen.headers[Poco::toLower(header.first)] = header.second;
    Poco::StreamCopier::copyToString(request.stream(), seen.body);
    // next() has let go of the lock when it returns, so a delayed answer holds up neither script()
    // nor received().
    Answer answer = owner_.next(std::move(seen));
    // A scripted late answer: the platform is slow, not the test.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(answer.status), answer.reason);
    if (!answer.contentType.empty()) response.setContentType(answer.contentType);
    response.setContentLength(static_cast<std::streamsize>(answer.body.size()));
    response.send() << answer.body;
  }

 private:
  PlatformStandIn& owner_;
};

class PlatformStandIn::Factory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit Factory(PlatformStandIn& owner) : owner_(owner) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new Handler(owner_);
  }

 private:
  PlatformStandIn& owner_;
};

PlatformStandIn::PlatformStandIn() {
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  port_ = socket.address().port();
  auto* params = new Poco::Net::HTTPServerParams;
  params->setMaxThreads(2);
  // The server shares ownership of the factory and of params through POCO's counted pointers, so
  // nothing here deletes them.
  server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), socket, params);
  server_->start();
}

PlatformStandIn::~PlatformStandIn() { server_->stopAll(true); }

void PlatformStandIn::script(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<PlatformStandIn::Request> PlatformStandIn::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

PlatformStandIn::Answer PlatformStandIn::next(Request request) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.push_back(std::move(request));
  // The request is recorded by now, so one that finds no answer still shows in received().
  if (answers_.empty()) return Answer{404, "Not Found", "", "", std::chrono::milliseconds(0)};
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

}  // namespace com::veloq::zavuvivivu::testsupport
