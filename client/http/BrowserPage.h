// BrowserPage: the management pages as a browser of today wants them. Every
// management answer is a POX document whose "xml-stylesheet" instruction
// names a stylesheet of the embedded resources, and browsers used to turn it
// into a page themselves; browsers are dropping XSLT, so for a client whose
// Accept header prefers text/html to the XML types the server applies that
// same stylesheet and answers the page it gives (text/html). Clients that
// ask for XML (the pages' own scripts, which fetch the data documents,
// tools, other components) get the document and its instruction as before.
//
// libxslt stays inside BrowserPage.cpp.
//
// Thread safety: any thread; the functions keep no state between calls.
#ifndef VQCLIENT_HTTP_BROWSERPAGE_H
#define VQCLIENT_HTTP_BROWSERPAGE_H

#include <string>

namespace com::veloq {

class HTTPRequest;
class HTTPResponse;

class BrowserPage {
 public:
  // True when request's Accept lists text/html with a quality above zero and
  // above those of text/xml and application/xml (as listed; wildcards count
  // for neither side, so "*/*" keeps the document).
  static bool prefersHTML(const HTTPRequest& request);

  // The name below /resources/ of the stylesheet that document's
  // "xml-stylesheet" instruction points at; "" when it has none.
  static std::string stylesheetOf(const std::string& document);

  // document transformed by the embedded stylesheet named stylesheet, as the
  // text of the page; "" when there is no such stylesheet or either cannot
  // be read or applied. The stylesheet may read no file and open no
  // connection.
  static std::string render(const std::string& document, const std::string& stylesheet);

  // When request prefers text/html and response holds an XML document that
  // names a stylesheet, replaces its body by the rendered page and its
  // Content-Type by "text/html; charset=utf-8" (with "Vary: Accept"); leaves
  // every other response, and one whose rendering fails, as it was.
  static void answer(const HTTPRequest& request, HTTPResponse& response);
};

}  // namespace com::veloq

#endif
