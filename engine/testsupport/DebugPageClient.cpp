/*
 * Answers debugger-page requests in process through the HTTP server's handler registry. Making a
 * client installs the host check and, the first time, registers the pages; each call then builds a
 * request, looks up the handler by URI and copies the response into an Answer, whose accessors
 * read the parsed POX tree. The check is removed with the client, while the registration, the
 * logging tree and the recorder are made once and shared by all clients of the process.
 */
#include "testsupport/DebugPageClient.h"

#include <mutex>
#include <stdexcept>

#include "http/DebugHTTPHandlers.h"
#include "http/EnginePageHooks.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponse.h"
#include "http/POXFormatter.h"
#include "logging/LoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "management/Management.h"
#include "net/HTTPConnectionHandler.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

void permitOnlyTheTestHost(const std::string& host) {
  if (host != DebugPageClient::kPermittedHost) throw std::runtime_error("Invalid host header: " + host);
}

// The pages' logging tree: its "veloq.debughandler" node writes every
// level into the recorder.
logging::TreeLoggingService& pageTree() {
  // Built once, on first use, and never deleted, so that page handlers can log through it until
  // the process ends.
  static logging::TreeLoggingService* tree = [] {
    auto* top = new logging::TreeLoggingService();
    logging::TreeLoggingService* node = top->findLogger("veloq.debughandler");
    AutoReaderWriter guard(node->lock());
    // The setters ending in Locked rely on the caller holding the node's lock; the guard learns
    // which side is held only once the write lock has been taken.
    node->lock().writeLock(0);
    guard.setSide(AutoReaderWriter::kWrite);
    node->setNodeLoggerLocked(&DebugPageClient::log(), false);
    node->setThresholdLocked(logging::LoggingService::DEBUG);
    return top;
  }();
  return *tree;
}

}  // namespace

LogLineRecorder& DebugPageClient::log() {
  // Only warnings of the engine's own logger come in as well.
  static LogLineRecorder* recorder = new LogLineRecorder(logging::LoggingService::WARN);
  return *recorder;
}

DebugPageClient::DebugPageClient() {
  EnginePageHooks::install(&permitOnlyTheTestHost, {});
  static std::once_flag registered;
  // A later client skips this and only installs the host check again. If the registration throws,
  // the flag stays unset and the next client tries once more.
  std::call_once(registered, [] {
    management::InitManagement();
    initDebugHTTPHandlers(&pageTree());
  });
}

// This clears the hooks and does not bring back earlier ones, so keep one client alive at a time.
DebugPageClient::~DebugPageClient() { EnginePageHooks::install({}, {}); }

DebugPageClient::Answer DebugPageClient::call(HTTPRequest::MethodType method, const std::string& uri,
                                              const std::string& body,
                                              const std::map<std::string, std::string>& headers) {
  HTTPRequest request;
  request.setMethodType(method);
  request.setURI(uri);
  // Set before the caller's headers, so that a "Host" among them comes last and a test can present
  // a host the check refuses.
  request.setHeader("Host", kPermittedHost);
  for (const auto& [name, value] : headers) request.setHeader(name, value);
  // The body goes in as a C string and therefore ends at its first NUL.
  if (!body.empty()) request.setBody(body.c_str());
  Answer answer;
  HTTPRequestHandler* handler = HTTPConnectionHandler::getSingleton()->findRequestHandler(uri);
  if (handler == nullptr) {
    // This 404 is made here, without any handler; reason, body and document stay empty.
    answer.status = 404;
    return answer;
  }
  std::unique_ptr<HTTPResponse> response(handler->handleRequest(&request));
  answer.status = response->getStatus();
  answer.reason = response->getReason();
  answer.body = response->getBody();
  answer.location = response->getHeader("Location");
  // A body that does not parse is a normal answer, not a failure: document stays null, and the
  // accessors then give "" or null.
  try {
    answer.document = std::make_shared<POXReader>(answer.body.c_str());
  } catch (const std::exception&) {
    answer.document.reset();
  }
  return answer;
}

std::string DebugPageClient::request(const std::vector<std::pair<std::string, std::string>>& properties) {
  POXFormatter out("transform.xslt");
  out.startMap("veloq-request");
  for (const auto& [name, value] : properties) out.appendProperty(name.c_str(), value.c_str());
  out.endMap();
  return out.getString();
}

std::string DebugPageClient::Answer::root() const {
  return document != nullptr && document->getRoot() != nullptr ? document->getRoot()->getName() : "";
}

const POXNamedObject* DebugPageClient::Answer::child(const std::string& name) const {
  const auto* map = document != nullptr ? dynamic_cast<const POXMap*>(document->getRoot()) : nullptr;
  return map != nullptr ? map->getChild(name.c_str(), true) : nullptr;
}

// Gives "" for a child that is a map or list too, and for a property with an empty value; use
// child() to tell these from an absent one.
std::string DebugPageClient::Answer::property(const std::string& name) const {
  const auto* prop = dynamic_cast<const POXProperty*>(child(name));
  return prop != nullptr ? prop->getValue() : "";
}

std::map<std::string, std::string> propertiesOf(const POXNamedObject* object) {
  std::map<std::string, std::string> out;
  const auto* map = dynamic_cast<const POXMap*>(object);
  if (map == nullptr) return out;
  for (const auto& [name, child] : map->children()) {
    if (const auto* prop = dynamic_cast<const POXProperty*>(child.get())) out[name] = prop->getValue();
  }
  return out;
}

}  // namespace com::veloq::zavuvivivu::testsupport
