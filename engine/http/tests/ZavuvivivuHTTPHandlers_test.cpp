// The engine's management pages: registration, content negotiation, the
// status document's order, the types page's renderings, the root redirect,
// the profile page, the information document, the kill page with its host
// check and its 400 answers, and the application log settings.
#include "http/ZavuvivivuHTTPHandlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "http/HTTPPrometheusHandler.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/EnginePageHooks.h"
#include "management/GenericHTTPHandlers.h"
#include "net/HTTPConnectionHandler.h"
#include "testsupport/FakeZavuvivivu.h"
#include "execution/Context.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeZavuvivivu;

// A GET (unless method says otherwise) of uri with the given headers.
std::unique_ptr<HTTPRequest> request(const std::string& uri, std::vector<std::pair<std::string, std::string>> headers = {},
                                     HTTPRequest::MethodType method = HTTPRequest::GET) {
  // The caller's headers are set last, so an Accept passed in takes the place of the empty one.
  auto r = std::make_unique<HTTPRequest>();
  r->setHeader("Accept", "");  // as a server reads a request without one
  r->setMethodType(method);
  r->setURI(uri);
  for (const auto& [name, value] : headers) r->setHeader(name, value);
  return r;
}

std::string body(const std::unique_ptr<HTTPResponse>& response) { return response->getBody(); }

// The member names of a JSON text, in order.
std::vector<std::string> jsonKeys(const std::string& text) {
  // A key is quoted text with a colon directly behind it, so string values are passed over:
  // {"a":"b","c":1} gives a and c. Keys of nested objects are included.
  std::vector<std::string> keys;
  std::regex key("\"([^\"]*)\":");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  return keys;
}

// Each test accepts the hosts "engine:15903" and "localhost:15903".
std::string permitted(const std::string& host) {
  // A validator refuses by throwing; the message ends with the refused host, which the tests below
  // look for in reasons.
  if (host != "engine:15903" && host != "localhost:15903") throw std::runtime_error("Invalid host header: " + host);
  return host;
}

// The hooks are global, so the constructor installs the validator and the destructor removes it,
// even when an ASSERT ends a test early. The server is a singleton shared by the tests, while the
// fake engine is new for each one.
class EnginePagesTest : public ::testing::Test {
 protected:
  EnginePagesTest() { EnginePageHooks::install(permitted, nullptr); }
  ~EnginePagesTest() override { EnginePageHooks::install(nullptr, nullptr); }
  HTTPConnectionHandler* server = HTTPConnectionHandler::getSingleton();
  FakeZavuvivivu engine;
};

TEST_F(EnginePagesTest, RegistrationCoversEveryPathOnce) {
  initZavuvivivuHTTPHandlers(&engine, nullptr);
  auto found = [&](const char* uri) { return server->findRequestHandler(uri); };
  // The cast gives null both for a path without a handler and for a handler of another type, so
  // one check covers both.
  EXPECT_NE(nullptr, dynamic_cast<HTTPZavuvivivuProfileHandler*>(found("/zavuvivivu/profile")));
  EXPECT_NE(nullptr, dynamic_cast<HTTPZavuvivivuStatusHandler*>(found("/zavuvivivu/status")));
  EXPECT_NE(nullptr, dynamic_cast<HTTPZavuvivivuTypesHandler*>(found("/zavuvivivu/types")));
  EXPECT_EQ(found("/zavuvivivu/types"), found("/zavuvivivu/types/Tick")) << "a prefix";
  // The prefix is plain text and need not end at a slash, so "typesX" also lands on the types
  // page.
  EXPECT_EQ(found("/zavuvivivu/types"), found("/zavuvivivu/typesX"));
  EXPECT_NE(nullptr, dynamic_cast<HTTPZavuvivivuInfoHandler*>(found("/zavuvivivu/info")));
  EXPECT_NE(nullptr, dynamic_cast<HTTPZavuvivivuHandler*>(found("/zavuvivivu")));
  // The form with the trailing slash reaches the same handler object, not a second one of the same
  // type.
  EXPECT_EQ(found("/zavuvivivu"), found("/zavuvivivu/"));
  EXPECT_NE(nullptr, dynamic_cast<HTTPZavuvivivuKillHandler*>(found("/zavuvivivu/killMonitor")));
  EXPECT_NE(nullptr, dynamic_cast<HTTPPingHandler*>(found("/zavuvivivu/ping")));
  EXPECT_NE(nullptr, dynamic_cast<HTTPApplicationLoggingHandler*>(found("/zavuvivivu/appLogging")));
  EXPECT_EQ(found("/zavuvivivu/appLogging"), found("/zavuvivivu/applogging"));
  EXPECT_NE(nullptr, dynamic_cast<HTTPPrometheusHandler*>(found("/metrics")));
  // This also shows that "/zavuvivivu" is no prefix, since otherwise it would catch this path.
  EXPECT_EQ(nullptr, found("/zavuvivivu/status/x")) << "status matches exactly";
}

// A method a page does not serve (HEAD among them) is 405 naming the
// methods it does, as HTTP requires of a 405.
TEST_F(EnginePagesTest, AMethodAPageDoesNotServeIs405NamingTheMethodsItDoes) {
  initZavuvivivuHTTPHandlers(&engine, nullptr);
  const std::pair<const char*, const char*> pages[] = {{"/zavuvivivu/status", "GET"},
                                                       {"/zavuvivivu/types", "GET"},
                                                       {"/zavuvivivu/info", "GET"},
                                                       {"/zavuvivivu/profile", "GET"},
                                                       {"/zavuvivivu/appLogging", "GET"},
                                                       {"/zavuvivivu/killMonitor", "PUT"},
                                                       {"/metrics", "GET"}};
  for (const auto& [uri, allow] : pages) {
    // Kept in a variable because the handler gets only a raw pointer, which must stay valid during
    // the call.
    auto head = request(uri, {}, HTTPRequest::HEAD);
    std::unique_ptr<HTTPResponse> refused(server->findRequestHandler(uri)->handleRequest(head.get()));
    EXPECT_EQ(refused->getStatus(), 405u) << uri;
    EXPECT_EQ(refused->getHeader("Allow"), allow) << uri;
  }
}

// A type without a q value counts as 1, the highest quality. With 0.4 for JSON and 0.5 for XML,
// XML wins although JSON is the earlier candidate; with q=0 a type is ruled out, and when nothing
// else fits the answer is "default".
TEST(ContentNegotiation, PicksTheBestQualityAboveZeroAmongTheCandidates) {
  const std::vector<std::string> candidates = {"application/json", "application/xml", "text/xml", "text/html"};
  struct Case {
    const char* accept;  // null: no header
    const char* choice;
  };
  const std::vector<Case> cases = {
      {nullptr, "default"},
      {"*/*", "default"},
      {"application/json", "application/json"},
      {"application/json;q=0", "default"},
      {"text/html", "text/html"},
      {"application/json;q=0.4,application/xml;q=0.5", "application/xml"},
      {"text/xml,application/json", "application/json"},  // a tie: the earlier candidate
      {"image/png", "default"},
  };
  for (const Case& c : cases) {
    // The request already has an empty Accept, and that is what the null case sends.
    auto r = request("/zavuvivivu/status");
    if (c.accept != nullptr) r->setHeader("Accept", c.accept);
    EXPECT_EQ(c.choice, negotiateContentType(*r, candidates)) << (c.accept ? c.accept : "(none)");
  }
}

TEST_F(EnginePagesTest, StatusMembersFollowTheWalkThenUserValues) {
  HTTPZavuvivivuStatusHandler page(server, &engine);
  engine.status.uptime = 1234;
  engine.status.jvmNumThreads = 0;
  // The values are given with b before a, so the order checked below cannot be just the order of
  // entry.
  engine.status.userStatus = {{"user-b", "2"}, {"user-a", "one"}};
  // The temporary request lives until the end of this full expression, long enough for the page to
  // read it; the response must not need it later.
  std::unique_ptr<HTTPResponse> json(page.handleGet(request("/zavuvivivu/status", {{"Accept", "application/json"}}).get()));
  EXPECT_EQ(200u, json->getStatus());
  EXPECT_EQ("application/json", json->getHeader("content-type"));
  std::vector<std::string> keys = jsonKeys(body(json));
  // The walk gives 41 members, at 0 to 40, and the two user values follow at 41 and 42. Adding a
  // member to the status shifts these numbers.
  ASSERT_EQ(43u, keys.size()) << body(json);
  EXPECT_EQ("uptime", keys[0]);
  EXPECT_EQ("jvmNumThreads", keys[40]);
  EXPECT_EQ("user-a", keys[41]);
  EXPECT_EQ("user-b", keys[42]);
  EXPECT_NE(std::string::npos, body(json).find("\"uptime\":1234"));
  EXPECT_NE(std::string::npos, body(json).find("\"jvmMemoryHeapUsedMB\":0")) << "Java off";

  std::unique_ptr<HTTPResponse> pox(
      page.handleGet(request("/zavuvivivu/status", {{"Accept", "application/json;q=0"}}).get()));
  // With q=0 JSON is ruled out and nothing else is asked for, so the page falls back to its
  // default, the XML document.
  EXPECT_EQ(0u, body(pox).rfind("<?xml", 0)) << body(pox);
  EXPECT_NE(std::string::npos, body(pox).find("transform.xslt"));
  EXPECT_NE(std::string::npos, body(pox).find("<prop name=\"uptime\">1234</prop>")) << body(pox);

  // This goes through handleRequest because that is where the method is checked; handleGet would
  // skip the step.
  std::unique_ptr<HTTPResponse> put(page.handleRequest(request("/zavuvivivu/status", {}, HTTPRequest::PUT).get()));
  EXPECT_EQ(405u, put->getStatus());
}

TEST_F(EnginePagesTest, TypesPageAsksForTheRenderingAndTheNamedType) {
  HTTPZavuvivivuTypesHandler page(server, &engine);
  // The fake answers by the first argument: an XML fragment for "-xml", EPL text for everything
  // else, "-json" included. The checks are therefore about what was asked and how it was labelled,
  // not about real JSON.
  engine.requestAnswer = [](const FakeZavuvivivu::Request& r) {
    return r.arguments.empty() || r.arguments[0] != "-xml" ? std::string("event Tick {}") : std::string("<type/>");
  };
  struct Case {
    const char* uri;
    const char* accept;
    std::vector<std::string> arguments;
    const char* contentType;
  };
  // The type name starts one character after "/zavuvivivu/types", whatever that character is:
  // "/a.Tick" gives "a.Tick" and "XY" gives "Y". A query stays part of the name, and an empty name
  // adds no argument. The rendering option, if there is one, comes before the name.
  const std::vector<Case> cases = {
      {"/zavuvivivu/types", nullptr, {}, "text/x-veloq-epl"},
      {"/zavuvivivu/types/", nullptr, {}, "text/x-veloq-epl"},
      {"/zavuvivivu/types/a.Tick", "text/x-veloq-epl", {"a.Tick"}, "text/x-veloq-epl"},
      {"/zavuvivivu/types/a.Tick?x=1", "application/json", {"-json", "a.Tick?x=1"}, "application/json"},
      {"/zavuvivivu/typesXY", "application/xml", {"-xml", "Y"}, "application/xml"},
      {"/zavuvivivu/types/T", "text/xml", {"-xml", "T"}, "application/xml"},
      {"/zavuvivivu/types", "text/html", {}, "text/xml; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto r = request(c.uri);
    if (c.accept != nullptr) r->setHeader("Accept", c.accept);
    std::unique_ptr<HTTPResponse> response(page.handleGet(r.get()));
    // back() on an empty list is undefined, so the test stops here if the page asked nothing.
    ASSERT_FALSE(engine.requests().empty());
    // The fake keeps the requests of earlier cases, so only the last one belongs to this case.
    const auto asked = engine.requests().back();
    EXPECT_EQ("getTypes", asked.name) << c.uri;
    EXPECT_EQ(c.arguments, asked.arguments) << c.uri;
    EXPECT_EQ(c.contentType, response->getHeader("content-type")) << c.uri;
  }
  std::unique_ptr<HTTPResponse> xml(page.handleGet(request("/zavuvivivu/types", {{"Accept", "application/xml"}}).get()));
  const std::string text = body(xml);
  EXPECT_EQ(0u, text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0)) << text;
  EXPECT_NE(std::string::npos,
            text.find("<?xml-stylesheet type=\"text/xsl\" href=\"/resources/management.xslt\"?>"))
      << text;
  // The engine's fragment is put into the wrapper as markup. Had it been escaped as text,
  // "<type/>" would not be found here.
  EXPECT_NE(std::string::npos, text.find("<types name=\"veloq-response\"><type/></types>")) << text;
  std::unique_ptr<HTTPResponse> html(page.handleGet(request("/zavuvivivu/types", {{"Accept", "text/html"}}).get()));
  // For a browser the page asks for plain EPL and carries it as the "epltypes" property of a
  // styled XML document, which explains the XML content type in the table above.
  EXPECT_NE(std::string::npos, body(html).find("management.xslt"));
  EXPECT_NE(std::string::npos, body(html).find("<prop name=\"epltypes\">event Tick {}</prop>")) << body(html);
}

TEST_F(EnginePagesTest, TheRootRedirectsToInfoOnAPermittedHostOnly) {
  HTTPZavuvivivuHandler page(server);
  // The redirect does not depend on the method, so DELETE and POST get it too instead of a 405.
  for (auto method : {HTTPRequest::GET, HTTPRequest::DELETE, HTTPRequest::POST}) {
    std::unique_ptr<HTTPResponse> moved(page.handleRequest(request("/zavuvivivu", {{"Host", "engine:15903"}}, method).get()));
    EXPECT_EQ(301u, moved->getStatus());
    // The target is built from the request's own Host, which is why the host has to be permitted
    // first.
    EXPECT_EQ("http://engine:15903/info", moved->getHeader("location"));
  }
  try {
    // The refusal leaves this page as an exception rather than a 400 answer. Should a response
    // come back after all, delete frees it before the failure is recorded.
    delete page.handleRequest(request("/zavuvivivu", {{"Host", "evil.example"}}).get());
    ADD_FAILURE() << "a foreign host is redirected";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Invalid host header: evil.example", e.what());
  }
}

TEST_F(EnginePagesTest, TheProfilePageOffersToEnableAStoppedProfiler) {
  HTTPZavuvivivuProfileHandler page(server);
  std::unique_ptr<HTTPResponse> response(page.handleGet(request("/zavuvivivu/profile").get()));
  const std::string text = body(response);
  EXPECT_NE(std::string::npos, text.find("management.xslt"));
  EXPECT_NE(std::string::npos, text.find("<prop name=\"title\">CPU Profile</prop><list name=\"Profiler control\">"
                                         "<map name=\"action\"><prop name=\"description\">Enable CPU profile</prop>"
                                         "<prop name=\"verb\">enable</prop><prop name=\"method\">put</prop>"
                                         "<prop name=\"path\">/request</prop><prop name=\"payload\">"))
      << text;
  // The payload is itself an XML document carried as property text, so its angle brackets arrive
  // escaped.
  EXPECT_NE(std::string::npos, text.find("&lt;prop name='arg'&gt;on&lt;/prop&gt;")) << text;
  EXPECT_EQ(std::string::npos, text.find("Disable")) << text;
  // Without profile data both properties are still written, as empty elements, so the document
  // keeps its shape.
  EXPECT_NE(std::string::npos, text.find("<prop name=\"profilingdata\"/><prop name=\"memorydata\"/>"))
      << text;
}

TEST_F(EnginePagesTest, TheInformationDocumentListsEveryKindInOrder) {
  // The listing draws on two sources: the runner supplies a live context with a subscribed
  // monitor, while the types, monitors and aggregates come from the fake engine's fields.
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("event Tick {}\n"
                      "monitor Listening { action onload() { monitor.subscribe(\"orders\"); on all Tick() {} } }").errors.empty());
  HTTPZavuvivivuInfoHandler page(server, &engine);
  // The number is the template count: {"a", "Tick", 3} comes out as "eventTemplates":3.
  engine.eventTypes = {{"a", "Tick", 3}};
  engine.monitors = {{"a", "Listening", 1}};
  engine.aggregates = {{"", "mean"}};
  std::unique_ptr<HTTPResponse> json(page.handleGet(request("/zavuvivivu/info", {{"Accept", "application/json"}}).get()));
  // Checked while the response is still alive, so the response has to hold its own copy of the
  // texts and not point into the listing.
  EXPECT_EQ(0, engine.openListings()) << "the listing's texts are released";
  const std::string text = body(json);
  std::vector<std::string> order;
  // Keys such as "name" recur inside the entries, so only the names of the lists are kept before
  // the order is compared.
  for (const auto& key : jsonKeys(text)) {
    for (const char* list : {"eventTypes", "timers", "containerTypes", "monitors", "javaApplications", "aggregates",
                             "contexts", "receivers", "pluginReceivers"}) {
      if (key == list) order.push_back(key);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"eventTypes", "timers", "containerTypes", "monitors", "javaApplications",
                                      "aggregates", "contexts", "receivers", "pluginReceivers"}),
            order)
      << text;
  // A kind without entries appears as an empty array and is not left out.
  EXPECT_NE(std::string::npos, text.find("\"containerTypes\":[]")) << text;
  EXPECT_NE(std::string::npos, text.find("{\"nameSpace\":\"a\",\"name\":\"Tick\",\"eventTemplates\":3}")) << text;
  // An empty namespace is written as an empty string, so each entry keeps the same members.
  EXPECT_NE(std::string::npos, text.find("{\"nameSpace\":\"\",\"name\":\"mean\"}")) << text;
  const std::string context = roz.context().getName();
  EXPECT_NE(std::string::npos, text.find("\"name\":\"" + context + "\",\"subMonitors\":1")) << text;
  EXPECT_NE(std::string::npos, text.find("\"channels\":[\"orders\"]")) << "a plain array: " << text;

  std::unique_ptr<HTTPResponse> pox(page.handleGet(request("/zavuvivivu/info").get()));
  // The same channels in XML: a list there holds named properties, so each bare string becomes a
  // property called "name".
  EXPECT_NE(std::string::npos, body(pox).find("<list name=\"channels\"><prop name=\"name\">orders</prop></list>"))
      << body(pox);
}

// A null reason means that the exact text is not fixed; then only the "Malformed XML: " prefix is
// checked.
struct KillCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> headers;
  const char* body;  // null: none
  const char* reason;
};

TEST_F(EnginePagesTest, TheKillPageRefusesBadRequestsBeforeAskingTheEngine) {
  HTTPZavuvivivuKillHandler page(server, &engine);
  // The host and origin cases send this valid body, so the header is the one thing they can be
  // refused for. The string has to outlive the table, which keeps only pointers into it.
  const std::string good = "<map name=\"veloq-request\"><prop name=\"name\">a.Listening</prop></map>";
  const std::vector<KillCase> cases = {
      {"foreign host", {{"Host", "evil.example"}}, good.c_str(), "Invalid host header: evil.example"},
      {"no host", {}, good.c_str(), "Invalid host header: "},
      {"foreign origin",
       {{"Host", "localhost:15903"}, {"Origin", "http://evil.example"}},
       good.c_str(),
       "Invalid host header: evil.example"},
      {"sandboxed origin", {{"Host", "localhost:15903"}, {"Origin", "null"}}, good.c_str(), "Invalid host header: null"},
      {"no body", {{"Host", "localhost:15903"}}, nullptr, "Malformed XML: No body in request"},
      {"list root",
       {{"Host", "localhost:15903"}},
       "<list name=\"veloq-request\"></list>",
       "Malformed XML: Expecting a \"map\" root element"},
      {"wrong name",
       {{"Host", "localhost:15903"}},
       "<map name=\"other\"><prop name=\"name\">x</prop></map>",
       "Malformed XML. Expecting element named veloq-request"},
      {"malformed", {{"Host", "localhost:15903"}}, "<map name=", nullptr},
  };
  for (const KillCase& c : cases) {
    auto r = request("/zavuvivivu/killMonitor", c.headers, HTTPRequest::PUT);
    // Without a call to setBody the request has no body, which is a different case from a body
    // that cannot be parsed.
    if (c.body != nullptr) r->setBody(c.body);
    std::unique_ptr<HTTPResponse> response(page.handleRequest(r.get()));
    EXPECT_EQ(400u, response->getStatus()) << c.label;
    if (c.reason != nullptr) {
      EXPECT_EQ(c.reason, response->getReason()) << c.label;
    }
    // A reason equal to the expected text also begins with it, so this line adds something only
    // for the case with a null reason.
    EXPECT_EQ(0u, response->getReason().rfind(c.reason ? c.reason : "Malformed XML: ", 0)) << c.label;
    EXPECT_NE(std::string::npos, body(response).find("veloq-exception")) << c.label;
  }
  // A map without "name": the reader's missing-key message.
  auto missing = request("/zavuvivivu/killMonitor", {{"Host", "localhost:15903"}}, HTTPRequest::PUT);
  missing->setBody("<map name=\"veloq-request\"></map>");
  std::unique_ptr<HTTPResponse> refused(page.handleRequest(missing.get()));
  EXPECT_EQ(400u, refused->getStatus());
  EXPECT_EQ(0u, refused->getReason().rfind("Malformed XML: ", 0)) << refused->getReason();
  // The message has to name the missing key, so that the sender can tell what to add.
  EXPECT_NE(std::string::npos, refused->getReason().find("name")) << refused->getReason();
  EXPECT_TRUE(engine.kills().empty()) << "nothing reached the engine";
}

TEST_F(EnginePagesTest, TheKillPageAnswersTheEnginesVerdict) {
  HTTPZavuvivivuKillHandler page(server, &engine);
  // Each call sends the same valid request, so a different answer can come only from the engine's
  // verdict.
  auto kill = [&] {
    auto r = request("/zavuvivivu/killMonitor",
                     {{"Host", "engine:15903"}, {"Origin", "http://engine:15903"}}, HTTPRequest::PUT);
    r->setBody("<map name=\"veloq-request\"><prop name=\"name\">a.Listening</prop></map>");
    return std::unique_ptr<HTTPResponse>(page.handleRequest(r.get()));
  };
  std::unique_ptr<HTTPResponse> done = kill();
  EXPECT_EQ(200u, done->getStatus());
  EXPECT_NE(std::string::npos, body(done).find("<map name=\"veloq-response\"/>")) << body(done);
  engine.killAnswer = "Monitor a.Listening does not exist";
  std::unique_ptr<HTTPResponse> refused = kill();
  EXPECT_EQ(400u, refused->getStatus());
  // The engine's text becomes the reason unchanged, without the "Malformed XML: " prefix that a
  // bad request gets.
  EXPECT_EQ("Monitor a.Listening does not exist", refused->getReason());
  // The refused kill is recorded as well: the page passed the name on both times and left the
  // decision to the engine.
  EXPECT_EQ((std::vector<std::string>{"a.Listening", "a.Listening"}), engine.kills());
  std::unique_ptr<HTTPResponse> get(page.handleRequest(request("/zavuvivivu/killMonitor").get()));
  EXPECT_EQ(405u, get->getStatus());
}

TEST_F(EnginePagesTest, ApplicationLogSettingsNameTheRootPackageDefault) {
  HTTPApplicationLoggingHandler page(server, &engine);
  // Each entry is package, file and level. The empty package appears as "[default]" in both maps.
  // "com.orders" has no file and so is listed only under the levels, where 4 reads "ERROR";
  // "com.quiet" has level -1 and is listed only under the files.
  engine.applicationLogSettings = {{"", "app.log", 7}, {"com.orders", "", 4}, {"com.quiet", "quiet.log", -1}};
  std::unique_ptr<HTTPResponse> json(
      page.handleGet(request("/zavuvivivu/appLogging", {{"Accept", "application/json"}}).get()));
  // The whole body is compared, so the order of the members and the absence of spaces are fixed
  // too.
  EXPECT_EQ("{\"Application Log Files\":{\"[default]\":\"app.log\",\"com.quiet\":\"quiet.log\"},"
            "\"Application Log Levels\":{\"[default]\":\"DEBUG\",\"com.orders\":\"ERROR\"}}",
            body(json));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
