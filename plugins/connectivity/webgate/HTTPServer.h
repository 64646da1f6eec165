// HTTPServer: the transport of every chain of an HTTPServerManager. For each
// request that is not a static file, a worker thread of the manager's HTTP
// servers calls handleRequest on the transport of the chain lent to it: the
// request is checked (host ready, Basic authentication, method, content
// encoding), its body read (decoded from gzip or deflate, bounded by
// maxRequestBytes) into one message whose metadata describes the request
// ("http": method, path, queryString, headers, cookies, source, user, form;
// "contentType", "charset"), and the message goes towards the host with a
// request id. With automaticResponses the request is answered 202 at once,
// and the engine's workers are woken for the message only once the answer
// has left (trw_defer_host_wakeups); otherwise the worker waits up to
// responseTimeoutMs for the reply that the host sends back towards the
// transport with the same "requestId", and the reply becomes the response
// (status, cookies, headers, content type, body compressed when
// negotiated); no reply in time is 504.
//
// Configuration (the chain definition's transport options): allowedMethods
// (required), authentication/{authenticationType, allowedUsersFile,
// maxAttempts, coolDownSecs}, automaticResponses (required),
// responseTimeoutMs, maxRequestBytes, responseCompression. Errors are
// std::runtime_error whose texts begin "HTTPServer"; they stop the chain's
// creation.
//
// Outside input never escapes as an exception: a refused or failed request
// is answered with its 4xx or 5xx status and that status's reason phrase (a
// form the form reader refuses is 400 with what it refused, one warning of
// each fault between two summaries, the others counted in them). Credentials are never logged, and
// user names are logged with control bytes replaced by '_'.
//
// Thread safety: any number of workers run handleRequest at once; replies
// arrive on any host thread; abandonReplies on any thread. transportMutex
// guards the pending replies;
// request ids are taken atomically; the users' lock-out state is atomic or
// under its own mutex. The destructor waits until no request is inside
// handleRequest.
#ifndef VQ_WEBGATE_HTTPSERVER_H
#define VQ_WEBGATE_HTTPSERVER_H

#include <atomic>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "UserRecord.h"
#include "connectivity/sdk/AbstractTransport.h"
#include "connectivity/sdk/ChainManagerParameters.h"
#include "logging/CoalescedLine.h"
#include "logging/LogThrottle.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace Poco {
class URI;
}  // namespace Poco

namespace Poco::Net {
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

namespace com::tarnwell::connectivity10_11_1::plugins {

class HTTPServerManager;

// The content codings known to the transport, by exact name ("empty" stands
// for a request without Content-Encoding).
enum SupportedMediaType { MEDIA_EMPTY = 0, MEDIA_IDENTITY = 1, MEDIA_GZIP = 2, MEDIA_DEFLATE = 3 };
const std::map<std::string, SupportedMediaType>& mediaTypes();

// The whole of input compressed, in the gzip format for MEDIA_GZIP and the
// zlib format otherwise. Throws com::veloq::StreamException when input
// cannot be read to its end.
buffer_t getCompressedPayload(std::istream& input, SupportedMediaType type);

class HTTPServer : public AbstractSimpleTransport {
 public:
  explicit HTTPServer(const chainmanagers::ManagedTransportConstructorParameters& params);
  ~HTTPServer() override;

  void hostReady() override;
  void deliverMessageTowardsTransport(Message& message) override;

  // Called once by the manager right after the chain is made, before any
  // request can reach the transport.
  void setManager(HTTPServerManager* owner) noexcept { manager = owner; }
  // Called by a stop once its clients are cut: every request waiting for a
  // reply, and any that would begin waiting later, stops waiting at once
  // and is answered 503, so that no reply nobody can take holds the stop
  // for up to responseTimeoutMs.
  void abandonReplies();

  // Answers the request completely; the caller has nothing left to do. uri
  // is the request's URI, parsed and normalised once by the caller, and
  // host the client's address as text, made once by the caller.
  void handleRequest(Poco::Net::HTTPServerRequest& request, const Poco::URI& uri, const std::string& host,
                     Poco::Net::HTTPServerResponse& response);

  bool isResponseCompressionRequested() const noexcept { return compressionRequested; }
  // The longest body taken (maxRequestBytes): the manager's servers read a
  // body before a worker takes it, up to one byte more.
  int64_t requestBytesLimit() const noexcept { return maxRequestBytes; }
  // "identity" unless compression was asked for and acceptEncoding names a
  // known coding with a q above 0 (highest q first, ties to the first
  // listed). A q that is not a number throws std::invalid_argument.
  std::string getContentEncoding(const std::string& acceptEncoding) const;

  static std::string normaliseCharset(const std::string& name);

  // What was wrong with a form the form reader refused, each warned of on
  // its own.
  enum FormFault { FORM_WITHOUT_BOUNDARY, FORM_OVER_LIMIT, FORM_MALFORMED, FORM_FAULTS };

 private:
  struct PendingResponse {
    // A request waiting for its reply: nothing answered yet.
    PendingResponse(int64_t id, com::veloq::Condition* waiting) : requestId(id), condition(waiting) {}

    int64_t requestId;
    com::veloq::Condition* condition;
    int64_t statusCode = 0;
    buffer_t payload;
    data_t contentType;
    data_t charset;
    data_t cookies;
    data_t headers;
    bool answered = false;
  };

  bool convertRequest(Poco::Net::HTTPServerRequest& request, const Poco::URI& uri, const std::string& host,
                      Message& message, Poco::Net::HTTPServerResponse& response);
  // A form the form reader refuses (no boundary, over its field limits,
  // malformed parts) throws MalformedForm, which convertRequest answers 400.
  void readRequestContent(Poco::Net::HTTPServerRequest& request, std::istream& body, data_t& payload, size_t& bytesRead,
                          map_t& formDescriptions);
  // Throws StreamException when body stopped before its end or short of
  // the declared Content-Length (the request reader drops a length sent
  // beside chunks).
  void checkBodyEnd(const Poco::Net::HTTPServerRequest& request, std::istream& body, size_t bytesRead);
  void processRequest(Message& message, Poco::Net::HTTPServerResponse& response);
  void writeResponse(PendingResponse& reply, const std::string& acceptEncoding,
                     Poco::Net::HTTPServerResponse& response);

  void readAllowedUsers();
  void loadAllowedUsers();
  bool validateAuth(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                    std::string& user);
  bool refuseLockedOut(const UserRecord& record, const std::string& shownUser, const std::string& host,
                       Poco::Net::HTTPServerResponse& response) const;
  void countFailure(const UserRecord& record, const std::string& shownUser, const std::string& host) const;
  int removeExpired(const std::string& user, const UserRecord::time_point& now);
  bool validateMethod(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) const;
  bool validateHeaders(const Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) const;
  void parseAllowedMethods(const data_t& value);
  // Reads and drops at most limit bytes of a refused request's body.
  void drainBody(Poco::Net::HTTPServerRequest& request) const;

  HTTPServerManager* manager = nullptr;
  std::string authenticationType;
  std::string allowedUsersFile;
  bool automaticResponses = false;
  int64_t responseTimeoutMs = 5000;
  int64_t maxRequestBytes = 1048576;
  int64_t maxAttempts = 3;
  int64_t coolDownSecs = 20;
  bool compressionRequested = false;
  uint64_t userHighWaterMark = 18000;
  std::map<std::string, UserRecord> allowedUsers;
  UnknownUsers unknownUsers;
  std::vector<std::string> allowedMethodList;
  com::veloq::Mutex transportMutex{"transportHttpServerMutex"};
  com::veloq::Mutex unknownUsersMutex{"unknownUsersHttpServerMutex"};
  bool authenticationEnabled = false;

  const data_t charsetKey{"charset"};
  const data_t contentTypeKey{"contentType"};
  const data_t cookiesKey{"cookies"};
  const data_t headersKey{"headers"};
  const data_t httpKey{"http"};
  const data_t sourceKey{"source"};
  const data_t methodKey{"method"};
  const data_t pathKey{"path"};
  const data_t queryStringKey{"queryString"};
  const data_t authorizationKey{"authorization"};
  const data_t userKey{"user"};
  const data_t requestIdKey{"requestId"};
  const data_t statusCodeKey{"statusCode"};
  const data_t formKey{"form"};

  std::atomic<int64_t> nextRequestId;
  std::atomic<int64_t> requestsInProgress{0};
  // Signalled when requestsInProgress drops to 0.
  com::veloq::Mutex idleMutex{"idleHttpServerMutex"};
  com::veloq::Condition idleCondition{idleMutex};
  std::vector<PendingResponse> pendingResponses;
  // Set by abandonReplies; guarded by transportMutex.
  bool repliesAbandoned = false;
  // A body that could not be read is counted past its first line since the
  // last summary: each request could repeat it.
  com::veloq::logging::CoalescedLine unreadBodyLines;
  // A response left without a reason is reported at most once in 10 s: each
  // request could repeat the line.
  com::veloq::logging::LogThrottle noReasonLines{10.0};
  // A malformed form, the client's error, is written once for each fault
  // between two summaries, and counted in them.
  com::veloq::logging::CoalescedLine malformedFormLines[FORM_FAULTS]{
      {logger.getCategory(), "Response sent for requests with a malformed form, multipart/form-data without a boundary"},
      {logger.getCategory(), "Response sent for requests with a malformed form, over the form reader's limits"},
      {logger.getCategory(), "Response sent for requests with a malformed form body"}};
  // Refusals that a client can repeat with every request: the first since
  // the last summary is written with its request, the rest counted.
  com::veloq::logging::CoalescedLine invalidMethodLines{logger.getCategory(),
                                                        "Response sent for invalid method requests"};
  com::veloq::logging::CoalescedLine tooLongLines{logger.getCategory(),
                                                  "Response sent for request payloads that exceed the maxRequestBytes"};
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
