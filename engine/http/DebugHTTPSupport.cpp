#include "http/DebugHTTPSupport.h"

#include <memory>

#include "http/HTTPResponses.h"
#include "http/POXReader.h"
#include "http/EnginePageHooks.h"
#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr const char* kCategory = "veloq.debughandler";

// Freed at process exit; replaced only during start-up.
std::unique_ptr<logging::CustomLogger>& moduleLogger() {
  static std::unique_ptr<logging::CustomLogger> logger;
  return logger;
}

}  // namespace

logging::CustomLogger& debugLogger() {
  std::unique_ptr<logging::CustomLogger>& logger = moduleLogger();
  if (logger == nullptr) {
    // Pages reached before start-up installed the logger (tests) log
    // through the process's tree.
    static logging::CustomLogger fallback(kCategory, transport::logger, "");
    return fallback;
  }
  return *logger;
}

void installDebugLogger(logging::TreeLoggingService* service) {
  moduleLogger() = std::make_unique<logging::CustomLogger>(kCategory, service, "");
}

HTTPDebugEmptyResponse::HTTPDebugEmptyResponse() : HTTPResponse(DEFAULT_STYLESHEET) {
  POXFormatter formatter(kDebuggerStylesheet);
  formatter.startMap("veloq-response");
  formatter.endMap();
  setBody(formatter.getString());
}

HTTPResponse* setDebugErrorResponse(HTTPResponse* response) {
  POXFormatter formatter(kDebuggerStylesheet);
  formatter.startMap("veloq-exception");
  formatter.appendProperty("statuscode", static_cast<unsigned long>(response->getStatus()));
  formatter.appendProperty("statusstring", response->getReason().c_str());
  formatter.endMap();
  response->setBody(formatter.getString());
  return response;
}

HTTPResponse* createSinglePropertyResponse(const char* name, const char* value) {
  return documentResponse([&](POXFormatter& out) { out.appendProperty(name, value); });
}

std::string getSinglePropertyRequest(POXReader& reader, const char* name) {
  const auto* map = dynamic_cast<const POXMap*>(reader.getRoot());
  if (map == nullptr) throw POXReaderException("Expecting a \"map\" root element");
  if (map->getName() != "veloq-request") throw RequestReaderException("Expecting element named veloq-request");
  return map->getProperty(name)->getValue();
}

HTTPResponse* redirectTo(HTTPRequest* request, const std::string& path) {
  const std::string host = request->getHeader("host");
  EnginePageHooks::validateHost(host);
  return setDebugErrorResponse(new HTTPMovedPermanently(host, path));
}

HTTPResponse* redirectToDirectory(HTTPRequest* request) { return redirectTo(request, request->getURI() + "/"); }

void split(const std::string& text, std::vector<std::string>& out, const char* separator) {
  const std::string sep(separator);
  size_t start = 0;
  if (!sep.empty()) {
    for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
      out.push_back(text.substr(start, at - start));
      start = at + sep.size();
    }
  }
  out.push_back(text.substr(start));
}

void getURIComponents(HTTPRequest* request, const char* prefix, std::vector<std::string>& out) {
  const std::string& uri = request->getURI();
  const size_t skip = std::char_traits<char>::length(prefix);
  // The handler was chosen because the URI begins with prefix; a shorter
  // one (a test calling a page directly) splits as the bare path.
  split(skip <= uri.size() ? uri.substr(skip) : std::string(), out, "/");
}

std::pair<std::string, std::string> parseContextName(const std::string& text) {
  std::vector<std::string> pieces;
  split(text, pieces, ":");
  if (pieces.size() == 1) return {"", text};
  std::string rest = pieces[1];
  for (size_t i = 2; i < pieces.size(); ++i) rest += ":" + pieces[i];
  if (pieces[0] == "id") return {rest, ""};
  if (pieces[0] == "name") return {"", rest};
  return {"", ""};
}

}  // namespace com::veloq::zavuvivivu
