// The remote component management proxy over HTTP.
#include "management/GenericComponentManagementImplementation.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "http/HTTPClientConnector.h"
#include "http/HTTPException.h"
#include "http/HTTPResponse.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "management/ReleaseChecked.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"

namespace com::veloq::generic_component {

namespace corba {

namespace {

using Exception = GenericComponentManagementException;

std::string wrongRoot(const std::string& uri) { return "Expecting " + uri + " top-level element to be named veloq-response"; }

std::string unexpected(const char* operation) {
  return std::string("Caught unexpected exception in ") + operation + "()";
}

// A veloq-request document holding what write writes.
template <typename Write>
std::string requestBody(Write write) {
  POXFormatter f("transform.xslt");
  f.startMap("veloq-request");
  write(f);
  f.endMap();
  return f.getString();
}

// A peer's text, cut, to quote in a failure.
std::string printable(const std::string& text) { return HTTPResponse::printable(text.substr(0, 200)); }

// The seconds of a Retry-After field: its delta-seconds, else (a date, or
// none) 1.
unsigned retryAfterOf(const HTTPResponse& response) {
  const std::optional<long long> seconds = wholeInteger(response.getHeader("Retry-After"), 0, 86400);
  return seconds ? static_cast<unsigned>(*seconds) : 1;
}

// Why a component answered 503: the first line of its plain-text body, else
// its reason phrase.
std::string refusalReason(const HTTPResponse& response) {
  std::string body = response.getHeader("Content-Type").rfind("text/plain", 0) == 0 ? response.getBody() : "";
  body = body.substr(0, body.find_first_of("\r\n"));
  return printable(body.empty() ? response.getReason() : body);
}

std::string reasonBody(const char* reason) {
  return requestBody([reason](Formatter& f) { f.appendProperty("reason", reason != nullptr ? reason : ""); });
}

// The value of the prop key of map; "Unable to find ..." when it has none.
std::string propertyOf(const POXMap* map, const char* key, const std::string& uri) {
  const POXProperty* property = map->getProperty(key, true);
  if (property == nullptr) throw Exception(("Unable to find \"" + std::string(key) + "\" property on " + uri).c_str());
  return property->getValue();
}

}  // namespace

GenericComponentManagementImplementation::GenericComponentManagementImplementation(const char* host,
                                                                                   unsigned short port,
                                                                                   unsigned int timeoutMillis)
    : endpoint_(std::string(host != nullptr && *host != '\0' ? host : "localhost") + ":" + std::to_string(port)),
      connector_(std::make_unique<HTTPClientConnector>(host != nullptr ? host : "", port, timeoutMillis)) {
  // The first answer tells whether the peer is a component at all.
  std::unique_ptr<HTTPResponse> response = send(HTTPRequest::GET, "/info", nullptr, "ping");
  // An HTTP server that is no component answers with its own status (405,
  // 404): that status says more than what a parser makes of its body.
  const std::string status = response->getStatus() == 200 ? std::string()
                                                            : " \"" + std::to_string(response->getStatus()) + " " +
                                                                  printable(response->getReason()) + "\"";
  try {
    POXReader reader(response->getBody());
    const std::string root = reader.getRoot() != nullptr ? reader.getRoot()->getName() : "";
    if (root != "veloq-response" && root != "veloq-exception") {
      throw NotAComponentException(notAComponent(status.empty() ? "its answer to GET /info is a document named \"" +
                                                                      root + "\""
                                                                : "its answer to GET /info is" + status)
                                       .c_str());
    }
    reader.checkResponse<POXMap, Exception>(wrongRoot("/info").c_str());
  } catch (const POXReaderException& e) {
    throw NotAComponentException(
        notAComponent(status.empty()
                          ? std::string("its answer to GET /info is no component's document (") + e.what() + ")"
                          : "its answer to GET /info is" + status + ", with no component's document")
            .c_str());
  }
}

std::string GenericComponentManagementImplementation::notAComponent(const std::string& what) const {
  // A parser's message may end its line itself.
  std::string text = what;
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
  return "the program on " + endpoint_ + " is not a component: " + text;
}

GenericComponentManagementImplementation::~GenericComponentManagementImplementation() = default;

std::unique_ptr<HTTPResponse> GenericComponentManagementImplementation::send(HTTPRequest::MethodType method,
                                                                             const std::string& uri,
                                                                             const char* body,
                                                                             const char* operation) {
  std::unique_ptr<HTTPResponse> response;
  try {
    response.reset(connector_->requestResponse(method, uri.c_str(), body));
  } catch (const HTTPForeignAnswerException& e) {
    throw NotAComponentException(notAComponent(std::string("its answer is not HTTP (") + e.what() + ")").c_str());
  } catch (const HTTPNoAnswerException& e) {
    throw NoAnswerException(e.what());
  } catch (const HTTPException& e) {
    throw Exception(e.what());
  } catch (...) {
    throw Exception(unexpected(operation).c_str());
  }
  if (response->getStatus() == 503) {
    const unsigned retryAfter = retryAfterOf(*response);
    throw RefusedForNowException(("the component on " + endpoint_ + " refused this client for now: " +
                                  refusalReason(*response) + "; it asks to be tried again after " +
                                  std::to_string(retryAfter) + " s")
                                     .c_str(),
                                 retryAfter);
  }
  return response;
}

std::string GenericComponentManagementImplementation::infoValue(const char* operation, const std::string& uri,
                                                                const char* key, bool optional) {
  std::unique_ptr<HTTPResponse> response = send(HTTPRequest::GET, uri, nullptr, operation);
  try {
    POXReader reader(response->getBody());
    const POXMap* root = reader.checkResponse<POXMap, Exception>(wrongRoot(uri).c_str());
    if (key == nullptr || (optional && root->getProperty(key, true) == nullptr)) return std::string();
    return propertyOf(root, key, uri);
  } catch (const POXReaderException& e) {
    throw Exception((std::string("Caught XML parsing exception in ") + operation + "(): " + e.what()).c_str());
  } catch (const Exception&) {
    throw;
  } catch (...) {
    throw Exception(unexpected(operation).c_str());
  }
}

std::string GenericComponentManagementImplementation::put(const char* operation, const std::string& uri,
                                                          const std::string& body, const char* key, bool required,
                                                          bool optional) {
  std::unique_ptr<HTTPResponse> response = send(HTTPRequest::PUT, uri, body.c_str(), operation);
  try {
    POXReader reader(response->getBody());
    const POXMap* root = reader.checkResponse<POXMap, Exception>(wrongRoot(uri).c_str());
    if (key == nullptr) return std::string();
    if (optional && root->getProperty(key, true) == nullptr) return std::string();
    return required ? root->getProperty(key)->getValue() : propertyOf(root, key, uri);
  } catch (const POXReaderException& e) {
    throw Exception((std::string("XML parsing exception: ") + e.what()).c_str());
  } catch (const Exception&) {
    throw;
  } catch (...) {
    throw Exception(unexpected(operation).c_str());
  }
}

const char* GenericComponentManagementImplementation::keep(const std::string& text) {
  std::lock_guard<std::mutex> held(keptMutex_);
  return kept_.insert(text).first->c_str();
}

void GenericComponentManagementImplementation::ping() { infoValue("ping", "/info", nullptr); }

bool GenericComponentManagementImplementation::saysStopping(const char* operation) {
  // A component that is stopping still answers GET /info, and says so there.
  return !infoValue(operation, "/info", "stopping", true).empty();
}

bool GenericComponentManagementImplementation::isStopping() { return saysStopping("isStopping"); }

bool GenericComponentManagementImplementation::deepPing() {
  // Stopping: not healthy.
  if (saysStopping("deepPing")) return false;
  // Its own health check: one that is still starting answers 503, which
  // send throws as RefusedForNowException.
  infoValue("deepPing", "/deepPing", nullptr);
  return true;
}

int GenericComponentManagementImplementation::getPID() {
  return static_cast<int>(strtoul(infoValue("getPID", "/info", "pid").c_str(), nullptr, 10));
}

double GenericComponentManagementImplementation::getVMemory() {
  return strtod(infoValue("getVMemory", "/info", "vmemory").c_str(), nullptr);
}

double GenericComponentManagementImplementation::getPMemory() {
  return strtod(infoValue("getPMemory", "/info", "pmemory").c_str(), nullptr);
}

unsigned long GenericComponentManagementImplementation::getUptime() {
  return strtoul(infoValue("getUptime", "/info", "uptime").c_str(), nullptr, 10);
}

const char* GenericComponentManagementImplementation::getName() { return keep(infoValue("getName", "/info", "name")); }

const char* GenericComponentManagementImplementation::getType() { return keep(infoValue("getType", "/info", "type")); }

unsigned long GenericComponentManagementImplementation::getPhysicalId() {
  return Platform::char8ToUInt64(infoValue("getPhysicalId", "/info", "physicalId").c_str(), nullptr, false);
}

unsigned long GenericComponentManagementImplementation::getLogicalId() {
  return Platform::char8ToUInt64(infoValue("getLogicalId", "/info", "logicalId").c_str(), nullptr, false);
}

GenericComponentLogLevel GenericComponentManagementImplementation::getLogLevel() {
  return stringToLogLevel(infoValue("getLogLevel", "/logLevel", "logLevel").c_str());
}

const char* GenericComponentManagementImplementation::getComponentVersion() {
  return keep(infoValue("getComponentVersion", "/info", "componentVersion"));
}

const char* GenericComponentManagementImplementation::getProductVersion() {
  return keep(infoValue("getProductVersion", "/info", "productVersion"));
}

const char* GenericComponentManagementImplementation::getBuildNumber() {
  return keep(infoValue("getBuildNumber", "/info", "buildNumber"));
}

const char* GenericComponentManagementImplementation::getBuildPlatform() {
  return keep(infoValue("getBuildPlatform", "/info", "buildPlatform"));
}

std::string GenericComponentManagementImplementation::getHostname() {
  return infoValue("getHostname", "/info", "hostname");
}

const char* GenericComponentManagementImplementation::getUsername() {
  return keep(infoValue("getUsername", "/info", "username"));
}

const char* GenericComponentManagementImplementation::getCurrentDirectory() {
  return keep(infoValue("getCurrentDirectory", "/info", "currentDirectory"));
}

unsigned short GenericComponentManagementImplementation::getPort() {
  return static_cast<unsigned short>(strtoul(infoValue("getPort", "/info", "port").c_str(), nullptr, 10));
}

void GenericComponentManagementImplementation::setLogLevel(GenericComponentLogLevel level) {
  put("setLogLevel", "/logLevel",
      requestBody([level](Formatter& f) { f.appendProperty("logLevel", logLevelToString(level)); }), nullptr, false);
}

std::string GenericComponentManagementImplementation::shutdown(const char* reason) {
  return put("shutdown", "/shutdown", reasonBody(reason), "stopping", false, true);
}

std::string GenericComponentManagementImplementation::doRequest(const std::string& type,
                                                                const std::vector<std::string>& args,
                                                                const std::string&) {
  std::string body = requestBody([&](Formatter& f) {
    f.startList("request");
    f.appendProperty("type", type.c_str());
    for (const std::string& arg : args) f.appendProperty("arg", arg.c_str());
    f.endList();
  });
  return put("doRequest", "/request", body, "response", false);
}

std::string GenericComponentManagementImplementation::getSwaggerDescription(const std::string&) {
  return "Error, no swagger definition found\n";
}

GenericComponentInfo* GenericComponentManagementImplementation::getInfo(const char* category, bool) {
  std::string name = category != nullptr ? category : "";
  std::string uri = "/info/" + name;
  std::unique_ptr<HTTPResponse> response = send(HTTPRequest::GET, uri, nullptr, "getInfo");
  try {
    POXReader reader(response->getBody());
    auto info = std::make_unique<GenericComponentInfoImplementation>(name.c_str());
    if (name.empty() && dynamic_cast<const POXMap*>(reader.getRoot()) != nullptr) {
      // The identity set comes as a map.
      const POXMap* root = reader.checkResponse<POXMap, Exception>(wrongRoot(uri).c_str());
      for (const auto& [key, child] : root->children()) {
        const auto* property = dynamic_cast<const POXProperty*>(child.get());
        if (property == nullptr) throw POXReaderException("Expecting a prop element");
        info->appendTuple(key.c_str(), property->getValue());
      }
    } else {
      const POXList* root = reader.checkResponse<POXList, Exception>(wrongRoot(uri).c_str());
      for (size_t i = 0; i < root->size(); ++i) {
        const POXProperty* property = root->getProperty(static_cast<int>(i));
        info->appendTuple(property->getName().c_str(), property->getValue());
      }
    }
    info->finished();
    return info.release();
  } catch (const POXReaderException& e) {
    throw Exception((std::string("Caught XML parsing exception in getInfo(): ") + e.what()).c_str());
  } catch (const Exception&) {
    throw;
  } catch (...) {
    throw Exception("Caught unexpected exception in getInfo()");
  }
}

GenericComponentConnectionSet* GenericComponentManagementImplementation::getConnections() {
  std::unique_ptr<HTTPResponse> response = send(HTTPRequest::GET, "/connections", nullptr, "getConnections");
  try {
    POXReader reader(response->getBody());
    const POXMap* root = reader.checkResponse<POXMap, Exception>(wrongRoot("/connections").c_str());
    return new GenericComponentConnectionSetImplementation(root);
  } catch (const POXReaderException& e) {
    throw Exception(e.what());
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception((std::string("Caught unexpected exception in getConnections(): ") + e.what()).c_str());
  } catch (...) {
    throw Exception("Caught unexpected exception in getConnections()");
  }
}

bool GenericComponentManagementImplementation::disconnect(ComponentIDTuple id, const char* kind, const char* reason) {
  std::string uri = "/connections/" + std::to_string(id.physicalId) + ":" + std::to_string(id.logicalId) + "/" +
                    kind + "/";
  std::string operation = std::string("disconnect") + (kind[0] == 's' ? "Sender" : "Receiver") + "ByComponentId";
  return put(operation.c_str(), uri, reasonBody(reason), "success", true) == "true";
}

bool GenericComponentManagementImplementation::disconnectSenderByComponentId(ComponentIDTuple id, const char* reason) {
  return disconnect(id, "sender", reason);
}

bool GenericComponentManagementImplementation::disconnectReceiverByComponentId(ComponentIDTuple id,
                                                                              const char* reason) {
  return disconnect(id, "receiver", reason);
}

}  // namespace corba

GenericComponentManagement* connectToGenericComponent(const char* host, unsigned short port) {
  return new corba::GenericComponentManagementImplementation(host, port, 0);
}

GenericComponentManagement* connectToGenericComponentWithTimeout(const char* host, unsigned short port,
                                                                 unsigned int timeoutMillis) {
  return new corba::GenericComponentManagementImplementation(host, port, timeoutMillis);
}

void disconnectFromGenericComponent(GenericComponentManagement* component) {
  releaseChecked<corba::GenericComponentManagementImplementation>(
      component,
      "disconnectFromGenericComponent: asked to disconnect a GenericComponentManagement not returned by "
      "connectToGenericComponent()",
      "disconnectFromGenericComponent: caught unexpected exception - maybe tried to disconnect a "
      "non-GenericComponentManagement?");
}

}  // namespace com::veloq::generic_component
