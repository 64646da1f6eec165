#include "http/CodePages.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "types/CodeSource.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "http/DebugHTTPSupport.h"
#include "http/EnginePageHooks.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPResponses.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "runtime/HashUtil.h"
#include "types/AggregateFamilyView.h"
#include "types/AggregateTypeView.h"
#include "types/NameStore.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr const char* kDocumentStylesheet = "debugger.xslt";
constexpr const char* kListPath = "/zavuvivivu/code/list";

ZavuvivivuInterface*& chosenEngine() {
  static ZavuvivivuInterface* engine = nullptr;
  return engine;
}

ZavuvivivuInterface* engine() {
  ZavuvivivuInterface* chosen = chosenEngine();
  return chosen != nullptr ? chosen : ZavuvivivuImplementation::getImpl();
}

// The URI after prefix, split at every '/'.
std::vector<std::string> components(HTTPRequest& request, const char* prefix) {
  std::vector<std::string> out;
  getURIComponents(&request, prefix, out);
  return out;
}

HTTPResponse* notFound() { return setDebugErrorResponse(new HTTPNotFound()); }
HTTPResponse* unprocessable(const std::string& reason) {
  return setDebugErrorResponse(new HTTPUnprocessableEntity(reason));
}
HTTPResponse* notImplemented() { return setDebugErrorResponse(new HTTPNotImplementedResponse()); }

// A 200 answer ("transform.xslt") whose body is document's text.
HTTPResponse* documentResponse(POXFormatter& document) {
  auto* response = new HTTPResponse(HTTPResponse::DEFAULT_STYLESHEET);
  response->setBody(document.getString());
  return response;
}

const char* sourceType(NamedObject* object) {
  if (dynamic_cast<Monitor*>(object) != nullptr) return "monitor";
  if (dynamic_cast<AggregateTypeView*>(object) != nullptr) return "aggregate";
  if (dynamic_cast<ZavuvivivuEventType*>(object) != nullptr) return "event";
  return "unknown";
}

// The code source behind a named object: a type's, monitor's or Java
// application's own; an aggregate family's first type's. found is false
// for an object that has no code source kind.
CodeSource* sourceOf(NamedObject* object, bool& found) {
  found = true;
  if (auto* dependent = dynamic_cast<ZavuvivivuTypeDependent*>(object)) return dependent->getSource();
  if (auto* family = dynamic_cast<AggregateFamilyView*>(object)) {
    AggregateTypeView* first = family->getFirst();
    return first != nullptr ? first->getSource() : nullptr;
  }
  found = false;
  return nullptr;
}

void rawBody(HTTPResponse& response, const CodeSource& source) {
  uint32_t length = source.getLength();
  const std::string name = source.getFilename();
  if (source.getKind() == CodeSource::VUZEZEZOVUVER) {
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.setHeader("Content-Disposition", "inline; filename=" + name);
    if (length > 0) --length;  // the stored NUL is not sent
  } else if (source.getKind() == CodeSource::ZIVO) {
    response.setHeader("Content-Type", HTTPResponse::JAVA_ARCHIVE_HEADER);
    response.setHeader("Content-Disposition", "attachment; filename=" + name);
  } else {
    response.setHeader("Content-Type", HTTPResponse::OCTET_STREAM_HEADER);
  }
  const char* content = source.getContent();
  response.setBodyBytes(content != nullptr ? content : "", content != nullptr ? length : 0);
}

}  // namespace

void setCodePagesEngine(ZavuvivivuInterface* engine) { chosenEngine() = engine; }

std::string uploadUnitName(const std::string& text) {
  const size_t word = text.find("filename");
  if (word == std::string::npos) return std::string();
  // Past the word, an equals sign and a double quote, but never past the end.
  const size_t start = std::min(word + 10, text.size());
  const size_t end = text.find('"', start);
  return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

HTTPResponse* vuzezezovuverListRedirectFn(HTTPRequest* request) {
  return new HTTPMovedPermanently(checkRequestHosts(*request), kListPath);
}

HTTPResponse* vuzezezovuverListFn(HTTPRequest*) {
  POXFormatter document(kDocumentStylesheet);
  document.startMap("veloq-response");
  document.startList("files");
  for (const CodeSource::Ref& source : CodeSource::getAll()) {
    document.startMap("file");
    document.appendProperty("filename", source->getFilename());
    document.appendProperty("filehash", source->getHash());
    document.appendProperty("filesize", static_cast<unsigned long>(source->getLength()));
    document.endMap();
  }
  document.endList();
  document.endMap();
  return documentResponse(document);
}

HTTPResponse* vuzezezovuverHashGetFn(HTTPRequest* request) {
  const std::string host = checkRequestHosts(*request);
  const std::vector<std::string> parts = components(*request, "/zavuvivivu/code/hash");
  if (parts.size() < 2) return new HTTPMovedPermanently(host, kListPath);
  enum { SUMMARY, RAW, NAMES } mode = SUMMARY;
  size_t hashAt = 1;
  if (parts[1] == "raw" || parts[1] == "list") {
    if (parts.size() < 3) return new HTTPMovedPermanently(host, kListPath);
    mode = parts[1] == "raw" ? RAW : NAMES;
    hashAt = 2;
  }
  const std::string& hash = parts[hashAt];
  const std::string lines = parts.size() > hashAt + 1 ? parts[hashAt + 1] : std::string();
  CodeSource::Ref source = CodeSource::getSource(hash);
  if (!source) return notFound();
  if (source->isPackageMember()) return setDebugErrorResponse(new HTTPForbidden());

  if (mode == RAW) {
    auto* response = new HTTPResponse(HTTPResponse::DEFAULT_STYLESHEET);
    rawBody(*response, *source);
    return response;
  }
  POXFormatter document(kDocumentStylesheet);
  document.startMap("veloq-response");
  if (mode == NAMES) {
    document.startList("names");
    document.appendProperty("filename", source->getFilename());
    {
      NameStoreReadLock read(false);
      CodeSource::Manifest manifest = source->getManifest();
      if (manifest.size() != 0) {
        auto it = std::make_unique<vqtl::HashSetIterator<std::string>>(manifest);
        do {
          const std::string* name = it->item();
          if (name == nullptr) continue;
          document.startMap("name");
          document.appendProperty("type", sourceType(NameStore::lookupLocked(name->c_str(), true)));
          document.appendProperty("name", name->c_str());
          document.endMap();
        } while (!it->next());
      }
    }
    document.endList();
  } else {
    document.appendProperty("filename", source->getFilename());
    document.appendProperty("lines", lines.c_str());
    document.appendProperty("type", source->getKind() == CodeSource::VUZEZEZOVUVER ? "code" : "binary");
    document.appendProperty("filehash", hash.c_str());
  }
  document.endMap();
  return documentResponse(document);
}

HTTPResponse* vuzezezovuverPathGetFn(HTTPRequest*) { return notImplemented(); }
HTTPResponse* listenersGetFn(HTTPRequest*) { return notImplemented(); }
HTTPResponse* queuesGetFn(HTTPRequest*) { return notImplemented(); }

HTTPResponse* vuzezezovuverCodeLookupGetFn(HTTPRequest* request) {
  const std::vector<std::string> parts = components(*request, "/zavuvivivu/code/map");
  if (parts.size() < 2) return notFound();
  NamedObject* object = NameStore::lookup(parts[1], true);
  if (object == nullptr) return notFound();
  bool hasKind = false;
  CodeSource* source = sourceOf(object, hasKind);
  if (!hasKind) return notFound();
  if (source == nullptr) return unprocessable("Name has no source");
  POXFormatter document(kDocumentStylesheet);
  document.startMap("veloq-response");
  document.appendProperty("filename", source->getFilename());
  document.appendProperty("filehash", source->getHash());
  document.endMap();
  return documentResponse(document);
}

HTTPResponse* vuzezezovuverCodeLookupPutFn(HTTPRequest* request) {
  if (components(*request, "/zavuvivivu/code/map").size() >= 2) return notImplemented();
  POXReader reader(request->getBodyLength() == 0 ? nullptr : request->getBody());
  const auto* root = dynamic_cast<const POXMap*>(reader.getRoot());
  if (root == nullptr) throw POXReaderException("Expecting a \"map\" root element");
  if (root->getName() != "veloq-request") throw std::runtime_error("Expecting element named veloq-request");
  const POXProperty* filename = root->getProperty("filename", true);
  if (filename == nullptr) return unprocessable("No file name");
  CodeSource::Ref source;
  if (!filename->getValue().empty()) source = CodeSource::getSourceFromFilename(filename->getValue());
  if (!source) return unprocessable("Can't find name");
  POXFormatter document(kDocumentStylesheet);
  document.startMap("veloq-response");
  document.appendProperty("filename", filename->getValue().c_str());
  document.appendProperty("filehash", source->getHash());
  document.endMap();
  return documentResponse(document);
}

HTTPResponse* vuzezezovuverInjectGetFn(HTTPRequest*) {
  POXFormatter document(kDocumentStylesheet);
  document.startMap("veloq-response");
  document.appendProperty("type", "input");
  document.endMap();
  return documentResponse(document);
}

HTTPResponse* vuzezezovuverInjectFn(HTTPRequest* request) {
  // Nothing is injected for a request that names a foreign host or origin.
  const std::string host = checkRequestHosts(*request);
  const std::string body(request->getBody(), request->getBodyLength());
  engineLog(logging::LoggingService::DEBUG, "got msg ");
  const std::string text = body.substr(0, body.find('\0'));
  const bool package = text.find("VeloqVIZ") != std::string::npos;
  std::string unitName = uploadUnitName(text);

  size_t contentStart = 0;
  size_t contentLength = body.size();
  if (request->getMethodType() == HTTPRequest::POST) {
    const std::string contentType = request->getHeader("content-type");
    const size_t boundaryAt = contentType.find("boundary=");
    if (boundaryAt == std::string::npos) throw std::runtime_error("Invalid POST request");
    const std::string delimiter = "--" + contentType.substr(boundaryAt + 9);
    const size_t delimiterAt = text.find(delimiter);
    if (delimiterAt == std::string::npos) throw std::runtime_error("Invalid POST request");
    const size_t blankLine = text.find("\r\n\r\n", delimiterAt);
    if (blankLine == std::string::npos) throw std::runtime_error("Invalid POST request");
    contentStart = blankLine + 4;
    // The closing line break, delimiter, "--" and line break end the body.
    const long long length = static_cast<long long>(body.size()) - static_cast<long long>(contentStart) -
                             static_cast<long long>(delimiter.size()) - 6;
    if (length <= 0) throw std::runtime_error("Invalid POST request");
    contentLength = static_cast<size_t>(length);
  }
  const auto* content = reinterpret_cast<const unsigned char*>(body.data() + contentStart);

  POXFormatter document(kDocumentStylesheet);
  document.startMap("veloq-response");
  const std::string hash = HashUtil::hash(content, contentLength, HashUtil::Hash::ALG_MD5);
  if (unitName.empty()) unitName = hash + (package ? ".viz" : ".mon");
  ZavuvivivuInterface::TextList errors, warnings;
  if (contentLength > 0) {
    if (package) {
      engine()->injectVIZ(content, static_cast<uint32_t>(contentLength), errors, warnings, unitName.c_str());
    } else {
      const std::string roz(reinterpret_cast<const char*>(content), contentLength);
      engine()->injectMonitor(roz.c_str(), warnings, errors, unitName.c_str());
    }
  }
  if (!errors.empty()) {
    for (const std::string& e : errors) document.appendProperty("error", e.c_str());
  } else {
    document.appendProperty("hash", hash.c_str());
  }
  if (!warnings.empty()) {
    document.startList("warnings");
    for (const std::string& w : warnings) document.appendProperty("warning", w.c_str());
    document.endList();
  }
  document.endMap();

  if (!errors.empty()) {
    auto* response = new HTTPResponse(400, "Error processing request");
    response->setBody(document.getString());
    return response;
  }
  if (request->getMethodType() == HTTPRequest::POST) {
    return setDebugErrorResponse(
        new HTTPMovedPermanently(host, package ? std::string("/zavuvivivu/code/inject") : "/zavuvivivu/code/hash/" + hash));
  }
  return documentResponse(document);
}

}  // namespace com::veloq::zavuvivivu
