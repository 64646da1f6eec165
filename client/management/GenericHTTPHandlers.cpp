// The generic management handlers.
#include "management/GenericHTTPHandlers.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "http/HTTPRequest.h"
#include "http/HTTPResponses.h"
#include "http/HTTPStaticHandlers.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "management/GenericComponentManagementAdapter.h"
#include "net/HTTPConnectionHandler.h"

namespace com::veloq {

using generic_component::GenericComponentInfo;
using generic_component::GenericComponentLogLevel;
using generic_component::GenericComponentManagementAdapter;
using generic_component::GenericComponentManagementException;

namespace {

const std::string kWrongRoot = "Malformed XML. Expecting element named veloq-request";
// Deepest JSON nesting a request may have: requests are one object holding
// one array, so anything deeper is refused before it is parsed.
constexpr int kMaxJSONDepth = 64;

HTTPResponse* error(unsigned code, const std::string& message, const std::string& type = HTTPResponse::TEXT_XML_HEADER) {
  return new HTTPExceptionResponse(code, message, type);
}

// The media type to answer in: the best of the candidates by the request's
// Accept header, "default" when it lists none of them.
std::string negotiate(const HTTPRequest& request) {
  static const std::vector<std::string> candidates = {HTTPResponse::JSON_HEADER, HTTPResponse::HTML_HEADER,
                                                      HTTPResponse::TEXT_XML_HEADER, HTTPResponse::XML_HEADER};
  std::string best = "default";
  double quality = 0;
  HTTPRequest::Accepts(request).checkCandidates(candidates, best, quality);
  return best;
}

// Writes the document of write into response, in the form of type.
template <typename Write>
HTTPResponse* document(std::unique_ptr<HTTPResponse> response, const std::string& type, Write write) {
  Formatter* f = response->formatter(type);
  write(*f);
  response->setBody(f->getString());
  return response.release();
}

std::string emptyAnswer() {
  POXFormatter f(HTTPResponse::DEFAULT_STYLESHEET);
  f.startMap("veloq-response");
  f.endMap();
  return f.getString();
}

HTTPResponse* emptyResponse() {
  auto* response = new HTTPResponse();
  response->setBody(emptyAnswer().c_str());
  return response;
}

// The map of a request document; null when the root map is not named
// "veloq-request". Throws POXReaderException when the root is not a map.
const POXMap* requestMap(const POXReader& reader) {
  const auto* map = dynamic_cast<const POXMap*>(reader.getRoot());
  if (map == nullptr) throw POXReaderException("Expecting a \"map\" root element");
  return map->getName() == "veloq-request" ? map : nullptr;
}

// "host[:port]" of an Origin header: the text after the scheme, up to a path.
std::string originHost(const std::string& origin) {
  size_t scheme = origin.find("://");
  std::string rest = scheme == std::string::npos ? origin : origin.substr(scheme + 3);
  return rest.substr(0, rest.find('/'));
}

// Null when the request may change the component, else the 400 answer: the
// Host header and the host of the Origin header, when present, must pass the
// component's check.
HTTPResponse* refusedHost(const HTTPRequest& request, GenericComponentManagement* component) {
  auto* adapter = dynamic_cast<GenericComponentManagementAdapter*>(component);
  if (adapter == nullptr) return nullptr;
  try {
    std::string host = request.getHeader("Host");
    if (!host.empty()) adapter->validateHTTPHostName(host);
    std::string origin = request.getHeader("Origin");
    if (!origin.empty()) adapter->validateHTTPHostName(originHost(origin));
  } catch (const std::exception& e) {
    return error(400, e.what());
  }
  return nullptr;
}

// The deepest nesting of arrays and objects in JSON text, counted outside
// strings; stops counting past limit.
int jsonDepth(const char* text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (const char* p = text; *p != '\0' && deepest <= limit; ++p) {
    if (inString) {
      if (*p == '\\' && p[1] != '\0') {
        ++p;
      } else if (*p == '"') {
        inString = false;
      }
    } else if (*p == '"') {
      inString = true;
    } else if (*p == '[' || *p == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (*p == ']' || *p == '}') {
      --depth;
    }
  }
  return deepest;
}

// The words of a JSON request body; throws std::invalid_argument with the
// 400 text.
std::vector<std::string> jsonWords(const char* body) {
  auto fail = [](const std::string& why) { throw std::invalid_argument("Malformed JSON. " + why); };
  if (jsonDepth(body, kMaxJSONDepth) > kMaxJSONDepth) fail("Nesting too deep.");
  rapidjson::Document json;
  json.Parse(body);
  if (json.HasParseError()) {
    rapidjson::ParseErrorCode code = json.GetParseError();
    const char* text = code > 17 ? "Unknown error." : rapidjson::GetParseError_En(code);
    fail(std::string(text) + " (" + std::to_string(json.GetErrorOffset()) + ")");
  }
  if (!json.IsObject()) fail("Expecting an object.");
  if (json.MemberCount() != 1 || !json.HasMember("args")) fail("Object must contain a single args member.");
  const rapidjson::Value& args = json["args"];
  if (!args.IsArray()) fail("args must be a list.");
  if (args.Empty()) fail("Must have at least one entry in the list.");
  std::vector<std::string> words;
  for (const rapidjson::Value& arg : args.GetArray()) {
    if (!arg.IsString()) fail("All array members must be strings.");
    words.emplace_back(arg.GetString(), arg.GetStringLength());
  }
  if (words.front().empty()) fail("Request type must not be empty.");
  return words;
}

// The words of a POX request body; throws POXReaderException, or
// std::invalid_argument with the wrong-root text.
std::vector<std::string> poxWords(const char* body) {
  POXReader reader(body);
  const POXMap* map = requestMap(reader);
  if (map == nullptr) throw std::invalid_argument(kWrongRoot);
  const auto* list = dynamic_cast<const POXList*>(map->getChild("request"));
  if (list == nullptr) throw POXReaderException("Expecting a list for request");
  std::vector<std::string> words;
  for (size_t i = 0; i < list->size(); ++i) {
    if (const auto* property = dynamic_cast<const POXProperty*>(list->at(i))) words.push_back(property->getValue());
  }
  if (words.empty()) throw POXReaderException("Expecting properties within the request list");
  return words;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
    pieces.push_back(text.substr(from, at - from));
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

}  // namespace

void initGenericHTTPHandlers(logging::LoggingService* log, GenericComponentManagement* component) {
  HTTPConnectionHandler* server = HTTPConnectionHandler::getSingleton();
  // The handlers serve until the process ends, connection threads possibly
  // among the last to run, so they are kept and never destroyed.
  static auto* const installed = new std::vector<HTTPRequestHandler*>();
  installed->insert(installed->end(),
                    {new HTTPRootHandler(server, component), new HTTPPingHandler(server, "/ping"),
                     new HTTPDeepPingHandler(server, component), new HTTPShutdownHandler(server, log, component),
                     new HTTPLogLevelHandler(server, component), new HTTPDoRequestHandler(server, log, component),
                     new HTTPCategoryHandler(server, component), new HTTPGenericConnectionsHandler(server, component),
                     new HTTPGenericDisconnectHandler(server, log, component),
                     new HTTPDirectoryStaticHandler(server, "/resources/", staticData, staticDataSize),
                     new HTTPSwaggerHandler(server, log, component)});
}

// --- GET / ---

HTTPRootHandler::HTTPRootHandler(HTTPConnectionHandler* server, GenericComponentManagement* component)
    : HTTPRootHandler(component) {
  server->registerRequestHandler("/", this, false);
}

HTTPResponse* HTTPRootHandler::handleGet(HTTPRequest* request) {
  if (component_->getZavuvivivu() != nullptr) {
    std::string host = request->getHeader("Host");
    auto* adapter = dynamic_cast<GenericComponentManagementAdapter*>(component_);
    try {
      if (adapter != nullptr) adapter->validateHTTPHostName(host);
    } catch (const std::exception& e) {
      return new HTTPResponse(400, e.what());
    }
  }
  auto* response = new HTTPResponse(302, "Found");
  response->setHeader("Location", "/info");
  return response;
}

// --- GET /ping, /deepPing ---

HTTPPingHandler::HTTPPingHandler() : answer_(emptyAnswer()) {}

HTTPPingHandler::HTTPPingHandler(HTTPConnectionHandler* server, const char* uri) : HTTPPingHandler() {
  server->registerRequestHandler(uri, this, false);
}

HTTPResponse* HTTPPingHandler::handleGet(HTTPRequest*) {
  auto* response = new HTTPResponse();
  response->setBody(answer_.c_str());
  return response;
}

HTTPDeepPingHandler::HTTPDeepPingHandler(GenericComponentManagement* component)
    : component_(component), answer_(emptyAnswer()) {}

HTTPDeepPingHandler::HTTPDeepPingHandler(HTTPConnectionHandler* server, GenericComponentManagement* component)
    : HTTPDeepPingHandler(component) {
  server->registerRequestHandler("/deepPing", this, false);
}

HTTPResponse* HTTPDeepPingHandler::handleGet(HTTPRequest*) {
  try {
    // A component that is not healthy (a start whose initialization list
    // failed, stopping) never answers healthy, before its pages close too.
    if (!component_->deepPing()) return error(503, "The component is not healthy");
  } catch (const generic_component::RefusedForNowException& e) {
    // Not ready yet (still starting): a client that waits for the
    // component asks again after the pause.
    auto* response = new HTTPResponse(503, "Service Unavailable");
    response->setHeader("Retry-After", std::to_string(e.retryAfterSeconds()));
    response->setHeader("Content-Type", HTTPResponse::PLAIN_HEADER + "; charset=utf-8");
    response->setBody((std::string(e.what()) + "\n").c_str());
    return response;
  } catch (const GenericComponentManagementException& e) {
    return error(500, e.what());
  }
  auto* response = new HTTPResponse();
  response->setBody(answer_.c_str());
  return response;
}

// --- GET /swagger.json ---

HTTPSwaggerHandler::HTTPSwaggerHandler(HTTPConnectionHandler* server, logging::LoggingService*,
                                       GenericComponentManagement* component)
    : HTTPSwaggerHandler(component) {
  server->registerRequestHandler("/swagger.json", this, false);
}

HTTPResponse* HTTPSwaggerHandler::handleGet(HTTPRequest* request) {
  auto response = std::make_unique<HTTPResponse>();
  try {
    std::string description = component_->getSwaggerDescription(request->getHeader("Host"));
    response->setBody(description.c_str());
    // Our choice: the description is JSON and says so.
    response->setHeader("Content-Type", HTTPResponse::JSON_HEADER);
  } catch (const std::exception& e) {
    response->setStatus(400, e.what());
  }
  return response.release();
}

// --- PUT /shutdown ---

HTTPShutdownHandler::HTTPShutdownHandler(HTTPConnectionHandler* server, logging::LoggingService*,
                                         GenericComponentManagement* component)
    : HTTPShutdownHandler(component) {
  server->registerRequestHandler("/shutdown", this, false);
}

HTTPResponse* HTTPShutdownHandler::handlePut(HTTPRequest* request) {
  if (HTTPResponse* refused = refusedHost(*request, component_)) return refused;
  try {
    POXReader reader(request->getBody());
    const POXMap* map = requestMap(reader);
    if (map == nullptr) return error(400, kWrongRoot);
    std::string reason = map->getProperty("reason")->getValue();
    std::string text = std::string("Shutting down ") + component_->getType() + " in response to client (" +
                       request->getRemoteHost() + ":" + std::to_string(request->getRemotePort()) +
                       ") request: " + reason;
    const std::string stopping = component_->shutdown(text.c_str());
    if (!stopping.empty()) {
      return document(std::make_unique<HTTPResponse>(), HTTPResponse::TEXT_XML_HEADER, [&](Formatter& f) {
        f.startMap("veloq-response");
        f.appendProperty("stopping", stopping.c_str());
        f.endMap();
      });
    }
  } catch (const GenericComponentManagementException& e) {
    return error(500, e.what());
  } catch (const POXReaderException& e) {
    return error(400, std::string("Malformed XML: ") + e.what());
  }
  return emptyResponse();
}

// --- GET, PUT /logLevel ---

HTTPLogLevelHandler::HTTPLogLevelHandler(HTTPConnectionHandler* server, GenericComponentManagement* component)
    : HTTPLogLevelHandler(component) {
  server->registerRequestHandler("/logLevel", this, false);
}

HTTPResponse* HTTPLogLevelHandler::handleGet(HTTPRequest* request) {
  GenericComponentLogLevel level;
  try {
    level = component_->getLogLevel();
  } catch (const GenericComponentManagementException& e) {
    return error(500, e.what());
  }
  return document(std::make_unique<HTTPResponse>(), negotiate(*request), [level](Formatter& f) {
    f.startMap("veloq-response");
    f.appendProperty("logLevel", generic_component::logLevelToString(level));
    f.endMap();
  });
}

HTTPResponse* HTTPLogLevelHandler::handlePut(HTTPRequest* request) {
  if (HTTPResponse* refused = refusedHost(*request, component_)) return refused;
  try {
    POXReader reader(request->getBody());
    const POXMap* map = requestMap(reader);
    if (map == nullptr) return error(400, kWrongRoot);
    const std::string& name = map->getProperty("logLevel")->getValue();
    GenericComponentLogLevel level = generic_component::stringToLogLevel(name.c_str());
    if (level == generic_component::LOGLEVEL_UNKNOWN) return error(400, "Unrecognized log level: " + name);
    component_->setLogLevel(level);
  } catch (const GenericComponentManagementException& e) {
    return error(500, e.what());
  } catch (const POXReaderException& e) {
    return error(400, std::string("Malformed XML: ") + e.what());
  }
  return emptyResponse();
}

// --- PUT /request ---

HTTPDoRequestHandler::HTTPDoRequestHandler(HTTPConnectionHandler* server, logging::LoggingService*,
                                           GenericComponentManagement* component)
    : HTTPDoRequestHandler(component) {
  server->registerRequestHandler("/request", this, false);
}

HTTPResponse* HTTPDoRequestHandler::handlePut(HTTPRequest* request) {
  if (HTTPResponse* refused = refusedHost(*request, component_)) return refused;
  std::string source = "Source:" + request->getRemoteHost();
  bool json = request->getHeader("Content-Type").find("json") != std::string::npos;
  std::string type = json ? HTTPResponse::JSON_HEADER : HTTPResponse::TEXT_XML_HEADER;
  std::vector<std::string> words;
  try {
    words = json ? jsonWords(request->getBody()) : poxWords(request->getBody());
  } catch (const POXReaderException& e) {
    return error(400, std::string("Malformed XML: ") + e.what());
  } catch (const std::invalid_argument& e) {
    return error(400, e.what());
  }
  std::string answer;
  try {
    answer = component_->doRequest(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), source);
  } catch (const GenericComponentManagementException& e) {
    return error(500, e.what());
  }
  if (!request->getHeader("Accept").empty()) type = negotiate(*request);
  return document(std::make_unique<HTTPResponse>(), type, [&answer](Formatter& f) {
    f.startMap("veloq-response");
    f.appendProperty("response", answer.c_str());
    f.endMap();
  });
}

// --- GET /info, /info/<category> ---

HTTPCategoryHandler::HTTPCategoryHandler(HTTPConnectionHandler* server, GenericComponentManagement* component)
    : HTTPCategoryHandler(component) {
  server->registerRequestHandler("/info", this, false);
  server->registerRequestHandler(uriPrefix.c_str(), this, true);
}

HTTPResponse* HTTPCategoryHandler::handleGet(HTTPRequest* request) {
  const std::string& uri = request->getURI();
  std::string category = uri.compare(0, uriPrefix.size(), uriPrefix) == 0 ? uri.substr(uriPrefix.size()) : "";
  std::string type = negotiate(*request);
  GenericComponentInfo* info;
  try {
    info = component_->getInfo(category.c_str(), true);
  } catch (const GenericComponentManagementException& e) {
    return error(404, e.what(), type);
  }
  struct Release {
    void operator()(GenericComponentInfo* set) const { generic_component::deleteGenericComponentInfo(set); }
  };
  std::unique_ptr<GenericComponentInfo, Release> owned(info);
  return document(std::make_unique<HTTPResponse>(), type, [&](Formatter& f) {
    if (category.empty()) {
      f.startMap("veloq-response");
    } else {
      f.startList("veloq-response");
    }
    for (auto** tuple = info->getData(); *tuple != nullptr; ++tuple) {
      f.appendProperty((*tuple)->getName(), (*tuple)->getValue());
    }
    if (category.empty()) {
      // Answered during a stop too (for the client that asks for the stop
      // again): a deep ping then fails.
      if (component_->isStopping()) f.appendProperty("stopping", "true");
      f.endMap();
    } else {
      f.endList();
    }
  });
}

// --- GET /connections ---

HTTPGenericConnectionsHandler::HTTPGenericConnectionsHandler(HTTPConnectionHandler* server,
                                                             GenericComponentManagement* component)
    : HTTPGenericConnectionsHandler(component) {
  server->registerRequestHandler("/connections", this, false);
}

HTTPResponse* HTTPGenericConnectionsHandler::handleGet(HTTPRequest* request) {
  std::unique_ptr<generic_component::GenericComponentConnectionSet> set;
  try {
    set.reset(component_->getConnections());
  } catch (const GenericComponentManagementException& e) {
    return error(500, e.what());
  }
  return document(std::make_unique<HTTPResponse>("management.xslt"), negotiate(*request), [&set](Formatter& f) {
    f.startMap("veloq-response");
    set->sort();
    set->format(f);
    f.endMap();
  });
}

// --- PUT /connections/<id>/<kind> ---

HTTPGenericDisconnectHandler::HTTPGenericDisconnectHandler(HTTPConnectionHandler* server,
                                                           logging::LoggingService* log,
                                                           GenericComponentManagement* component)
    : HTTPGenericDisconnectHandler(log, component) {
  server->registerRequestHandler("/connections/", this, true);
}

HTTPResponse* HTTPGenericDisconnectHandler::handlePut(HTTPRequest* request) {
  if (HTTPResponse* refused = refusedHost(*request, component_)) return refused;
  try {
    std::vector<std::string> pieces = splitAt(request->getURI(), '/');
    if (pieces.size() < 4) return error(500, "Could not find enough / in request URI");
    message::ComponentIDTuple id(pieces[2]);
    bool sender = pieces[3] == "sender";
    POXReader reader(request->getBody());
    const POXMap* map = requestMap(reader);
    if (map == nullptr) return error(400, kWrongRoot);
    const std::string& reason = map->getProperty("reason")->getValue();
    const char* kind = sender ? "sender" : "receiver";
    log_->logItem(logging::LoggingService::INFO, "Management request to disconnect %s with ID %lu:%lu, reason=%s",
                  kind, static_cast<unsigned long>(id.physicalId), static_cast<unsigned long>(id.logicalId),
                  reason.c_str());
    bool done = sender ? component_->disconnectSenderByComponentId(id, reason.c_str())
                       : component_->disconnectReceiverByComponentId(id, reason.c_str());
    if (!done) {
      log_->logItem(logging::LoggingService::INFO, "Failed to disconnect - No component with ID %lu:%lu connected",
                    static_cast<unsigned long>(id.physicalId), static_cast<unsigned long>(id.logicalId));
      return error(404, "No component with that ID connected");
    }
  } catch (const GenericComponentManagementException& e) {
    log_->logItem(logging::LoggingService::INFO, "DisconnectHandler - Caught GenericComponentManagementException exception - %s",
                  e.what());
    return error(500, e.what());
  } catch (const std::exception& e) {
    log_->logItem(logging::LoggingService::INFO, "DisconnectHandler - Caught exception - %s", e.what());
    return error(500, e.what());
  }
  return document(std::make_unique<HTTPResponse>(), negotiate(*request), [](Formatter& f) {
    f.startMap("veloq-response");
    f.appendProperty("success", true);
    f.endMap();
  });
}

}  // namespace com::veloq
