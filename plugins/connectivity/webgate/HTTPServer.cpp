// The transport's configuration, request entry and request conversion.
#include "HTTPServer.h"

#include <Poco/InflatingStream.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "BodyStreams.h"
#include "Charsets.h"
#include "ConnectionRefuser.h"
#include "ExceptionText.h"
#include "HTMLFormPartHandler.h"
#include "HTTPServerManager.h"
#include "LimitedInputStream.h"
#include "LingeringClose.h"
#include "MapInsert.h"
#include "StreamException.h"
#include "WebgateRequest.h"
#include "WebgateSession.h"
#include "WholeOption.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "connectivity/sdk/MessageText.h"
#include "connectivity/trw_chain.h"
#include "http/ChunkSize.h"
#include "platform/Platform.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// A body declared up to this length is read into one block of that size;
// a longer one grows as it arrives, so that a length declared but not sent
// costs no more memory than the bytes that came.
constexpr uint64_t kWholeBodyBytes = 1048576;
// The first block for a body that grows as read; it doubles as it fills.
constexpr size_t kFirstReadBlock = 4096;
// The longest wait for a reply that can be taken (a year).
constexpr int64_t kLongestResponseWaitMs = 365LL * 86400 * 1000;

// A form body that the form reader cannot take: the client's error, answered
// 400 with what() as the reason.
class MalformedForm : public std::runtime_error {
 public:
  MalformedForm(HTTPServer::FormFault fault, const std::string& reason) : std::runtime_error(reason), fault(fault) {}
  const HTTPServer::FormFault fault;
};

// The refusal of a form the reader refused. The reader's own texts for forms
// over its limits ("Too many form fields") say what to change; the others
// name only the exception's class.
MalformedForm formFault(const Poco::Exception& e, bool multipart) {
  if (dynamic_cast<const Poco::Net::HTMLFormException*>(&e) != nullptr && !e.message().empty()) {
    return MalformedForm(HTTPServer::FORM_OVER_LIMIT, e.message());
  }
  return MalformedForm(HTTPServer::FORM_MALFORMED,
                       multipart ? "Malformed multipart/form-data body" : "Malformed form body");
}

// Tracks the requests inside handleRequest for the destructor.
class InProgress {
 public:
  InProgress(std::atomic<int64_t>& count, com::veloq::Mutex& mutex, com::veloq::Condition& idle)
      : count(count), mutex(mutex), idle(idle) {
    count.fetch_add(1);
  }
  // A request that is not the last one inside leaves without the mutex: the
  // count stays above 0, so the destructor still waits, and nothing here is
  // touched after it. The last one leaves under the mutex: once the
  // destructor sees 0, nothing here touches the transport again.
  ~InProgress() {
    int64_t seen = count.load(std::memory_order_relaxed);
    while (seen > 1) {
      if (count.compare_exchange_weak(seen, seen - 1, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    mutex.lock();
    if (count.fetch_sub(1) == 1) idle.signal();
    mutex.unlock();
  }

 private:
  std::atomic<int64_t>& count;
  com::veloq::Mutex& mutex;
  com::veloq::Condition& idle;
};

// While it lives, the engine's workers are woken for the messages this
// thread hands over only when it ends (trw_defer_host_wakeups): an answer
// that waits for no reply goes to the client first, so that with one client
// the wake-up no longer lengthens its round trip.
class WakeupsAfterAnswer {
 public:
  WakeupsAfterAnswer() { trw_defer_host_wakeups(); }
  ~WakeupsAfterAnswer() { trw_make_host_wakeups(); }
  WakeupsAfterAnswer(const WakeupsAfterAnswer&) = delete;
  WakeupsAfterAnswer& operator=(const WakeupsAfterAnswer&) = delete;
};

}  // namespace

const std::map<std::string, SupportedMediaType>& mediaTypes() {
  static const std::map<std::string, SupportedMediaType> table{
      {"empty", MEDIA_EMPTY}, {"identity", MEDIA_IDENTITY}, {"gzip", MEDIA_GZIP}, {"deflate", MEDIA_DEFLATE}};
  return table;
}

std::string HTTPServer::normaliseCharset(const std::string& name) { return plugins::normaliseCharset(name); }

HTTPServer::HTTPServer(const chainmanagers::ManagedTransportConstructorParameters& params)
    : AbstractSimpleTransport(params),
      nextRequestId(static_cast<int64_t>(std::time(nullptr)) << 32),
      unreadBodyLines(logger.getCategory(), "Error occurred reading request stream") {
  refuseUnknownKeys(config, {"HTTPServer", ""},
                    {"allowedMethods", "authentication", "automaticResponses", "responseTimeoutMs", "maxRequestBytes",
                     "responseCompression"});
  auto methods = config.find(data_t("allowedMethods"));
  if (methods == config.end())
    throw std::runtime_error("HTTPServer configuration missing required element - allowedMethods");
  parseAllowedMethods(methods->second);
  if (allowedMethodList.empty()) {
    throw std::runtime_error("HTTPServer configuration allowedMethods must be a string or a list of strings, not " +
                             shownValue(methods->second));
  }
  config.erase(methods);

  // The numbers and the flag are read whole, as the manager's are.
  const auto number = [](map_t& options, const char* key, const std::string& name, int64_t least, int64_t most,
                         int64_t fallback, const char* belowLeast = nullptr) {
    return wholeOption(options, key, {"HTTPServer", name}, least, most, fallback, belowLeast);
  };
  authenticationType = "none";
  // Settings that the others leave without effect are taken and said.
  std::vector<std::string> unused;
  if (auto found = config.find(data_t("authentication")); found != config.end()) {
    if (found->second.type() != trw_map) {
      throw std::runtime_error("HTTPServer configuration authentication incorrectly nested map");
    }
    map_t& authentication = get<map_t&>(found->second);
    refuseUnknownKeys(authentication, {"HTTPServer", "authentication/"},
                      {"authenticationType", "allowedUsersFile", "maxAttempts", "coolDownSecs"});
    authenticationType =
        choiceOption(authentication, "authenticationType", {"HTTPServer", "authentication/authenticationType"},
                     {"none", "HTTP_BASIC"}, "none");
    allowedUsersFile = textOption(authentication, "allowedUsersFile", {"HTTPServer", "authentication/allowedUsersFile"},
                                  std::string());
    for (const char* key : {"maxAttempts", "coolDownSecs"}) {
      if (authentication.find(data_t(key)) != authentication.end())
        unused.push_back(std::string("authentication/") + key);
    }
    maxAttempts = number(authentication, "maxAttempts", "authentication/maxAttempts", 1, 65535, 3);
    coolDownSecs = number(authentication, "coolDownSecs", "authentication/coolDownSecs", 1, 86400, 20);
  }
  if (authenticationType != "none") unused.clear();
  automaticResponses = booleanOption(config, "automaticResponses", {"HTTPServer", "automaticResponses"}, std::nullopt);
  const bool waitGiven = config.find(data_t("responseTimeoutMs")) != config.end();
  // A negative wait would be taken as an unsigned one of some 49 days, and
  // one past a year would overflow the clock's deadline.
  responseTimeoutMs = number(config, "responseTimeoutMs", "responseTimeoutMs", 0, kLongestResponseWaitMs, 5000,
                             "cannot be less than 0");
  maxRequestBytes = number(config, "maxRequestBytes", "maxRequestBytes", 0, kNoMost, 1048576, "cannot be less than 0");
  const std::string compression =
      textOption(config, "responseCompression", {"HTTPServer", "responseCompression"}, std::string("never"));
  for (const std::string& name : unused) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer configuration %s is given but authentication/authenticationType is none: it takes no effect",
        name.c_str());
  }
  if (waitGiven && automaticResponses) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer configuration responseTimeoutMs is given but automaticResponses is true: no request waits for a "
        "reply, so it takes no effect");
  }
  authenticationEnabled = authenticationType != "none";
  if (authenticationEnabled) loadAllowedUsers();
  if (compression == "ifRequested") {
    compressionRequested = true;
  } else if (compression != "never") {
    throw std::runtime_error(
        "HTTPServer configuration responseCompression can be set to either never or ifRequested, not \"" + compression +
        "\"");
  }
}

HTTPServer::~HTTPServer() {
  idleMutex.lock();
  while (requestsInProgress.load() != 0) idleCondition.timedwaitRelative(100);
  idleMutex.unlock();
}

void HTTPServer::parseAllowedMethods(const data_t& value) {
  // An extension method is lawful HTTP, so a name outside the standard ones
  // is kept; but a slip of the pen would answer every request 405, so it is
  // said at once.
  static const std::set<std::string> kStandard = {"CONNECT", "DELETE", "GET",  "HEAD", "OPTIONS",
                                                  "PATCH",   "POST",   "PUT", "TRACE"};
  auto visitString = [this](const std::string& name) {
    if (name.empty()) return;
    const std::string method = Poco::toUpper(name);
    if (kStandard.count(method) == 0) {
      logger.log<TRW_LOG_WARN>(
          "HTTPServer configuration allowedMethods names %s, which is not a standard HTTP method (CONNECT, DELETE, "
          "GET, HEAD, OPTIONS, PATCH, POST, PUT, TRACE): kept, and a request of a method the list does not name is "
          "answered 405",
          name.c_str());
    }
    allowedMethodList.push_back(method);
  };
  if (value.type() == trw_string || value.type() == trw_borrowed_string) {
    visitString(get<std::string>(value));
    return;
  }
  if (value.type() != trw_list) {
    throw std::runtime_error("HTTPServer configuration allowedMethods must be a string or a list of strings, not " +
                             shownValue(value));
  }
  for (const data_t& element : get<list_t>(value)) {
    visitString(element.apply_visitor(details::StringExtractor(
        "HTTPServer configuration allowedMethods must be a string or a list of strings not %s")));
  }
}

void HTTPServer::drainBody(Poco::Net::HTTPServerRequest& request) const {
  // Bounded: a client that keeps sending cannot hold the worker; what is
  // left unread closes the connection, lingering.
  if (request.getChunkedTransferEncoding() || request.hasContentLength()) drain(request.stream(), maxRequestBytes);
}

void HTTPServer::handleRequest(Poco::Net::HTTPServerRequest& request, const Poco::URI& uri, const std::string& host,
                               Poco::Net::HTTPServerResponse& response) {
  InProgress inProgress(requestsInProgress, idleMutex, idleCondition);
  // A worker waiting for the host's reply must not keep the wake-ups that
  // reply needs.
  std::optional<WakeupsAfterAnswer> wakeups;
  if (automaticResponses) wakeups.emplace();
  response.setReason("");
  try {
    Message message;
    if (convertRequest(request, uri, host, message, response)) processRequest(message, response);
  } catch (const std::exception& e) {
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
    response.setKeepAlive(false);
    logger.log<TRW_LOG_WARN>("Caught exception processing a request: %s", exceptionText(e).c_str());
  }
  if (response.sent()) return;
  int status = static_cast<int>(response.getStatus());
  // After a refusal the connection stays usable only when nothing of the
  // body is left unread.
  const bool unread = status >= 400 && bodyLeftUnread(request);
  if (status >= 400) {
    if (unread) response.setKeepAlive(false);
    response.setContentLength(0);
    manager->countFailedRequest();
  }
  if (response.getReason().empty()) {
    // The transport's own statuses carry their reasons; this is for one set
    // without. One line per request would flood the log under load.
    if (noReasonLines.admit(::Platform::relativeHighResTimeFloat())) {
      logger.log<TRW_LOG_WARN>("HTTP status %d is set but no reason. Default reason message will be used.", status);
    }
    response.setReason(Poco::Net::HTTPResponse::getReasonForStatus(response.getStatus()));
  }
  std::ostream& sent = response.send();
  if (wakeups) {
    // The answer leaves before the workers are woken, not when the
    // connection lets the response go: as far as the socket takes it at
    // once, the rest when the connection writes what it holds.
    sent.flush();
    if (auto* served = dynamic_cast<WebgateRequest*>(&request)) served->session().writeAnswers();
    wakeups.reset();
  }
  if (unread) closeLingering(request, sent);
}

bool HTTPServer::convertRequest(Poco::Net::HTTPServerRequest& request, const Poco::URI& uri, const std::string& host,
                                Message& message, Poco::Net::HTTPServerResponse& response) {
  bool refused = false;
  std::string user;
  if (!manager->hostIsReady()) {
    // As every 503 of the server: the client is told when to try again, on
    // a connection of its next try.
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
    response.set("Retry-After", std::to_string(ConnectionRefuser::kRetryAfterSecs));
    response.setKeepAlive(false);
    refused = true;
  }
  if (!refused && authenticationEnabled && !validateAuth(request, response, user)) {
    manager->countAuthenticationFailure();
    refused = true;
  }
  const std::string path = uri.getPath();
  const std::string& method = request.getMethod();
  if (!refused && !validateMethod(request, response)) {
    if (invalidMethodLines.admit()) {
      logger.log<TRW_LOG_WARN>("Response sent for invalid %s method request for URI %s.", method.c_str(), path.c_str());
    }
    refused = true;
  }
  if (!refused && !validateHeaders(request, response)) refused = true;
  if (refused) {
    drainBody(request);
    return false;
  }

  map_t http;
  if (!user.empty()) insertNew(http, userKey.copy(), data_t(user));

  std::istream* body = &request.stream();
  std::unique_ptr<Poco::InflatingInputStream> inflating;
  switch (mediaTypes().at(request.get("Content-Encoding", "empty"))) {
    case MEDIA_EMPTY:
    case MEDIA_IDENTITY:
      break;
    case MEDIA_GZIP:
      inflating = std::make_unique<Poco::InflatingInputStream>(request.stream(), Poco::InflatingStreamBuf::STREAM_GZIP);
      body = inflating.get();
      break;
    case MEDIA_DEFLATE:
      inflating = std::make_unique<Poco::InflatingInputStream>(request.stream(), Poco::InflatingStreamBuf::STREAM_ZLIB);
      body = inflating.get();
      break;
  }

  data_t payload{buffer_t()};
  size_t bytesRead = 0;
  map_t formDescriptions;
  try {
    readRequestContent(request, *body, payload, bytesRead, formDescriptions);
  } catch (const MalformedForm& e) {
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, e.what());
    // One line per request would flood the log under a faulty client.
    if (malformedFormLines[e.fault].admit()) {
      logger.log<TRW_LOG_WARN>("Response sent for %s request with a malformed form for URI %s: %s", method.c_str(),
                               path.c_str(), e.what());
    }
    return false;
  } catch (const com::veloq::StreamException& e) {
    // A malformed chunk or a body that did not arrive in time is answered
    // as what it is. A malformed chunk is a fault of the request's framing:
    // its connection warns of it as of the others, throttled and naming the
    // client, where a line here would come with every such request.
    const auto refusal = bodyRefusal(request);
    if ((!refusal || refusal->second != com::veloq::kBadChunk) && unreadBodyLines.admit()) {
      logger.log<TRW_LOG_WARN>("Error occurred reading request stream: %s", e.what());
    }
    if (refusal) {
      response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(refusal->first), refusal->second);
    } else {
      response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    }
    return false;
  }
  if (bytesRead > static_cast<uint64_t>(maxRequestBytes)) {
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUESTENTITYTOOLARGE);
    response.setKeepAlive(false);
    if (tooLongLines.admit()) {
      logger.log<TRW_LOG_WARN>(
          "Response sent for %s request payload that exceeds the maxRequestBytes (%ld) for URI %s.", method.c_str(),
          static_cast<long>(maxRequestBytes), path.c_str());
    }
    return false;
  }
  if (logger.isEnabled(TRW_LOG_TRACE)) {
    std::string text = bytesRead == 0                 ? std::string("<no payload>")
                       : payload.type() == trw_buffer ? bufferToString(get<buffer_t>(payload))
                                                      : to_string(payload);
    logger.log<TRW_LOG_TRACE>("Payload from %s method request for URI %s from host %s: %s", method.c_str(),
                              path.c_str(), host.c_str(), text.c_str());
  }

  map_t headers;
  std::set<std::string> duplicated;
  std::string contentType;
  for (const auto& [rawName, rawValue] : request) {
    std::string name = Poco::toLower(rawName);
    std::string value = rawValue;
    if (!unchangedFromISO88591(name) || !unchangedFromISO88591(rawValue)) {
      try {
        CharBlock convertedName = convertFromISO88591(name);
        CharBlock convertedValue = convertFromISO88591(rawValue);
        name = convertedName.get();
        value = convertedValue.get();
      } catch (const std::exception&) {
        // Not convertible: passed on as received.
      }
    }
    if (!insertNew(headers, data_t(name), data_t(value))) duplicated.insert(name);
    if (name == "content-type") contentType = value;
  }
  for (const std::string& name : duplicated) {
    logger.log<TRW_LOG_DEBUG>("Ignoring HTTP header %s because it's duplicated in the message", name.c_str());
    headers.erase(headers.find(data_t(name)));
  }
  if (authenticationEnabled) {
    auto authorization = headers.find(authorizationKey);
    if (authorization != headers.end()) headers.erase(authorization);
  }
  insertNew(http, headersKey.copy(), data_t(std::move(headers)));

  Poco::Net::NameValueCollection cookieValues;
  request.getCookies(cookieValues);
  map_t cookies;
  for (const auto& [name, value] : cookieValues) insertNew(cookies, data_t(name), data_t(value));
  logger.log<TRW_LOG_DEBUG>("%lu cookies retrieved for %s method for URI %s",
                            static_cast<unsigned long>(cookies.size()), method.c_str(), path.c_str());
  insertNew(http, cookiesKey.copy(), data_t(std::move(cookies)));

  const std::string query = uri.getQuery();
  if (!query.empty()) {
    logger.log<TRW_LOG_DEBUG>("Query generated from %s method request for URI %s: %s", method.c_str(), path.c_str(),
                              query.c_str());
    map_t parameters;
    for (const auto& [name, value] : uri.getQueryParameters()) parameters[data_t(name)] = data_t(value);
    insertNew(http, queryStringKey.copy(), data_t(std::move(parameters)));
  }
  insertNew(http, methodKey.copy(), data_t(method));
  insertNew(http, pathKey.copy(), data_t(path));
  insertNew(http, sourceKey.copy(), data_t(host + ":" + std::to_string(request.clientAddress().port())));
  if (!formDescriptions.empty()) insertNew(http, formKey.copy(), data_t(std::move(formDescriptions)));

  map_t& metadata = message.getMetadataMap();
  if (!contentType.empty()) {
    Poco::Net::MediaType media(contentType);
    for (const auto& [name, value] : media.parameters()) {
      if (Poco::toLower(name) == "charset") {
        insertNew(metadata, charsetKey.copy(), data_t(normaliseCharset(value)));
        break;
      }
    }
    insertNew(metadata, contentTypeKey.copy(), data_t(Poco::toLower(media.getType() + "/" + media.getSubType())));
  }
  insertNew(metadata, httpKey.copy(), data_t(std::move(http)));
  manager->updateRequestMetrics(bytesRead);
  message.setPayload(std::move(payload));
  return true;
}

void HTTPServer::readRequestContent(Poco::Net::HTTPServerRequest& request, std::istream& body, data_t& payload,
                                    size_t& bytesRead, map_t& formDescriptions) {
  const std::string formType = request.get("Content-Type", "");
  const bool multipart = formType.find("multipart/form-data") != std::string::npos;
  if (formType == "application/x-www-form-urlencoded" || multipart) {
    if (multipart && !Poco::Net::MediaType(formType).hasParameter("boundary")) {
      throw MalformedForm(FORM_WITHOUT_BOUNDARY, "multipart/form-data without a boundary");
    }
    // Counted while read: a form never holds more than maxRequestBytes.
    LimitedInputStream limited(request.stream(), static_cast<uint64_t>(maxRequestBytes));
    Poco::Net::HTMLForm form;
    HTMLFormPartHandler parts;
    try {
      form.load(request, limited, parts);
    } catch (const Poco::Exception& e) {
      // What the form reader refuses in the bytes that came is the form's,
      // unless the body was cut short (below).
      if (!limited.exceeded() && !bodyRefusal(request)) throw formFault(e, multipart);
    } catch (const std::exception&) {
      if (!limited.exceeded() && !bodyRefusal(request)) throw;
    }
    if (limited.exceeded()) {
      bytesRead = static_cast<size_t>(maxRequestBytes) + 1;
      return;
    }
    // A body cut short by its framing or its time is answered as such, also
    // when the form reader took where it failed for the end of the form:
    // what came is not the form sent.
    if (bodyRefusal(request)) throw com::veloq::StreamException("I/O error");
    formDescriptions = parts.takePartMetadata();
    map_t fields = parts.takeFormParts();
    size_t fieldBytes = 0;
    for (const auto& [name, value] : form) {
      insertNew(fields, data_t(name), data_t(value));
      fieldBytes += name.size() + value.size();
    }
    size_t formLength = fieldBytes;
    try {
      formLength = static_cast<size_t>(form.calculateContentLength());
    } catch (const std::exception&) {
      // A loaded multipart form cannot always be measured by the reader.
    }
    bytesRead = formLength + static_cast<size_t>(parts.getTotalFileBytes());
    payload = data_t(std::move(fields));
    return;
  }
  if (!hasBody(request)) return;

  // One byte past the limit is enough to know a body is too long.
  const uint64_t limit = static_cast<uint64_t>(maxRequestBytes) + 1;
  if (request.hasContentLength() && !request.getChunkedTransferEncoding() && !request.has("Content-Encoding") &&
      static_cast<uint64_t>(request.getContentLength64()) < std::min(limit, kWholeBodyBytes + 1)) {
    // The declared length is the body's: read straight into the payload.
    const auto length = static_cast<size_t>(request.getContentLength64());
    buffer_t block(length);
    body.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(length));
    bytesRead = static_cast<size_t>(body.gcount());
    // Reaching the end leaves the stream at eof, as a connection kept alive
    // needs it to be.
    if (bytesRead == length) body.peek();
    checkBodyEnd(request, body, bytesRead);
    payload = data_t(std::move(block));
    return;
  }
  // Chunked, inflated or long: grown as read, never cleared.
  size_t capacity = static_cast<size_t>(std::min<uint64_t>(limit, kFirstReadBlock));
  auto bytes = std::make_unique_for_overwrite<unsigned char[]>(capacity);
  while (body.good()) {
    if (bytesRead == capacity) {
      capacity = static_cast<size_t>(std::min<uint64_t>(limit, uint64_t{capacity} * 2));
      auto grown = std::make_unique_for_overwrite<unsigned char[]>(capacity);
      std::memcpy(grown.get(), bytes.get(), bytesRead);
      bytes = std::move(grown);
    }
    body.read(reinterpret_cast<char*>(bytes.get() + bytesRead), static_cast<std::streamsize>(capacity - bytesRead));
    bytesRead += static_cast<size_t>(body.gcount());
    // The refusal's line names the limit.
    if (bytesRead > static_cast<uint64_t>(maxRequestBytes)) return;
  }
  checkBodyEnd(request, body, bytesRead);
  payload = data_t(buffer_t(bytes.get(), bytesRead));
}

void HTTPServer::checkBodyEnd(const Poco::Net::HTTPServerRequest& request, std::istream& body, size_t bytesRead) {
  if (!body.eof()) throw com::veloq::StreamException(body.bad() ? "Serious I/O error" : "I/O error");
  if (!request.has("Content-Encoding") && request.hasContentLength() &&
      bytesRead < static_cast<uint64_t>(request.getContentLength64())) {
    throw com::veloq::StreamException("I/O error: payload is less than Content-Length");
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
