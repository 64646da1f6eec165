// The transport's hand-over towards the host, the replies and the HTTP
// responses made from them, and content-coding negotiation.
#include <Poco/DeflatingStream.h>
#include <Poco/MemoryStream.h>
#include <Poco/Net/HTTPCookie.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/String.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "BodyStreams.h"
#include "Charsets.h"
#include "ConnectionRefuser.h"
#include "HTTPServer.h"
#include "HTTPServerManager.h"
#include "connectivity/convert_to.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MessageText.h"
#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// The token characters of an HTTP field name.
bool isHeaderName(const std::string& name) {
  static const std::string kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSymbols.find(c) != std::string::npos;
  });
}

std::string withoutLineBreaks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
  return text;
}

std::string shownInLog(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32) c = '_';
  }
  return text;
}

std::string inLatin1(const std::string& text) {
  try {
    return std::string(convertToISO88591(text).get());
  } catch (const std::exception&) {
    return text;
  }
}

const data_t* entry(const map_t& map, const data_t& key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

buffer_t getCompressedPayload(std::istream& input, SupportedMediaType type) {
  Poco::DeflatingInputStream deflating(
      input, type == MEDIA_GZIP ? Poco::DeflatingStreamBuf::STREAM_GZIP : Poco::DeflatingStreamBuf::STREAM_ZLIB);
  std::vector<unsigned char> bytes;
  readWhole(deflating, 102400, bytes, "Serious I / O error");
  return buffer_t(bytes.data(), bytes.size());
}

std::string HTTPServer::getContentEncoding(const std::string& acceptEncoding) const {
  if (acceptEncoding.empty() || !compressionRequested) return "identity";
  std::vector<std::string> elements;
  Poco::Net::MessageHeader::splitElements(acceptEncoding, elements, true);
  std::vector<std::pair<double, std::string>> kept;
  for (const std::string& element : elements) {
    std::string value;
    Poco::Net::NameValueCollection parameters;
    Poco::Net::MessageHeader::splitParameters(element, value, parameters);
    std::string q = parameters.get("q", "1");
    if (q.empty()) q = "1";
    std::string coding = Poco::toLower(value);
    if (mediaTypes().count(coding) == 0) continue;
    double weight = std::stod(q);
    if (weight == 0.0) continue;
    kept.emplace_back(weight, coding);
  }
  if (kept.empty()) {
    logger.log<TRW_LOG_WARN>("Unsupported Accept-Encoding, no compression applied to the entity body");
    return "identity";
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return kept.front().second;
}

void HTTPServer::processRequest(Message& message, Poco::Net::HTTPServerResponse& response) {
  // Only a reply is compressed: an automatic answer has no use for it.
  std::string acceptEncoding;
  if (const data_t* http = automaticResponses ? nullptr : entry(message.getMetadataMap(), httpKey);
      http != nullptr && http->type() == trw_map) {
    const data_t* headers = entry(get<map_t>(*http), headersKey);
    if (headers != nullptr && headers->type() == trw_map) {
      if (const data_t* accept = entry(get<map_t>(*headers), data_t("accept-encoding")); accept != nullptr) {
        acceptEncoding = convert_to<std::string>(*accept);
      }
    }
  }
  if (hostSide == nullptr) throw std::runtime_error("HTTPServer has no next element towards the host");

  const int64_t id = nextRequestId.fetch_add(1, std::memory_order_relaxed);
  // An automatic response waits for no reply: the workers share no lock and
  // make no condition for it.
  std::optional<com::veloq::Condition> condition;
  if (!automaticResponses) {
    condition.emplace(transportMutex);
    transportMutex.lock();
    pendingResponses.push_back(PendingResponse{id, &*condition});
    transportMutex.unlock();
  }
  message.getMetadataMap()[requestIdKey.copy()] = data_t(id);
  // Handed over unlocked: a host that replies on this very thread finds the
  // entry and does not wait for this thread's lock.
  try {
    hostSide->sendBatchTowardsHost(&message, &message + 1);
  } catch (...) {
    if (!automaticResponses) {
      transportMutex.lock();
      std::erase_if(pendingResponses, [id](const PendingResponse& p) { return p.requestId == id; });
      transportMutex.unlock();
    }
    throw;
  }
  manager->countEventTowardsHost();
  if (automaticResponses) {
    // The transport's own answer: it carries its reason, so it never counts
    // as a reply set without one.
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_ACCEPTED);
    response.setContentLength(0);
    return;
  }

  // The monotonic clock: the wall clock's milliseconds would answer up to one
  // early, and a step of the wall clock would cut or stretch the wait.
  const auto deadline =
      com::veloq::deadlineAfter(std::chrono::steady_clock::now(), std::chrono::milliseconds(responseTimeoutMs));
  transportMutex.lock();
  auto mine = [this, id] {
    return std::find_if(pendingResponses.begin(), pendingResponses.end(),
                        [id](const PendingResponse& p) { return p.requestId == id; });
  };
  for (;;) {
    auto pending = mine();
    if (pending->answered) break;
    if (repliesAbandoned) {
      pendingResponses.erase(pending);
      transportMutex.unlock();
      logger.log<TRW_LOG_DEBUG>("Gave up waiting for the response to request %lld: the server stops",
                                static_cast<long long>(id));
      // As a request refused at the stop: the client is told when to try
      // again.
      response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
      response.set("Retry-After", std::to_string(ConnectionRefuser::kRetryAfterSecs));
      response.setKeepAlive(false);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      pendingResponses.erase(pending);
      transportMutex.unlock();
      logger.log<TRW_LOG_DEBUG>("Timed out waiting for response. RequestID: %lld", static_cast<long long>(id));
      // The library's own phrase is "Gateway Time-Out"; RFC 9110 names it so.
      response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_GATEWAY_TIMEOUT, "Gateway Timeout");
      response.setKeepAlive(false);
      return;
    }
    // Only this thread removes its entry, but others may move it while it
    // waits: it is looked up again after every wake-up.
    pending->condition->timedwaitRelative(
        static_cast<unsigned long>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
  }
  auto pending = mine();
  PendingResponse reply = std::move(*pending);
  pendingResponses.erase(pending);
  transportMutex.unlock();
  writeResponse(reply, acceptEncoding, response);
}

void HTTPServer::abandonReplies() {
  transportMutex.lock();
  repliesAbandoned = true;
  for (PendingResponse& pending : pendingResponses) pending.condition->signal();
  transportMutex.unlock();
}

void HTTPServer::writeResponse(PendingResponse& reply, const std::string& acceptEncoding,
                               Poco::Net::HTTPServerResponse& response) {
  if (reply.statusCode == -1) {
    logger.log<TRW_LOG_WARN>("No response code provided");
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
  } else {
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.statusCode));
  }
  if (!reply.cookies.empty()) {
    for (const auto& [name, value] : get<map_t>(reply.cookies)) {
      response.addCookie(Poco::Net::HTTPCookie(withoutLineBreaks(convert_to<std::string>(name)),
                                               withoutLineBreaks(convert_to<std::string>(value))));
    }
  }
  std::map<std::string, std::string> headers;
  if (!reply.headers.empty()) {
    std::set<std::string> twice;
    for (const auto& [key, value] : get<map_t>(reply.headers)) {
      std::string name = Poco::toLower(convert_to<std::string>(key));
      // A name outside the token characters could end the header block.
      if (!isHeaderName(name)) {
        logger.log<TRW_LOG_WARN>("Ignoring HTTP header %s: invalid name", shownInLog(name).c_str());
        continue;
      }
      if (!headers.emplace(name, withoutLineBreaks(convert_to<std::string>(value))).second) twice.insert(name);
    }
    for (const std::string& name : twice) {
      logger.log<TRW_LOG_WARN>(
          "Ignoring HTTP header %s because it was set multiple times (headers are case-insensitive)", name.c_str());
      headers.erase(name);
    }
  }
  if (!reply.contentType.empty()) {
    std::string type = withoutLineBreaks(Poco::toLower(convert_to<std::string>(reply.contentType)));
    if (!reply.charset.empty())
      type += "; charset=" + withoutLineBreaks(normaliseCharset(convert_to<std::string>(reply.charset)));
    headers.emplace("content-type", type);
  }
  for (const auto& [name, value] : headers) response.add(inLatin1(name), inLatin1(value));

  const int status = static_cast<int>(response.getStatus());
  if (status >= 200 && status <= 299) manager->updateResponseMetrics(reply.payload.size());
  const std::string encoding = getContentEncoding(acceptEncoding);
  const SupportedMediaType type = mediaTypes().at(encoding);
  if (compressionRequested && (type == MEDIA_GZIP || type == MEDIA_DEFLATE)) {
    Poco::MemoryInputStream plain(reinterpret_cast<const char*>(reply.payload.data()), reply.payload.size());
    reply.payload = getCompressedPayload(plain, type);
  }
  response.add("Content-Encoding", encoding);
  response.setContentLength64(static_cast<Poco::Int64>(reply.payload.size()));
  if (logger.isEnabled(TRW_LOG_TRACE)) {
    for (const auto& [name, value] : response) {
      logger.log<TRW_LOG_TRACE>("   response header %s = %s", name.c_str(), value.c_str());
    }
    std::string body = reply.payload.size() == 0 ? std::string("<no payload>") : bufferToString(reply.payload);
    logger.log<TRW_LOG_TRACE>("   response payload: %s", body.c_str());
  }
  if (reply.payload.size() > 0) response.sendBuffer(reply.payload.data(), reply.payload.size());
}

void HTTPServer::deliverMessageTowardsTransport(Message& message) {
  map_t& metadata = message.getMetadataMap();
  const data_t* idValue = entry(metadata, requestIdKey);
  if (idValue == nullptr) {
    logger.log<TRW_LOG_ERROR>("No request ID on message. Ignoring.");
    return;
  }
  const int64_t id = convert_to<long>(*idValue);
  if (automaticResponses) {
    logger.log<TRW_LOG_ERROR>("HTTP response sent, but automaticResponses is true");
    return;
  }
  // Everything that can throw is read before the lock is taken.
  buffer_t& payload = get<buffer_t>(message.getPayload());
  int64_t statusCode = -1;
  data_t cookies;
  data_t headers;
  if (const data_t* http = entry(metadata, httpKey); http != nullptr) {
    const map_t& httpMap = get<map_t>(*http);
    if (const data_t* code = entry(httpMap, statusCodeKey); code != nullptr) statusCode = convert_to<long>(*code);
    if (const data_t* c = entry(httpMap, cookiesKey); c != nullptr) cookies = c->copy();
    if (const data_t* h = entry(httpMap, headersKey); h != nullptr) headers = h->copy();
  }
  data_t contentType;
  data_t charset;
  if (const data_t* t = entry(metadata, contentTypeKey); t != nullptr) contentType = t->copy();
  if (const data_t* c = entry(metadata, charsetKey); c != nullptr) charset = c->copy();

  transportMutex.lock();
  auto pending = std::find_if(pendingResponses.begin(), pendingResponses.end(),
                              [id](const PendingResponse& p) { return p.requestId == id && !p.answered; });
  if (pending == pendingResponses.end()) {
    transportMutex.unlock();
    logger.log<TRW_LOG_ERROR>("No pending response with a matching request ID: %lld", static_cast<long long>(id));
    return;
  }
  pending->payload = std::move(payload);
  pending->statusCode = statusCode;
  pending->cookies = std::move(cookies);
  pending->headers = std::move(headers);
  pending->contentType = std::move(contentType);
  pending->charset = std::move(charset);
  pending->answered = true;
  pending->condition->signal();
  transportMutex.unlock();
}

void HTTPServer::hostReady() {
  manager->setOnline();
  if (manager->isFirstHostReady()) logger.log<TRW_LOG_INFO>("HTTPServer ready to handle requests");
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
