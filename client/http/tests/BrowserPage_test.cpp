// The page a browser gets: which Accept headers prefer text/html to the
// XML types, which documents name an embedded stylesheet, and the answer
// made from them (the page for a browser, the document for everyone else).
#include "http/BrowserPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/POXFormatter.h"

namespace com::veloq {
namespace {

std::unique_ptr<HTTPRequest> asking(const char* accept) {
  auto request = std::make_unique<HTTPRequest>();
  request->setHeader("Accept", accept);
  return request;
}

TEST(BrowserPageTest, OnlyAnAcceptThatRanksHTMLAboveXMLPrefersThePage) {
  const struct {
    const char* accept;
    bool html;
  } cases[] = {
      // A browser's navigation.
      {"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8", true},
      {"text/html", true},
      {"text/html;q=0.5,text/plain", true},
      // The pages' scripts, the HTTP client, curl and other components.
      {"application/xml", false},
      {"text/xml,application/xml", false},
      {"*/*", false},
      {"application/json", false},
      // Equal or lower qualities keep the document.
      {"text/html,text/xml", false},
      {"text/html;q=0.8,application/xml;q=0.9", false},
      {"text/html;q=0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserPage::prefersHTML(*asking(c.accept)), c.html) << c.accept;
}

TEST(BrowserPageTest, TheStylesheetIsTheOneTheInstructionNamesBelowResources) {
  const struct {
    const char* document;
    const char* stylesheet;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/management.xslt\"?><map/>",
       "management.xslt"},
      {"<?xml version=\"1.0\"?>\n<map/>", ""},
      {"<?xml-stylesheet type=\"text/xsl\" href=\"http://elsewhere/x.xslt\"?><map/>", ""},
      {"<?xml-stylesheet type=\"text/xsl\"?><map href=\"/resources/x.xslt\"/>", ""},
      {"<?xml-stylesheet href=\"/resources/unterminated", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserPage::stylesheetOf(c.document), c.stylesheet) << c.document;
}

// A document as the management handlers write it.
std::string infoDocument(const char* value) {
  POXFormatter f(HTTPResponse::DEFAULT_STYLESHEET);
  f.startMap("veloq-response");
  f.appendProperty("component", value);
  f.endMap();
  return f.getString();
}

TEST(BrowserPageTest, ABrowserGetsThePageAndEveryoneElseTheDocument) {
  const std::string document = infoDocument("tick<&>");
  for (const char* accept : {"text/html,application/xml;q=0.9", "application/xml"}) {
    HTTPResponse response;
    response.setBody(document.c_str());
    BrowserPage::answer(*asking(accept), response);
    const std::string body = response.getBody();
    if (std::string(accept) == "application/xml") {
      EXPECT_EQ(body, document);
      EXPECT_EQ(response.getHeader("Content-Type"), "text/xml; charset=utf-8");
      continue;
    }
    EXPECT_EQ(response.getHeader("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.getHeader("Vary"), "Accept");
    EXPECT_EQ(response.getHeader("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(body.find("<?xml"), std::string::npos) << body;
    // transform.xslt's page: its scripts, which fetch the document as data.
    EXPECT_NE(body.find("<!DOCTYPE html"), std::string::npos) << body;
    EXPECT_NE(body.find("/resources/xhr_props.js"), std::string::npos) << body;
    EXPECT_NE(body.find("getData(window.location.href"), std::string::npos) << body;
  }
}

TEST(BrowserPageTest, WhatCannotBeRenderedStaysAsItWas) {
  const struct {
    const char* contentType;
    std::string body;
  } cases[] = {
      // Not well formed.
      {"text/xml; charset=utf-8",
       "<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?><map name=\"veloq-response\">"},
      // A stylesheet the server does not have.
      {"text/xml; charset=utf-8", "<?xml-stylesheet type=\"text/xsl\" href=\"/resources/absent.xslt\"?><map/>"},
      // Not a stylesheet.
      {"text/xml; charset=utf-8", "<?xml-stylesheet type=\"text/xsl\" href=\"/resources/veloq.css\"?><map/>"},
      // Already a page, or not XML at all.
      {"text/html", infoDocument("x")},
      {"application/json", infoDocument("x")},
  };
  for (const auto& c : cases) {
    HTTPResponse response;
    response.setHeader("Content-Type", c.contentType);
    response.setBody(c.body.c_str());
    BrowserPage::answer(*asking("text/html"), response);
    EXPECT_EQ(response.getBody(), c.body);
    EXPECT_EQ(response.getHeader("Content-Type"), c.contentType);
  }
}

// A stylesheet applied on the server reads no file: a document that asks
// for one through an external entity gets no content from it.
TEST(BrowserPageTest, ADocumentCannotMakeTheTransformReadAFile) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/management.xslt\"?>"
      "<!DOCTYPE map [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
      "<map name=\"veloq-response\"><prop name=\"title\">&secret;</prop></map>";
  const std::string page = BrowserPage::render(document, "management.xslt");
  EXPECT_EQ(page.find("root:"), std::string::npos) << page;
}

}  // namespace
}  // namespace com::veloq
