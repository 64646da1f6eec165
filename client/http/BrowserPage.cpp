#include "http/BrowserPage.h"

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <memory>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/StaticData.h"

namespace com::veloq {

namespace {

constexpr const char* kResources = "/resources/";
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void ignoreError(void*, const char*, ...) {}

// The stylesheets are the embedded ones, but the documents carry what
// clients and applications sent; nothing they hold may make the transform
// touch files or the network.
xsltSecurityPrefsPtr lockedDown() {
  static xsltSecurityPrefsPtr prefs = [] {
    xmlInitParser();
    xsltInit();
    // Errors of a failed transform leave the document unchanged; they are
    // not the process's console output.
    xsltSetGenericErrorFunc(nullptr, &ignoreError);
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(p, option, xsltSecurityForbid);
    return p;
  }();
  return prefs;
}

struct FreeDoc {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct FreeStylesheet {
  void operator()(xsltStylesheet* style) const { xsltFreeStylesheet(style); }
};
struct FreeContext {
  void operator()(xsltTransformContext* context) const { xsltFreeTransformContext(context); }
};

bool isXML(const std::string& contentType) {
  return contentType.rfind(HTTPResponse::TEXT_XML_HEADER, 0) == 0 ||
         contentType.rfind(HTTPResponse::XML_HEADER, 0) == 0;
}

}  // namespace

bool BrowserPage::prefersHTML(const HTTPRequest& request) {
  const HTTPRequest::Accepts accepts(request);
  const auto& qualities = accepts.qualities();
  auto quality = [&qualities](const std::string& type) {
    auto found = qualities.find(type);
    return found == qualities.end() ? -1.0 : found->second;
  };
  const double html = quality(HTTPResponse::HTML_HEADER);
  return html > 0 && html > std::max(quality(HTTPResponse::TEXT_XML_HEADER), quality(HTTPResponse::XML_HEADER));
}

std::string BrowserPage::stylesheetOf(const std::string& document) {
  const size_t instruction = document.find("<?xml-stylesheet");
  if (instruction == std::string::npos) return "";
  const size_t end = document.find("?>", instruction);
  const size_t href = document.find("href=\"", instruction);
  if (end == std::string::npos || href == std::string::npos || href > end) return "";
  const size_t start = href + 6;
  const size_t close = document.find('"', start);
  if (close == std::string::npos || close > end) return "";
  const std::string target = document.substr(start, close - start);
  if (target.rfind(kResources, 0) != 0) return "";
  return target.substr(std::char_traits<char>::length(kResources));
}

std::string BrowserPage::render(const std::string& document, const std::string& stylesheet) {
  const HTTPFileObject* file = findStaticFile(stylesheet.c_str());
  if (file == nullptr) return "";
  xsltSecurityPrefsPtr prefs = lockedDown();
  std::unique_ptr<xmlDoc, FreeDoc> styleDoc(xmlReadMemory(reinterpret_cast<const char*>(file->content),
                                                          static_cast<int>(file->length), stylesheet.c_str(),
                                                          nullptr, kParseOptions));
  if (styleDoc == nullptr) return "";
  // The stylesheet owns its document from here.
  std::unique_ptr<xsltStylesheet, FreeStylesheet> style(xsltParseStylesheetDoc(styleDoc.get()));
  if (style == nullptr) return "";
  styleDoc.release();
  std::unique_ptr<xmlDoc, FreeDoc> input(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), "document.xml", nullptr, kParseOptions));
  if (input == nullptr) return "";
  std::unique_ptr<xsltTransformContext, FreeContext> context(xsltNewTransformContext(style.get(), input.get()));
  if (context == nullptr || xsltSetCtxtSecurityPrefs(prefs, context.get()) != 0) return "";
  std::unique_ptr<xmlDoc, FreeDoc> page(
      xsltApplyStylesheetUser(style.get(), input.get(), nullptr, nullptr, nullptr, context.get()));
  if (page == nullptr || context->state != XSLT_STATE_OK) return "";
  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, page.get(), style.get()) != 0 || text == nullptr) return "";
  std::string result(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  xmlFree(text);
  return result;
}

void BrowserPage::answer(const HTTPRequest& request, HTTPResponse& response) {
  if (!isXML(response.getHeader("Content-Type")) || !prefersHTML(request)) return;
  const std::string document(response.getBody());
  const std::string stylesheet = stylesheetOf(document);
  if (stylesheet.empty()) return;
  const std::string page = render(document, stylesheet);
  if (page.empty()) return;
  response.setBodyBytes(page.data(), static_cast<uint32_t>(page.size()));
  response.setHeader("Content-Type", HTTPResponse::HTML_HEADER + "; charset=utf-8");
  response.setHeader("Vary", "Accept");
}

}  // namespace com::veloq
