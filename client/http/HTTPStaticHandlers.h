// The request handlers that serve files: HTTPDirectoryStaticHandler serves a
// table of embedded files (StaticData.h) under a URI prefix, and
// HTTPSingleStaticHandler serves one file of the file system at one URI.
//
// Embedded files answer with their MIME type, may be cached by browsers for a
// day, and carry "Content-Encoding: gzip" when their name ends in "gz". The
// name is the URI after the prefix, undecoded, query included.
//
// Thread safety: both are read-only after construction and serve several
// connections at once.
#ifndef VQCLIENT_HTTP_HTTPSTATICHANDLERS_H
#define VQCLIENT_HTTP_HTTPSTATICHANDLERS_H

#include <map>
#include <string>

#include "http/HTTPRequestHandler.h"
#include "http/StaticData.h"

namespace com::veloq {

class HTTPConnectionHandler;

class HTTPDirectoryStaticHandler : public HTTPRequestHandler {
 public:
  // Serves count members of files (a repeated name keeps its first entry)
  // and registers itself as the prefix handler of prefix.
  HTTPDirectoryStaticHandler(HTTPConnectionHandler* connectionHandler, const char* prefix,
                             const HTTPFileObject* files, int count);

  // GET only: 200 with the member, 404 "File not found" when there is none.
  HTTPResponse* handleRequest(HTTPRequest* request) override;

 private:
  std::string prefix_;
  std::map<std::string, const HTTPFileObject*> files_;
};

class HTTPSingleStaticHandler : public HTTPRequestHandler {
 public:
  // Serves the file at path, read anew for every request, as contentType;
  // registers itself as the exact handler of uri.
  HTTPSingleStaticHandler(HTTPConnectionHandler* connectionHandler, const char* uri, const char* contentType,
                          const char* path);

  // Every method: the file's bytes, or the text "Unknown" when it cannot be
  // opened.
  HTTPResponse* handleRequest(HTTPRequest* request) override;

 private:
  std::string contentType_;
  std::string path_;
};

}  // namespace com::veloq

#endif
