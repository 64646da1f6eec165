// Serving embedded files and single files.
#include "http/HTTPStaticHandlers.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "http/HTTPResponses.h"
#include "net/HTTPConnectionHandler.h"

namespace com::veloq {

// The map copies the names but only points at the entries of files, so that array must outlive the
// handler.
HTTPDirectoryStaticHandler::HTTPDirectoryStaticHandler(HTTPConnectionHandler* connectionHandler, const char* prefix,
                                                       const HTTPFileObject* files, int count)
    : prefix_(prefix) {
  for (int i = 0; i < count; ++i) files_.emplace(files[i].name, &files[i]);
  // Registered last, so the table is filled before the server can look anything up in it.
  connectionHandler->registerRequestHandler(prefix_.c_str(), this, true);
}

HTTPResponse* HTTPDirectoryStaticHandler::handleRequest(HTTPRequest* request) {
  // Overriding handleRequest bypasses the per-method operations, so HEAD and OPTIONS also end here
  // with 405.
  if (request->getMethodType() != HTTPRequest::GET) return new HTTPMethodNotAllowedResponse(allowedMethods());
  const std::string& uri = request->getURI();
  // With prefix "/static/", the URI "/static/app.js" gives "app.js". The prefix itself is not
  // compared again, and a URI no longer than it gives an empty name, normally a 404.
  std::string name = uri.size() > prefix_.size() ? uri.substr(prefix_.size()) : std::string();
  auto found = files_.find(name);
  if (found == files_.end()) return new HTTPExceptionResponse(404, "File not found", HTTPResponse::TEXT_XML_HEADER);
  const HTTPFileObject* file = found->second;
  // Held by unique_ptr so that an exception from a setter frees the response; release hands it to
  // the caller.
  auto response = std::make_unique<HTTPResponse>();
  response->setBodyBytes(reinterpret_cast<const char*>(file->content), file->length);
  response->setHeader("Content-Type", file->mimeType);
  response->setHeader("Cache-Control", "max-age=86400");
  // The size test keeps size() - 2 from wrapping around for names shorter than two characters.
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "gz") == 0) response->setHeader("Content-Encoding", "gzip");
  return response.release();
}

HTTPSingleStaticHandler::HTTPSingleStaticHandler(HTTPConnectionHandler* connectionHandler, const char* uri,
                                                 const char* contentType, const char* path)
    : contentType_(contentType), path_(path) {
  connectionHandler->registerRequestHandler(uri, this, false);
}

HTTPResponse* HTTPSingleStaticHandler::handleRequest(HTTPRequest*) {
  auto response = std::make_unique<HTTPResponse>();
  std::ifstream file(path_, std::ios::binary);
  if (file) {
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    response->setBodyBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  } else {
    response->setBody("Unknown");
  }
  // Applies to both branches, so the text "Unknown" also goes out as contentType_.
  response->setHeader("Content-Type", contentType_);
  return response.release();
}

}  // namespace com::veloq
