#include "http/DebugHTTPSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/POXReader.h"
#include "testsupport/DebugPageClient.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::DebugPageClient;
using Pieces = std::vector<std::string>;

TEST(DebugHTTPSupportTest, SplitKeepsEveryPieceEmptyOnesIncluded) {
  struct Case {
    const char* text;
    const char* separator;
    Pieces pieces;
  } cases[] = {
      {"/a//b", "/", {"", "a", "", "b"}},
      {"", "/", {""}},
      {"abc", "/", {"abc"}},
      {"a;", ";", {"a", ""}},
      {"main;;x", ";", {"main", "", "x"}},
      {"a::b", "::", {"a", "b"}},
  };
  for (const Case& c : cases) {
    Pieces out{"kept"};
    split(c.text, out, c.separator);
    Pieces expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(expected, out) << c.text;
  }
}

TEST(DebugHTTPSupportTest, URIComponentsFollowThePrefix) {
  struct Case {
    const char* uri;
    Pieces components;
  } cases[] = {
      {"/zavuvivivu/contexts", {""}},
      {"/zavuvivivu/contexts/", {"", ""}},
      {"/zavuvivivu/contexts/main", {"", "main"}},
      {"/zavuvivivu/contexts/main/", {"", "main", ""}},
  };
  for (const Case& c : cases) {
    HTTPRequest request;
    request.setURI(c.uri);
    Pieces out;
    getURIComponents(&request, "/zavuvivivu/contexts", out);
    EXPECT_EQ(c.components, out) << c.uri;
  }
}

TEST(DebugHTTPSupportTest, ContextAddressesGiveIdOrName) {
  struct Case {
    const char* text;
    const char* id;
    const char* name;
  } cases[] = {
      {"main", "", "main"}, {"name:a:b", "", "a:b"}, {"id:3", "3", ""}, {"x:y", "", ""},
      {"", "", ""},         {"id:", "", ""},         {"name:", "", ""}, {"id:1:2", "1:2", ""},
  };
  for (const Case& c : cases) {
    const auto [id, name] = parseContextName(c.text);
    EXPECT_EQ(c.id, id) << c.text;
    EXPECT_EQ(c.name, name) << c.text;
  }
}

TEST(DebugHTTPSupportTest, TheSinglePropertyRequestChecksItsDocument) {
  struct Case {
    std::string body;
    const char* error;  // null: accepted
  } cases[] = {
      {DebugPageClient::request({{"eventexpression", "A()"}}), nullptr},
      {"<?xml version=\"1.0\"?><list name=\"veloq-request\"/>", "Expecting a \"map\" root element"},
      {DebugPageClient::request({}), "map does not contain key"},
      {"<?xml version=\"1.0\"?><map name=\"other\"><prop name=\"eventexpression\">x</prop></map>",
       "Expecting element named veloq-request"},
  };
  for (const Case& c : cases) {
    POXReader reader(c.body.c_str());
    if (c.error == nullptr) {
      EXPECT_EQ("A()", getSinglePropertyRequest(reader, "eventexpression"));
      continue;
    }
    try {
      getSinglePropertyRequest(reader, "eventexpression");
      ADD_FAILURE() << "accepted " << c.body;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.error)) << e.what();
    }
  }
  // The wrong name is the reader's own kind of error.
  POXReader wrongName("<?xml version=\"1.0\"?><map name=\"other\"/>");
  EXPECT_THROW(getSinglePropertyRequest(wrongName, "x"), RequestReaderException);
}

TEST(DebugHTTPSupportTest, ResponsesCarryTheirDocuments) {
  std::unique_ptr<HTTPResponse> single(createSinglePropertyResponse("debug", "true"));
  EXPECT_EQ(200u, single->getStatus());
  EXPECT_EQ("transform.xslt", single->getStylesheet());
  POXReader reader(single->getBody());
  EXPECT_EQ("veloq-response", reader.getRoot()->getName());
  EXPECT_EQ((std::map<std::string, std::string>{{"debug", "true"}}), testsupport::propertiesOf(reader.getRoot()));
  EXPECT_NE(std::string::npos, std::string(single->getBody()).find("/resources/debugger.xslt"));

  HTTPDebugEmptyResponse empty;
  POXReader emptyReader(empty.getBody());
  EXPECT_EQ("veloq-response", emptyReader.getRoot()->getName());
  EXPECT_TRUE(testsupport::propertiesOf(emptyReader.getRoot()).empty());

  struct Case {
    HTTPResponse* response;
    const char* code;
    const char* text;
  } cases[] = {
      {new HTTPTimeout(), "408", "Timeout"},
      {new HTTPUnprocessableEntity("Could not parse ID"), "422", "Could not parse ID"},
      {new HTTPNotFound(), "404", "Not Found"},
      {new HTTPForbidden(), "403", "Forbidden"},
      {new HTTPNotImplementedResponse(), "501", "Method Not Implemented"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HTTPResponse> response(setDebugErrorResponse(c.response));
    POXReader error(response->getBody());
    EXPECT_EQ("veloq-exception", error.getRoot()->getName());
    EXPECT_EQ((std::map<std::string, std::string>{{"statuscode", c.code}, {"statusstring", c.text}}),
              testsupport::propertiesOf(error.getRoot()));
  }
}

TEST(DebugHTTPSupportTest, RedirectsGoToThePermittedHostOnly) {
  DebugPageClient pages;
  HTTPRequest request;
  request.setURI("/zavuvivivu/debug/progress");
  request.setHeader("Host", DebugPageClient::kPermittedHost);
  std::unique_ptr<HTTPResponse> moved(redirectToDirectory(&request));
  EXPECT_EQ(301u, moved->getStatus());
  EXPECT_EQ(std::string("http://") + DebugPageClient::kPermittedHost + "/zavuvivivu/debug/progress/",
            moved->getHeader("Location"));
  POXReader reader(moved->getBody());
  EXPECT_EQ("301", testsupport::propertiesOf(reader.getRoot())["statuscode"]);

  request.setHeader("Host", "evil.example");
  try {
    delete redirectToDirectory(&request);
    ADD_FAILURE() << "redirected to a foreign host";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Invalid host header: evil.example", e.what());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
