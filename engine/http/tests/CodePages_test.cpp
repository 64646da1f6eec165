// The code pages: the list, summary, names and raw bytes of code sources
// (package members refused), the name and file-name look-ups, the 501
// pages, and the inject page: ROZ text and packages, unit names (clamped
// to the body), multipart uploads, compilation errors, the POST redirect
// and the host check before anything is injected.
#include "http/CodePages.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "types/CDPackage.h"
#include "types/CodeSource.h"
#include "http/EnginePageHooks.h"
#include "testsupport/DebugPageClient.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "runtime/HashUtil.h"
#include "testsupport/FakeZavuvivivu.h"
#include "types/VizPackageWriter.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeZavuvivivu;
using Page = HTTPResponse* (*)(HTTPRequest*);

std::string md5(const std::string& bytes) {
  return HashUtil::hash(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), HashUtil::Hash::ALG_MD5);
}

std::string permitted(const std::string& host) {
  if (host != "engine:15903") throw std::runtime_error("Invalid host header: " + host);
  return host;
}

class CodePagesTest : public ::testing::Test {
 protected:
  CodePagesTest() {
    EnginePageHooks::install(permitted, nullptr);
    setCodePagesEngine(&engine);
  }
  ~CodePagesTest() override {
    setCodePagesEngine(nullptr);
    EnginePageHooks::install(nullptr, nullptr);
  }

  // page's answer to a request for uri from the permitted host.
  std::unique_ptr<HTTPResponse> call(Page page, const std::string& uri, HTTPRequest::MethodType method = HTTPRequest::GET,
                                     const std::string& body = "", std::vector<std::pair<std::string, std::string>> headers = {{"Host", "engine:15903"}}) {
    HTTPRequest request;
    request.setMethodType(method);
    request.setURI(uri);
    for (const auto& [name, value] : headers) request.setHeader(name, value);
    if (!body.empty()) request.setBodyBytes(body.data(), static_cast<uint32_t>(body.size()));
    return std::unique_ptr<HTTPResponse>(page(&request));
  }
  static std::string text(const std::unique_ptr<HTTPResponse>& r) { return std::string(r->getBody(), r->getBodyLength()); }
  static CodeSource::Ref source(const std::string& name, const std::string& content,
                                CodeSource::Type kind = CodeSource::VUZEZEZOVUVER) {
    return CodeSource::Ref(new CodeSource(kind, name, content.data(), static_cast<uint32_t>(content.size())));
  }

  FakeZavuvivivu engine;
};

TEST_F(CodePagesTest, TheListShowsEverySourceWithItsStoredLength) {
  CodeSource::Ref a = source("pages/list-a.mon", "monitor A {}");
  std::unique_ptr<HTTPResponse> list = call(vuzezezovuverListFn, "/zavuvivivu/code/list");
  EXPECT_EQ(200u, list->getStatus());
  const std::string expected = "<map name=\"file\"><prop name=\"filename\">pages/list-a.mon</prop><prop name=\"filehash\">" +
                               md5("monitor A {}") + "</prop><prop name=\"filesize\">13</prop></map>";
  EXPECT_NE(std::string::npos, text(list).find(expected)) << "the stored NUL counts: " << text(list);
  EXPECT_NE(std::string::npos, text(list).find("debugger.xslt"));

  std::unique_ptr<HTTPResponse> moved = call(vuzezezovuverListRedirectFn, "/zavuvivivu/code");
  EXPECT_EQ(301u, moved->getStatus());
  EXPECT_EQ("http://engine:15903/zavuvivivu/code/list", moved->getHeader("location"));
  EXPECT_THROW(call(vuzezezovuverListRedirectFn, "/zavuvivivu/code", HTTPRequest::GET, "", {{"Host", "evil"}}),
               std::runtime_error);
}

TEST_F(CodePagesTest, HashPagesGiveSummaryRawBytesOrRedirect) {
  const std::string roz = "monitor Raw {}";
  CodeSource::Ref s = source("pages/raw.mon", roz);
  const std::string hash = s->getHash();
  struct Case {
    std::string uri;
    unsigned status;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {"/zavuvivivu/code/hash", 301, ""},
      {"/zavuvivivu/code/hash/raw", 301, ""},
      {"/zavuvivivu/code/hash/list", 301, ""},
      {"/zavuvivivu/code/hash/" + hash + "/12",
       200,
       "<prop name=\"filename\">pages/raw.mon</prop><prop name=\"lines\">12</prop><prop name=\"type\">code</prop>"
       "<prop name=\"filehash\">" + hash + "</prop>"},
      {"/zavuvivivu/code/hash/" + hash, 200, "<prop name=\"lines\"/>"},
      {"/zavuvivivu/code/hash/0123456789abcdef0123456789abcdef", 404, "<prop name=\"statuscode\">404</prop>"},
      {"/zavuvivivu/code/hash/list/" + hash, 200, "<list name=\"names\"><prop name=\"filename\">pages/raw.mon</prop>"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HTTPResponse> r = call(vuzezezovuverHashGetFn, c.uri);
    EXPECT_EQ(c.status, r->getStatus()) << c.uri;
    if (c.status == 301) {
      EXPECT_EQ("http://engine:15903/zavuvivivu/code/list", r->getHeader("location")) << c.uri;
    }
    EXPECT_NE(std::string::npos, text(r).find(c.contains)) << c.uri << ": " << text(r);
  }
  std::unique_ptr<HTTPResponse> raw = call(vuzezezovuverHashGetFn, "/zavuvivivu/code/hash/raw/" + hash);
  EXPECT_EQ(roz, text(raw)) << "without the stored NUL";
  EXPECT_EQ("text/plain; charset=utf-8", raw->getHeader("content-type"));
  EXPECT_EQ("inline; filename=pages/raw.mon", raw->getHeader("content-disposition"));

  CodeSource::Ref jar = source("pages/app.jar", std::string("PK\0\3", 4), CodeSource::ZIVO);
  std::unique_ptr<HTTPResponse> archive = call(vuzezezovuverHashGetFn, std::string("/zavuvivivu/code/hash/raw/") + jar->getHash());
  EXPECT_EQ(std::string("PK\0\3", 4), text(archive));
  EXPECT_EQ("application/java-archive", archive->getHeader("content-type"));
  EXPECT_EQ("attachment; filename=pages/app.jar", archive->getHeader("content-disposition"));

  EXPECT_THROW(call(vuzezezovuverHashGetFn, "/zavuvivivu/code/hash/" + hash, HTTPRequest::GET, "", {{"Host", "evil"}}),
               std::runtime_error);
}

TEST_F(CodePagesTest, PackageMembersAreNeverShown) {
  const VizBytes bytes =
      vizPackage({vizMember(vizMemberText("m.mon", "VUZEZEZOVUVER", "hidden text"))});
  CDPackage::Ref package(new CDPackage("pages.viz", bytes.data(), static_cast<unsigned>(bytes.size())));
  CodeSource::Ref member = CodeSource::createSource(package, 0);
  for (const std::string prefix : {"/zavuvivivu/code/hash/", "/zavuvivivu/code/hash/raw/", "/zavuvivivu/code/hash/list/"}) {
    std::unique_ptr<HTTPResponse> r = call(vuzezezovuverHashGetFn, prefix + member->getHash());
    EXPECT_EQ(403u, r->getStatus()) << prefix;
    EXPECT_EQ(std::string::npos, text(r).find("hidden text")) << prefix;
  }
}

TEST_F(CodePagesTest, FileNameLookUpsAndUnimplementedPages) {
  CodeSource::Ref s = source("pages/lookup.mon", "monitor L {}");
  const std::string request = "<map name=\"veloq-request\"><prop name=\"filename\">pages/lookup.mon</prop></map>";
  std::unique_ptr<HTTPResponse> found = call(vuzezezovuverCodeLookupPutFn, "/zavuvivivu/code/map", HTTPRequest::PUT, request);
  EXPECT_EQ(200u, found->getStatus());
  EXPECT_NE(std::string::npos, text(found).find(std::string("<prop name=\"filehash\">") + s->getHash())) << text(found);
  struct Case {
    std::string body;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"<map name=\"veloq-request\"></map>", "No file name"},
           {"<map name=\"veloq-request\"><prop name=\"filename\"></prop></map>", "Can't find name"},
           {"<map name=\"veloq-request\"><prop name=\"filename\">pages/none.mon</prop></map>", "Can't find name"}}) {
    std::unique_ptr<HTTPResponse> r = call(vuzezezovuverCodeLookupPutFn, "/zavuvivivu/code/map", HTTPRequest::PUT, c.body);
    EXPECT_EQ(422u, r->getStatus()) << c.body;
    EXPECT_EQ(c.reason, r->getReason()) << c.body;
  }
  EXPECT_THROW(call(vuzezezovuverCodeLookupPutFn, "/zavuvivivu/code/map", HTTPRequest::PUT, "<list name=\"x\"/>"),
               std::runtime_error);
  EXPECT_THROW(call(vuzezezovuverCodeLookupPutFn, "/zavuvivivu/code/map", HTTPRequest::PUT,
                    "<map name=\"other\"><prop name=\"filename\">x</prop></map>"),
               std::runtime_error);
  EXPECT_EQ(501u, call(vuzezezovuverCodeLookupPutFn, "/zavuvivivu/code/map/x", HTTPRequest::PUT, request)->getStatus());
  EXPECT_EQ(404u, call(vuzezezovuverCodeLookupGetFn, "/zavuvivivu/code/map")->getStatus());
  EXPECT_EQ(404u, call(vuzezezovuverCodeLookupGetFn, "/zavuvivivu/code/map/no.such.Name")->getStatus());
  for (Page page : {vuzezezovuverPathGetFn, listenersGetFn, queuesGetFn}) {
    std::unique_ptr<HTTPResponse> r = call(page, "/zavuvivivu/code/path");
    EXPECT_EQ(501u, r->getStatus());
    EXPECT_EQ("Method Not Implemented", r->getReason());
    EXPECT_NE(std::string::npos, text(r).find("<prop name=\"statusstring\">Method Not Implemented</prop>"));
  }
  EXPECT_NE(std::string::npos,
            text(call(vuzezezovuverInjectGetFn, "/zavuvivivu/code/inject")).find("<prop name=\"type\">input</prop>"));
}

TEST(UploadUnitName, TakesTheQuotedNameAndStaysInsideTheText) {
  struct Case {
    std::string text;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"// filename=\"orders.mon\"\nmonitor M {}", "orders.mon"},
      {"monitor M {}", ""},
      {"filename=\"unterminated", ""},
      {"filename", ""},        // ends at the word
      {"filename=", ""},       // ends inside the offset
      {"filename=\"", ""},     // ends exactly at the name's start
      {"xfilename=\"\"", ""},  // an empty quoted name
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, uploadUnitName(c.text)) << c.text;
}

TEST_F(CodePagesTest, PutInjectsRozTextUnderItsNameOrHash) {
  const std::string roz = "monitor Injected {}";
  std::unique_ptr<HTTPResponse> r = call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::PUT, roz);
  EXPECT_EQ(200u, r->getStatus());
  EXPECT_NE(std::string::npos, text(r).find("<prop name=\"hash\">" + md5(roz) + "</prop>")) << text(r);
  ASSERT_EQ(1u, engine.injections().size());
  EXPECT_EQ(md5(roz) + ".mon", engine.injections()[0].unitName);
  EXPECT_EQ(roz, engine.injections()[0].content);

  const std::string named = "// filename=\"orders.mon\"\nmonitor Orders {}";
  call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::PUT, named);
  EXPECT_EQ("orders.mon", engine.injections().back().unitName);
  // The body ends inside the name's offset: an empty name, the hash's.
  call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::PUT, "filename=");
  EXPECT_EQ(md5("filename=") + ".mon", engine.injections().back().unitName);

  engine.injectWarnings = {"unused variable"};
  engine.injectErrors = {"syntax error at line 1", "unknown type"};
  std::unique_ptr<HTTPResponse> bad = call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::PUT, "monitor {");
  EXPECT_EQ(400u, bad->getStatus());
  EXPECT_EQ("Error processing request", bad->getReason());
  EXPECT_NE(std::string::npos, text(bad).find("<prop name=\"error\">syntax error at line 1</prop><prop name=\"error\">unknown type</prop>"
                                              "<list name=\"warnings\"><prop name=\"warning\">unused variable</prop></list>"))
      << text(bad);
  EXPECT_EQ(std::string::npos, text(bad).find("\"hash\""));

  engine.injectErrors.clear();
  engine.injectWarnings.clear();
  const size_t before = engine.injections().size();
  std::unique_ptr<HTTPResponse> empty = call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::PUT);
  EXPECT_EQ(before, engine.injections().size()) << "nothing to inject";
  EXPECT_NE(std::string::npos, text(empty).find("<prop name=\"hash\">d41d8cd98f00b204e9800998ecf8427e</prop>"));
}

TEST_F(CodePagesTest, PostTakesTheUploadedPartAndRedirects) {
  const std::string roz = "monitor Uploaded {}";
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up.mon\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" + roz + "\r\n--XyZ--\r\n";
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Host", "engine:15903"}, {"Content-Type", "multipart/form-data; boundary=XyZ"}};
  std::unique_ptr<HTTPResponse> r = call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::POST, body, headers);
  EXPECT_EQ(301u, r->getStatus());
  EXPECT_EQ("http://engine:15903/zavuvivivu/code/hash/" + md5(roz), r->getHeader("location"));
  EXPECT_NE(std::string::npos, text(r).find("veloq-exception"));
  ASSERT_EQ(1u, engine.injections().size());
  EXPECT_EQ(roz, engine.injections()[0].content);
  EXPECT_EQ("up.mon", engine.injections()[0].unitName);

  // A package goes back to the form.
  const std::string viz = "VeloqVIZ1";
  const std::string packageBody = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" + viz + "\r\n--XyZ--\r\n";
  r = call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::POST, packageBody, headers);
  EXPECT_EQ("http://engine:15903/zavuvivivu/code/inject", r->getHeader("location"));
  EXPECT_TRUE(engine.injections().back().package);
  EXPECT_EQ(md5(viz) + ".viz", engine.injections().back().unitName);
}

TEST_F(CodePagesTest, MalformedUploadsInjectNothing) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string message;
  };
  const std::string part = "--B\r\n\r\nmonitor M {}\r\n--B--\r\n";
  const std::vector<Case> cases = {
      {"no boundary", {{"Host", "engine:15903"}, {"Content-Type", "multipart/form-data"}}, part, "Invalid POST request"},
      {"no delimiter", {{"Host", "engine:15903"}, {"Content-Type", "multipart/form-data; boundary=Q"}}, part,
       "Invalid POST request"},
      {"no blank line", {{"Host", "engine:15903"}, {"Content-Type", "multipart/form-data; boundary=B"}}, "--B\r\nx",
       "Invalid POST request"},
      {"nothing after the headers", {{"Host", "engine:15903"}, {"Content-Type", "multipart/form-data; boundary=B"}},
       "--B\r\n\r\n", "Invalid POST request"},
  };
  for (const Case& c : cases) {
    try {
      call(vuzezezovuverInjectFn, "/zavuvivivu/code/inject", HTTPRequest::POST, c.body, c.headers);
      ADD_FAILURE() << c.label;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.message, e.what()) << c.label;
    }
  }
  EXPECT_TRUE(engine.injections().empty());
}

// Through the route table, as the server calls the pages: a page of another
// origin injects nothing; a refused host is a 400 before the page runs.
TEST(CodePagesRoutes, ForeignHostsAndOriginsInjectNothing) {
  FakeZavuvivivu engine;
  setCodePagesEngine(&engine);
  testsupport::DebugPageClient pages;
  const std::string host = testsupport::DebugPageClient::kPermittedHost;
  const std::string part = "--B\r\n\r\nmonitor M {}\r\n--B--\r\n";
  struct Case {
    HTTPRequest::MethodType method;
    std::map<std::string, std::string> headers;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {HTTPRequest::PUT, {{"Host", "attacker.example"}}, "Malformed XML: Invalid host header: attacker.example"},
      {HTTPRequest::POST,
       {{"Host", host}, {"Origin", "http://attacker.example"}, {"Content-Type", "multipart/form-data; boundary=B"}},
       "Malformed XML: Invalid host header: attacker.example"},
      {HTTPRequest::POST,
       {{"Host", host}, {"Content-Type", "multipart/form-data"}},
       "Malformed XML: Invalid POST request"},
  };
  for (const Case& c : cases) {
    testsupport::DebugPageClient::Answer a = pages.call(c.method, "/zavuvivivu/code/inject", part, c.headers);
    EXPECT_EQ(400u, a.status) << c.reason;
    EXPECT_EQ(c.reason, a.reason);
    EXPECT_EQ("veloq-exception", a.root());
  }
  EXPECT_TRUE(engine.injections().empty());
  testsupport::DebugPageClient::Answer put =
      pages.call(HTTPRequest::PUT, "/zavuvivivu/code/inject", "monitor M {}", {{"Host", host}, {"Origin", "http://" + host}});
  EXPECT_EQ(200u, put.status);
  EXPECT_EQ(md5("monitor M {}"), put.property("hash"));
  EXPECT_EQ(1u, engine.injections().size());
  EXPECT_EQ(405u, pages.call(HTTPRequest::HEAD, "/zavuvivivu/code/list").status);
  EXPECT_EQ(501u, pages.call(HTTPRequest::GET, "/zavuvivivu/queues").status);
  setCodePagesEngine(nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
