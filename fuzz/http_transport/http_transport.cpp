// Requests to the HTTP server transport, as a client's connection brings
// them: the bytes arrive on a loopback TCP connection served by POCO's
// server connection (request line, headers, lengths, chunked bodies,
// pipelined requests) and each request goes to an HTTPServer transport as
// its manager hands it over (the URI parsed and normalised, then
// handleRequest): Basic credentials checked against a users file, the
// content coding (gzip, deflate) undone within maxRequestBytes, the path,
// query string, headers, cookies, urlencoded and multipart forms and the
// charset turned into the message's metadata, answered 202 at once.
//
// The first byte chooses: 0-5 such a connection to one of three transports
// (no authentication, Basic, Basic with a small body limit), 6-7 a users
// file (the rest) read by a new transport with Basic authentication. A bad
// request must end in its 4xx or 5xx answer or the transport's
// configuration error, never a crash.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "BCrypt.h"
#include "FuzzInput.h"
#include "FuzzLog.h"
#include "HTTPServer.h"
#include "HTTPServerManager.h"
#include "SdkChainHost.h"
#include "YamlConfig.h"

namespace cx = com::tarnwell::connectivity10_11_1;
namespace ts = com::veloq::zavuvivivu::testsupport;
using cx::plugins::HTTPServer;
using cx::plugins::HTTPServerManager;

namespace {

// The host end of the chain: what the transport sends towards the host is
// dropped (the automatic answer does not wait for it).
class DroppingHost : public cx::HostSide {
 public:
  void sendBatchTowardsHost(cx::Message*, cx::Message*) override {}
};

// The users file of the Basic transports: user "fuzzuser", password
// "secret" (bcrypt, cost 4).
const std::string& usersFile() {
  static const std::string path = [] {
    static com::veloq::fuzz::ScratchFile file(".users");
    bcrypt::BCrypt hasher;
    const std::string line = std::string("fuzzuser:") + hasher.genhash("secret", "$2b$04$......................") + "\n";
    return file.write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }();
  return path;
}

// The host of the manager's status items: the stand-in host the
// transport's own tests run on.
ts::SdkChainHost& host() {
  static auto* environment = new ts::StandInEnvironment();
  static auto* made = new ts::SdkChainHost(environment);
  return *made;
}

HTTPServerManager& manager() {
  static HTTPServerManager* made = [] {
    // Never started: the port is not bound.
    static const cx::map_t config = [] {
      cx::map_t options;
      options[cx::data_t("port")] = cx::data_t(static_cast<long>(1));
      return options;
    }();
    static const cx::map_t chains = [] {
      cx::list_t chain;
      chain.push_back(cx::data_t(cx::map_t{{cx::data_t("hostEnd"), cx::data_t(cx::map_t())}}));
      chain.push_back(cx::data_t(cx::map_t{{cx::data_t("webgate"), cx::data_t(cx::map_t())}}));
      cx::map_t definitions;
      definitions[cx::data_t("fuzzChain")] = cx::data_t(std::move(chain));
      return definitions;
    }();
    cx::chainmanagers::ChainManagerConstructorParameters params(config, "fuzzManager", "webgate", &host(), chains,
                                                                nullptr);
    return new HTTPServerManager(params);
  }();
  return *made;
}

std::unique_ptr<HTTPServer> makeTransport(const std::string& yaml) {
  const cx::map_t config = ts::yamlMap(yaml);
  cx::chainmanagers::ManagedTransportConstructorParameters params("webgate", "fuzzChain", config, &host(),
                                                                  "fuzzChannel", cx::list_t(), nullptr);
  auto transport = std::make_unique<HTTPServer>(params);
  transport->setManager(&manager());
  transport->setNextTowardsHost(std::make_unique<DroppingHost>());
  return transport;
}

HTTPServer& transport(uint8_t choice) {
  static const std::string common = "allowedMethods: [GET, POST, PUT, DELETE]\nautomaticResponses: true\n";
  static const std::string basic =
      "authentication: {authenticationType: HTTP_BASIC, allowedUsersFile: '" + usersFile() + "'}\n";
  static HTTPServer* open = makeTransport(common).release();
  static HTTPServer* guarded = makeTransport(common + basic).release();
  static HTTPServer* small = makeTransport(common + basic + "maxRequestBytes: 64\n").release();
  static const bool ready = [] {
    open->hostReady();
    guarded->hostReady();
    small->hostReady();
    return true;
  }();
  (void)ready;
  HTTPServer* transports[] = {open, guarded, small};
  return *transports[choice % 3];
}

// What the manager's request handler does before the transport: the URI
// parsed and normalised once, a malformed one answered 400.
class TransportHandler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit TransportHandler(HTTPServer& transport) : transport_(transport) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    request.setMethod(Poco::toUpper(request.getMethod()));
    Poco::URI uri;
    try {
      uri = Poco::URI(request.getURI());
      uri.normalize();
    } catch (const Poco::SyntaxException&) {
      response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
      response.setContentLength(0);
      response.send();
      return;
    }
    transport_.handleRequest(request, uri, request.clientAddress().host().toString(), response);
  }

 private:
  HTTPServer& transport_;
};

class TransportHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit TransportHandlerFactory(HTTPServer& transport) : transport_(transport) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new TransportHandler(transport_);
  }

 private:
  HTTPServer& transport_;
};

// A loopback listener on a port the system chose, for the whole run.
int listener() {
  static const int fd = [] {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The answers of a long pipelined input wait in the buffers while the
    // server still reads.
    int buffer = 1 << 20;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    return s;
  }();
  return fd;
}

void serveConnection(HTTPServer& transport, const std::string& bytes) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener(), reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  int buffer = 1 << 20;
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(client);
    return;
  }
  const int server = ::accept(listener(), nullptr, nullptr);
  // The whole input is written and the client's side shut before the server
  // reads, so the server meets the end of the input rather than a wait.
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  {
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setTimeout(Poco::Timespan(1, 0));
    params->setKeepAlive(true);
    Poco::Net::StreamSocket socket(new Poco::Net::StreamSocketImpl(server));
    Poco::Net::HTTPServerConnection connection(socket, params, new TransportHandlerFactory(transport));
    try {
      connection.run();
    } catch (const Poco::Exception&) {
      // What POCO's own request reader refuses (a Content-Length that is no
      // number, say) leaves the connection; the server's dispatcher then
      // closes it, as here.
    }
  }
  ::close(client);
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answers of a longer input would not fit the loopback buffers.
  if (size > 65536) return -1;
  com::veloq::fuzz::FuzzInput input(data, size);
  const uint8_t choice = input.byte();
  if (choice % 8 < 6) {
    serveConnection(transport(choice), input.rest());
    return 0;
  }
  static com::veloq::fuzz::ScratchFile file(".users");
  const std::string users = input.rest();
  const std::string& path = file.write(reinterpret_cast<const uint8_t*>(users.data()), users.size());
  try {
    makeTransport("allowedMethods: POST\nautomaticResponses: true\n"
                  "authentication: {authenticationType: HTTP_BASIC, allowedUsersFile: '" +
                  path + "'}\n");
  } catch (const std::exception&) {
    // The users file's error stops the chain's creation.
  }
  return 0;
}
