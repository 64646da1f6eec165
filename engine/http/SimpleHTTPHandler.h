// SimpleHTTPHandler: the request handler of one row of the debugger's route
// table. It logs each request on the debugger's logger, calls the row's
// page for the method (GET, PUT, DELETE or POST) and turns what a page
// throws into an error answer carrying the debug error document:
//   - no page for the method, or another method: 405 "Method Not Allowed",
//     with Allow naming the methods the row has pages for;
//   - ZavuvivivuException: 403 "Cannot execute request: " + its text;
//   - any other std::runtime_error: 400 "Malformed XML: " + its text.
// Before a PUT, POST or DELETE page runs, the request's Host and Origin
// must name this engine (EnginePageHooks.h), so a page of another site that a
// local browser shows cannot change the engine; a refused host answers 400
// and the page is not called.
//
// Thread safety: immutable after construction; called on several
// connection threads at once.
#ifndef VQENGINE_HTTP_SIMPLEHTTPHANDLER_H
#define VQENGINE_HTTP_SIMPLEHTTPHANDLER_H

#include "http/DebugHTTPSupport.h"
#include "http/HTTPRequestHandler.h"

namespace com::veloq::zavuvivivu {

class SimpleHTTPHandler : public com::veloq::HTTPRequestHandler {
 public:
  // The row's pages; null where the method is not offered.
  SimpleHTTPHandler(PageFunction get, PageFunction put, PageFunction del, PageFunction post)
      : get_(get), put_(put), delete_(del), post_(post) {}
  ~SimpleHTTPHandler() override = default;

  HTTPResponse* handleRequest(HTTPRequest* request) override;
  // The methods of the row's pages, in the order GET, PUT, DELETE, POST.
  std::string allowedMethods() const override;
  // Calls fn (null: 405) and maps its failures as above.
  HTTPResponse* genericHandler(PageFunction fn, HTTPRequest* request);

 private:
  HTTPResponse* methodNotAllowed() const;

  const PageFunction get_;
  const PageFunction put_;
  const PageFunction delete_;
  const PageFunction post_;
};

}  // namespace com::veloq::zavuvivivu

#endif
