/*
 * Serves the management pages by asking the engine for data or an action first and writing the
 * answer document afterwards. Each handler's constructor registers the object with the server
 * under its path, and requests then arrive at its handleGet, handlePut or handleRequest. Pages
 * that offer several renderings negotiate a media type; status, info and logging do so through
 * Answer, which ties a response to the writer of its body. Responses are raw pointers that pass to
 * the caller, held in a unique_ptr while they are being filled so that an exception frees them.
 */
#include "http/ZavuvivivuHTTPHandlers.h"

#include <libxml/xmlwriter.h>

#include <memory>
#include <tuple>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuInterface.h"
#include "execution/Context.h"
#include "execution/NamedContextInfo.h"
#include "http/Formatter.h"
#include "http/HTTPPrometheusHandler.h"
#include "http/HTTPResponses.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "http/EnginePageHooks.h"
#include "execution/Profiler.h"
#include "logging/LoggingService.h"
#include "management/GenericHTTPHandlers.h"
#include "net/HTTPConnectionHandler.h"
#include "types/NameStoreInfo.h"

namespace com::veloq::zavuvivivu {

namespace {

using U = unsigned long;

// Built once, on the first call, and then shared by all requests. The order counts: on equal
// quality the earlier entry wins, so JSON is preferred to the XML types and those to HTML.
const std::vector<std::string>& documentCandidates() {
  static const std::vector<std::string> candidates = {HTTPResponse::JSON_HEADER, HTTPResponse::XML_HEADER,
                                                      HTTPResponse::TEXT_XML_HEADER, HTTPResponse::HTML_HEADER};
  return candidates;
}

// A 200 answer (stylesheet "transform.xslt") and the writer of its
// document for the request's negotiated rendering.
struct Answer {
  explicit Answer(const HTTPRequest& request)
      : response(new HTTPResponse(HTTPResponse::DEFAULT_STYLESHEET)),
        writer(response->formatter(negotiateContentType(request, documentCandidates()))) {}
  // The document written becomes the body; the caller owns the response.
  HTTPResponse* finish() {
    // The text is fetched before release() gives the response away. Call this once per Answer:
    // afterwards response is null and a second call would dereference it.
    response->setBody(writer->getString());
    return response.release();
  }
  // Must be declared before writer: members are initialised in declaration order, and writer's
  // initialiser calls response->formatter.
  std::unique_ptr<HTTPResponse> response;
  // Obtained from response and not deleted here; use it only while the response is alive.
  Formatter* writer;
};

// The profiler request a profile page action sends to "/request".
std::string profilerPayload(const char* argument) {
  // The argument is placed in the markup as it stands, so it must hold no characters special to
  // XML. The callers pass the fixed words "on", "off" and "reset".
  return std::string("<map name='veloq-request'><list name='request'><prop name='type'>cpuProfile</prop>"
                     "<prop name='arg'>") +
         argument + "</prop></list></map>";
}

// Describes one button of the page as data: the request to send (method, path, payload) next to
// its label. The payload is itself an XML text, carried as a property's value.
void appendAction(POXFormatter& writer, const char* description, const char* verb, const char* argument) {
  writer.startMap("action");
  writer.appendProperty("description", description);
  writer.appendProperty("verb", verb);
  writer.appendProperty("method", "put");
  writer.appendProperty("path", "/request");
  writer.appendProperty("payload", profilerPayload(argument).c_str());
  writer.endMap();
}

// One text property per channel: named "name" where list items keep their
// names (POX), unnamed otherwise, so that JSON shows a plain array.
void appendChannels(Formatter& writer, const std::set<std::string>& channels) {
  const char* name = writer.supportsPropertyKeyInList() ? "name" : "";
  writer.startList("channels");
  // A std::set iterates in sorted order without duplicates, so the same channels are listed the
  // same way each time.
  for (const std::string& channel : channels) writer.appendProperty(name, channel.c_str());
  writer.endList();
}

// Writes one list with a map per entry. count may be null, and then countName is not used and the
// figure is left out. Callers name Info explicitly because it cannot be deduced from a lambda or
// nullptr passed for the function pointer; once Info is known, a lambda without captures converts
// to it.
template <typename Info>
void appendNamed(Formatter& writer, const char* list, const char* item, const vqtl::Vector<Info>& entries,
                 const char* countName, U (*count)(const Info&)) {
  writer.startList(list);
  for (unsigned long i = 0; i < entries.count(); ++i) {
    writer.startMap(item);
    writer.appendProperty("nameSpace", entries[i].packageName);
    writer.appendProperty("name", entries[i].name);
    if (count != nullptr) writer.appendProperty(countName, count(entries[i]));
    writer.endMap();
  }
  writer.endList();
}

// The name of a log level in the logging service's table.
std::string levelName(int level) {
  // The range is tested before the table is indexed, and a null entry counts as missing. In both
  // cases the number itself is returned as decimal text, so an unknown level still shows up.
  if (level >= 0 && level < static_cast<int>(std::size(logging::LoggingService_priorityNames)) &&
      logging::LoggingService_priorityNames[level] != nullptr) {
    return logging::LoggingService_priorityNames[level];
  }
  return std::to_string(level);
}

// The libxml2 writer of the types page's XML rendering over its buffer;
// frees both however the document ends.
class TypesXMLWriter {
 public:
  TypesXMLWriter() {
    buffer_ = xmlBufferCreate();
    if (buffer_ == nullptr) throw POXFormatterException("Error creating XML buffer");
    writer_ = xmlNewTextWriterMemory(buffer_, 0);
    if (writer_ == nullptr) {
      // A constructor that throws gets no destructor call, so the buffer made above has to be
      // freed here.
      xmlBufferFree(buffer_);
      throw POXFormatterException("Error creating XML writer");
    }
  }
  ~TypesXMLWriter() {
    // The writer goes first, because freeing it can still flush pending output into the buffer.
    xmlFreeTextWriter(writer_);
    xmlBufferFree(buffer_);
  }
  // A copy would free the same writer and buffer a second time.
  TypesXMLWriter(const TypesXMLWriter&) = delete;
  TypesXMLWriter& operator=(const TypesXMLWriter&) = delete;

  // libxml2's writer calls return a negative number on failure and otherwise a count of bytes,
  // which may be 0; hence the test for below zero rather than for non-zero.
  static void check(int result, const char* failure) {
    if (result < 0) throw POXFormatterException(failure);
  }
  xmlTextWriterPtr writer() { return writer_; }
  std::string text() {
    // The writer holds output back in a buffer of its own; without the flush the end of the
    // document could be missing from buffer_.
    check(xmlTextWriterFlush(writer_), "XML writer error in endMap");
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)), xmlBufferLength(buffer_));
  }

 private:
  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
};

// libxml2 takes unsigned characters in UTF-8. The cast changes only the pointer's type, so the
// text must already be UTF-8.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

}  // namespace

std::string negotiateContentType(const HTTPRequest& request, const std::vector<std::string>& candidates) {
  // This value survives when no candidate is acceptable, so callers must be ready for a result
  // that is not among their candidates.
  std::string best = "default";
  double quality = 0;
  HTTPRequest::Accepts(request).checkCandidates(candidates, best, quality);
  return best;
}

// --- status ---

HTTPZavuvivivuStatusHandler::HTTPZavuvivivuStatusHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine)
    : engine_(engine) {
  server->registerRequestHandler("/zavuvivivu/status", this, false);
}

HTTPResponse* HTTPZavuvivivuStatusHandler::handleGet(HTTPRequest* request) {
  // The snapshot is taken before the document is begun, so a failure in the engine leaves no
  // half-written answer behind.
  const ZavuvivivuStatus status = engine_->getStatus();
  Answer answer(*request);
  answer.writer->startMap("veloq-response");
  ZavuvivivuStatusWalker(*answer.writer, status);
  answer.writer->endMap();
  return answer.finish();
}

// --- types ---

HTTPZavuvivivuTypesHandler::HTTPZavuvivivuTypesHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine)
    : engine_(engine) {
  // The flag is true here, unlike for the other pages in this section of paths, since handleGet
  // also expects a "/" and a type name after the registered path.
  server->registerRequestHandler("/zavuvivivu/types", this, true);
}

std::string HTTPZavuvivivuTypesHandler::xmlDocument(const std::string& content) {
  TypesXMLWriter xml;
  xmlTextWriterPtr w = xml.writer();
  TypesXMLWriter::check(xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr), "Error at xmlTextWriterStartDocument");
  // The instruction has to follow the declaration and precede the root element for a browser to
  // apply the stylesheet.
  TypesXMLWriter::check(
      xmlTextWriterWritePI(w, X("xml-stylesheet"), X("type=\"text/xsl\" href=\"/resources/management.xslt\"")),
      "Error at xmlTextWriterWritePI");
  TypesXMLWriter::check(xmlTextWriterWriteString(w, X("\r\n")), "XML writer error in appendString");
  TypesXMLWriter::check(xmlTextWriterStartElement(w, X("types")), "XML writer error in startMap");
  TypesXMLWriter::check(xmlTextWriterWriteAttribute(w, X("name"), X("veloq-response")), "XML writer error in startMap");
  // Raw, because content is already markup: xmlTextWriterWriteString would turn each "<" into
  // "&lt;". Content must therefore be well formed by itself, as nothing here checks it.
  TypesXMLWriter::check(xmlTextWriterWriteRaw(w, X(content.c_str())), "XML writer error in appendString");
  TypesXMLWriter::check(xmlTextWriterEndElement(w), "XML writer error in endMap");
  return xml.text();
}

HTTPResponse* HTTPZavuvivivuTypesHandler::handleGet(HTTPRequest* request) {
  // The plain type-definition format comes first and so wins a tie. It is also what a request gets
  // when its Accept header matches nothing, through the last branch below.
  static const std::vector<std::string> candidates = {HTTPResponse::EPL_HEADER, HTTPResponse::JSON_HEADER,
                                                      HTTPResponse::XML_HEADER, HTTPResponse::TEXT_XML_HEADER,
                                                      HTTPResponse::HTML_HEADER};
  const std::string choice = negotiateContentType(*request, candidates);
  // "/zavuvivivu/types/" is 18 characters: what follows names one type.
  const std::string& uri = request->getURI();
  // "/zavuvivivu/types" (17 characters) and "/zavuvivivu/types/" (18) give an empty name, meaning
  // all types; "/zavuvivivu/types/a" (19) gives "a".
  const std::string typeName = uri.size() >= 19 ? uri.substr(18) : std::string();
  const bool xml = choice == HTTPResponse::XML_HEADER || choice == HTTPResponse::TEXT_XML_HEADER;
  const bool json = choice == HTTPResponse::JSON_HEADER;

  auto response = std::make_unique<HTTPResponse>(HTTPResponse::DEFAULT_STYLESHEET);
  std::vector<std::string> arguments;
  // The rendering option goes before the name: JSON for type "a" sends {"-json", "a"}. The HTML
  // and plain renderings send no option, since both start from the engine's default text.
  if (xml) arguments.emplace_back("-xml");
  if (json) arguments.emplace_back("-json");
  if (!typeName.empty()) arguments.push_back(typeName);
  const std::string types = engine_->doRequest("getTypes", arguments, request->getRemoteHost());

  if (xml) {
    // Both XML media types are answered with this one, even when the request asked for text/xml.
    response->setHeader("Content-Type", HTTPResponse::XML_HEADER);
    const std::string body = xmlDocument(types);
    response->setBodyBytes(body.data(), static_cast<uint32_t>(body.size()));
  } else if (json) {
    response->setHeader("Content-Type", HTTPResponse::JSON_HEADER);
    response->setBodyBytes(types.data(), static_cast<uint32_t>(types.size()));
  } else if (choice == HTTPResponse::HTML_HEADER) {
    // For a browser the listing becomes one property of a management document, and the stylesheet
    // named here turns that into the page.
    POXFormatter page("management.xslt");
    page.startMap("veloq-response");
    page.appendProperty("epltypes", types.c_str());
    page.endMap();
    response->setBody(page.getString());
  } else {
    response->setHeader("Content-Type", HTTPResponse::EPL_HEADER);
    response->setBodyBytes(types.data(), static_cast<uint32_t>(types.size()));
  }
  return response.release();
}

// --- root ---

HTTPZavuvivivuHandler::HTTPZavuvivivuHandler(HTTPConnectionHandler* server) {
  server->registerRequestHandler("/zavuvivivu", this, false);
  server->registerRequestHandler("/zavuvivivu/", this, false);
}

// Overrides handleRequest rather than handleGet, so that the redirect applies whatever the method
// is.
HTTPResponse* HTTPZavuvivivuHandler::handleRequest(HTTPRequest* request) {
  const std::string host = request->getHeader("host");
  // Must come before the redirect, which repeats the client's own host text as its target. A
  // refusal is thrown out of this method and no redirect is built.
  EnginePageHooks::validateHost(host);
  return new HTTPMovedPermanently(host, "/info");
}

// --- CPU profile ---

HTTPZavuvivivuProfileHandler::HTTPZavuvivivuProfileHandler(HTTPConnectionHandler* server) {
  server->registerRequestHandler("/zavuvivivu/profile", this, false);
}

// The request is not looked at: this page is written as POX whatever the Accept header says.
HTTPResponse* HTTPZavuvivivuProfileHandler::handleGet(HTTPRequest*) {
  auto response = std::make_unique<HTTPResponse>(HTTPResponse::DEFAULT_STYLESHEET);
  POXFormatter page("management.xslt");
  page.startMap("veloq-response");
  page.appendProperty("title", "CPU Profile");
  page.startList("Profiler control");
  // Only actions that fit the present state are offered: disable and reset while profiling runs,
  // enable otherwise. The state is read anew for each request.
  if (Profiler::isEnabled()) {
    appendAction(page, "Disable CPU profile", "disable", "off");
    appendAction(page, "Reset CPU profile", "reset", "reset");
  } else {
    appendAction(page, "Enable CPU profile", "enable", "on");
  }
  page.endList();
  page.appendProperty("profilingdata", "");
  page.appendProperty("memorydata", "");
  page.endMap();
  response->setBody(page.getString());
  return response.release();
}

// --- engine information ---

HTTPZavuvivivuInfoHandler::HTTPZavuvivivuInfoHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine)
    : engine_(engine) {
  server->registerRequestHandler("/zavuvivivu/info", this, false);
}

HTTPResponse* HTTPZavuvivivuInfoHandler::handleGet(HTTPRequest* request) {
  NameStoreInfo names;
  std::vector<NamedContextInfo> contexts;
  std::vector<ReceiverInfo> receivers;
  std::vector<ReceiverInfo> pluginReceivers;
  engine_->getInfo(names, contexts, receivers, pluginReceivers);
  // The listing's texts are the caller's to free, whatever happens next.
  struct Cleanup {
    ZavuvivivuInterface* engine;
    NameStoreInfo& names;
    std::vector<NamedContextInfo>& contexts;
    // The guard is created after getInfo has filled the lists and declared after them. Locals are
    // destroyed in reverse order, so this runs while names and contexts still exist, on a normal
    // return as well as on an exception from the writing below.
    ~Cleanup() { engine->cleanupInfo(names, contexts); }
  } cleanup{engine_, names, contexts};

  Answer answer(*request);
  Formatter& w = *answer.writer;
  // Everything from here on reads texts that the guard above will free, so the document must be
  // finished before this method returns.
  w.startMap("veloq-response");
  appendNamed<NamedEventTypeInfo>(w, "eventTypes", "eventType", names.eventTypes, "eventTemplates",
                                  [](const NamedEventTypeInfo& i) { return U(i.listenerCount); });
  appendNamed<NamedTimerInfo>(w, "timers", "timer", names.timers, "timers",
                              [](const NamedTimerInfo& i) { return U(i.count); });
  // Written without items, so that a reader of the document finds the list present but empty.
  w.startList("containerTypes");
  w.endList();
  appendNamed<NamedMonitorInfo>(w, "monitors", "monitor", names.monitors, "subMonitors",
                                [](const NamedMonitorInfo& i) { return U(i.liveInstances); });
  appendNamed<NamedJavaApplicationInfo>(w, "javaApplications", "javaApplication", names.javaApplications,
                                        "listeners", [](const NamedJavaApplicationInfo& a) { return U(a.listenerCount); });
  // Aggregates have no figure to show, hence the null name and null function.
  appendNamed<NamedAggregateInfo>(w, "aggregates", "aggregate", names.aggregates, nullptr, nullptr);
  w.startList("contexts");
  for (const NamedContextInfo& context : contexts) {
    w.startMap("context");
    w.appendProperty("name", context.name.c_str());
    w.appendProperty("subMonitors", U(context.monitorInstanceCount));
    w.appendProperty("queueSize", U(context.queueSize));
    appendChannels(w, context.channels);
    w.endMap();
  }
  w.endList();
  w.startList("receivers");
  for (const ReceiverInfo& receiver : receivers) {
    w.startMap("receiver");
    w.appendProperty("name", receiver.name.c_str());
    w.appendProperty("address", receiver.address.c_str());
    w.appendProperty("queueSize", U(receiver.queueSize));
    appendChannels(w, receiver.channels);
    w.endMap();
  }
  w.endList();
  w.startList("pluginReceivers");
  // The same record type as for receivers, but the address is left out of these entries.
  for (const ReceiverInfo& receiver : pluginReceivers) {
    w.startMap("pluginReceiver");
    w.appendProperty("name", receiver.name.c_str());
    w.appendProperty("queueSize", U(receiver.queueSize));
    appendChannels(w, receiver.channels);
    w.endMap();
  }
  w.endList();
  w.endMap();
  return answer.finish();
}

// --- kill ---

HTTPZavuvivivuKillHandler::HTTPZavuvivivuKillHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine)
    : engine_(engine) {
  server->registerRequestHandler("/zavuvivivu/killMonitor", this, false);
}

// The checks run from cheapest to the one with an effect: host, body, root name, then the engine.
// Each failure returns its own 400 answer, so killName is not reached with a request that failed
// an earlier step.
HTTPResponse* HTTPZavuvivivuKillHandler::handlePut(HTTPRequest* request) {
  try {
    checkRequestHosts(*request);
  } catch (const std::runtime_error& e) {
    // Answers with the refusal's own text, without the "Malformed XML" prefix used for body
    // errors.
    return new HTTPExceptionResponse(400, e.what(), HTTPResponse::TEXT_XML_HEADER);
  }
  // Declared outside the try block so that the name outlives the reader, which is destroyed at the
  // block's end.
  std::string name;
  try {
    // An empty body is handed over as null, not as a pointer to no characters.
    POXReader reader(request->getBodyLength() == 0 ? nullptr : request->getBody());
    // The cast gives null for a missing root as well as for a root of another kind, so the one
    // test covers both.
    const auto* root = dynamic_cast<const POXMap*>(reader.getRoot());
    if (root == nullptr) throw POXReaderException("Expecting a \"map\" root element");
    if (root->getName() != "veloq-request") {
      return new HTTPExceptionResponse(400, "Malformed XML. Expecting element named veloq-request",
                                       HTTPResponse::TEXT_XML_HEADER);
    }
    name = root->getProperty("name")->getValue();
  } catch (const POXReaderException& e) {
    return new HTTPExceptionResponse(400, std::string("Malformed XML: ") + e.what(), HTTPResponse::TEXT_XML_HEADER);
  }
  const std::string refusal = engine_->killName(name.c_str());
  // The engine reports by text: empty means the kill was accepted, anything else is the reason,
  // passed on unchanged.
  if (!refusal.empty()) return new HTTPExceptionResponse(400, refusal, HTTPResponse::TEXT_XML_HEADER);
  auto response = std::make_unique<HTTPResponse>(HTTPResponse::DEFAULT_STYLESHEET);
  POXFormatter document(HTTPResponse::DEFAULT_STYLESHEET);
  // Success carries no details; an empty response map is the whole document, in POX regardless of
  // the Accept header.
  document.startMap("veloq-response");
  document.endMap();
  response->setBody(document.getString());
  return response.release();
}

// --- application logs ---

HTTPApplicationLoggingHandler::HTTPApplicationLoggingHandler(HTTPConnectionHandler* server,
                                                             ZavuvivivuInterface* engine)
    : engine_(engine) {
  server->registerRequestHandler("/zavuvivivu/appLogging", this, false);
  // Both spellings lead to the same handler object.
  server->registerRequestHandler("/zavuvivivu/applogging", this, false);
}

HTTPResponse* HTTPApplicationLoggingHandler::handleGet(HTTPRequest* request) {
  std::vector<std::tuple<std::string, std::string, int>> settings;
  engine_->getApplicationLogSettings(settings);
  // The default package has an empty name, which would leave its property unlabelled.
  auto packageName = [](const std::string& package) { return package.empty() ? std::string("[default]") : package; };
  Answer answer(*request);
  Formatter& w = *answer.writer;
  w.startMap("veloq-response");
  w.startMap("Application Log Files");
  // The settings are walked twice, once per map, because a row may have a file, a level, both or
  // neither. The row ("", "a.log", -1) adds "[default]" with "a.log" here and nothing to the
  // levels.
  for (const auto& [package, file, level] : settings) {
    if (!file.empty()) w.appendProperty(packageName(package).c_str(), file.c_str());
  }
  w.endMap();
  w.startMap("Application Log Levels");
  for (const auto& [package, file, level] : settings) {
    // -1 marks a package with no level of its own; without this test levelName would print it as
    // "-1".
    if (level != -1) w.appendProperty(packageName(package).c_str(), levelName(level).c_str());
  }
  w.endMap();
  w.endMap();
  return answer.finish();
}

// --- registration ---

void initZavuvivivuHTTPHandlers(ZavuvivivuInterface* engine, logging::LoggingService*) {
  HTTPConnectionHandler* server = HTTPConnectionHandler::getSingleton();
  // Made once, for the life of the process; the server keeps the pointers.
  new HTTPZavuvivivuProfileHandler(server);
  // The result of new is not kept because the constructor itself hands the object to the server.
  // The handlers store the engine pointer, so the engine must stay alive as long as requests are
  // served.
  new HTTPZavuvivivuStatusHandler(server, engine);
  new HTTPZavuvivivuTypesHandler(server, engine);
  new HTTPZavuvivivuInfoHandler(server, engine);
  new HTTPZavuvivivuHandler(server);
  new HTTPZavuvivivuKillHandler(server, engine);
  new HTTPPingHandler(server, "/zavuvivivu/ping");
  new HTTPApplicationLoggingHandler(server, engine);
  new HTTPPrometheusHandler(server, engine);
}

}  // namespace com::veloq::zavuvivivu
