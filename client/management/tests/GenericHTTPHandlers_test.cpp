/*
 * Sends raw HTTP requests to an in-process server and compares the status, headers and body that
 * come back. The management handlers behind that server call a shared TestComponentManagement, so
 * a test steers an answer by setting the component's fields first, and can afterwards read what
 * the component recorded. The fields outlive a single test: SetUp resets two of them, and a test
 * that depends on another sets or restores it itself. Handlers run on other threads than the test,
 * so the recorded strings are read under the component's mutex.
 */
#include "management/GenericHTTPHandlers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../http/tests/HTTPTestServer.h"
#include "TestComponentManagement.h"
#include "http/POXReader.h"
#include "management/Management.h"

namespace com::veloq {
namespace {

using com::veloq::testing::HTTPTestServer;
using com::veloq::testing::RawHTTPClient;
using generic_component::testing::TestComponentManagement;

// One component and one server for the whole program: the server's handler
// tables keep their first registration.
class GenericHTTPHandlersTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once for each suite, and the parameterised suite below inherits it, so
  // it runs there again. The handlers are registered before the server is created.
  static void SetUpTestSuite() {
    management::InitManagement();
    component = new TestComponentManagement();
    initGenericHTTPHandlers(&component->log, component);
    server = new HTTPTestServer();
  }
  // Only the server is deleted. The handlers were given raw pointers to the component and its log,
  // so the component is left allocated.
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Resets only the host list and the health flag. The log level, the starting flag and the
  // recorded strings carry over from one test to the next.
  void SetUp() override {
    component->allowedHosts.clear();
    component->healthy = true;
  }

  // Sends one request and reads its answer on a new connection; the request
  // names a Host of its own unless headers give one.
  static std::unique_ptr<HTTPResponse> call(const std::string& method, const std::string& uri,
                                            const std::string& body = "", const std::string& headers = "") {
    RawHTTPClient client(server->port());
    // Looks for the exact text "Host:" anywhere in headers, so a differently cased name would not
    // count and a second Host would be sent.
    const std::string host = headers.find("Host:") == std::string::npos ? "Host: x\r\n" : "";
    // headers is pasted in directly before Content-Length, so each line in it must end with its
    // own \r\n. The length is sent for an empty body too, as 0.
    return client.exchange(method + " " + uri + " HTTP/1.1\r\n" + host + headers +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // inside goes in unescaped, so it has to be well-formed XML already.
  static std::string requestMap(const std::string& inside) {
    return "<map name=\"veloq-request\">" + inside + "</map>";
  }
  // The value of prop name in a POX answer's root map.
  static std::string prop(const HTTPResponse& response, const char* name) {
    // The cast below is unchecked, so this is only for answers whose root is a map; the categories
    // answer has a list as its root and is read with dynamic_cast instead. The value is returned
    // as a string of its own, because the reader goes away on return.
    POXReader reader(response.getBody());
    return static_cast<const POXMap*>(reader.getRoot())->getProperty(name)->getValue();
  }
  static std::string errorMessage(const HTTPResponse& response) {
    POXReader reader(response.getBody());
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a wrong root name the message is still read.
    EXPECT_EQ(reader.getRoot()->getName(), "veloq-exception");
    return static_cast<const POXMap*>(reader.getRoot())->getProperty("message")->getValue();
  }

  static inline TestComponentManagement* component = nullptr;
  static inline HTTPTestServer* server = nullptr;
};

// Compared as a whole, so white space counts: there is a line break after the XML declaration and
// none after the stylesheet instruction.
const std::string kEmptyAnswer =
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>"
    "<map name=\"veloq-response\"/>";

// The Location is a bare path, so it does not depend on the Host that was sent.
TEST_F(GenericHTTPHandlersTest, RootRedirectsToInfo) {
  auto response = call("GET", "/", "", "Host: anything\r\n");
  EXPECT_EQ(response->getStatus(), 302u);
  EXPECT_EQ(response->getReason(), "Found");
  EXPECT_EQ(response->getHeader("Location"), "/info");
  EXPECT_STREQ(response->getBody(), "");
}

TEST_F(GenericHTTPHandlersTest, PingAndDeepPing) {
  auto ping = call("GET", "/ping");
  EXPECT_EQ(ping->getStatus(), 200u);
  EXPECT_EQ(std::string(ping->getBody()), kEmptyAnswer);
  auto deep = call("GET", "/deepPing");
  EXPECT_EQ(deep->getStatus(), 200u);
  EXPECT_EQ(std::string(deep->getBody()), kEmptyAnswer);
  // One that is not healthy (stopping, or its start failed) is never
  // answered healthy.
  component->healthy = false;
  // The flag makes deepPing return false, which becomes a 503 with a POX error. The starting case
  // further down has the same status but comes from an exception and is answered in plain text.
  auto unhealthy = call("GET", "/deepPing");
  component->healthy = true;
  EXPECT_EQ(unhealthy->getStatus(), 503u);
  EXPECT_EQ(errorMessage(*unhealthy), "The component is not healthy");
  EXPECT_EQ(call("PUT", "/ping")->getStatus(), 405u);
  // A component not ready yet says so, and when to ask again.
  component->starting = true;
  auto starting = call("GET", "/deepPing");
  // SetUp does not reset this flag, so leaving it set would make later deep pings in the program
  // fail.
  component->starting = false;
  EXPECT_EQ(starting->getStatus(), 503u);
  // The 2 is the second argument of the exception thrown by the component's deepPing; its text
  // becomes the body, with a newline added.
  EXPECT_EQ(starting->getHeader("Retry-After"), "2");
  EXPECT_EQ(starting->getHeader("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(std::string(starting->getBody()), "still starting\n");
  EXPECT_EQ(call("GET", "/ping")->getStatus(), 200u);
}

// A 405 names the methods its page serves, as HTTP requires of it; HEAD
// is not one of them.
TEST_F(GenericHTTPHandlersTest, AMethodAPageDoesNotServeIs405NamingTheMethodsItDoes) {
  struct Case {
    const char* method;
    const char* uri;
    const char* allow;
  };
  // The allowed methods belong to the page and not to the first part of the path: /connections
  // serves GET, while /connections/5:7/sender serves PUT. Where there are two, their order in the
  // header is fixed as "GET, PUT".
  const Case cases[] = {
      {"HEAD", "/ping", "GET"},          {"HEAD", "/info", "GET"},
      {"PUT", "/info/identity", "GET"},  {"DELETE", "/deepPing", "GET"},
      {"HEAD", "/connections", "GET"},   {"POST", "/swagger.json", "GET"},
      {"GET", "/shutdown", "PUT"},       {"GET", "/request", "PUT"},
      {"POST", "/logLevel", "GET, PUT"}, {"GET", "/connections/5:7/sender", "PUT"},
      {"HEAD", "/resources/transform.xslt", "GET"},
  };
  for (const Case& c : cases) {
    auto refused = call(c.method, c.uri);
    EXPECT_EQ(refused->getStatus(), 405u) << c.method << " " << c.uri;
    EXPECT_EQ(refused->getHeader("Allow"), c.allow) << c.method << " " << c.uri;
  }
}

// The document repeats the Host of the request as its base address, and this GET validates that
// Host, whereas GET /logLevel does not. With an empty allowedHosts any name passes; once it holds
// "good", the text of the exception for "evil" becomes the reason phrase and the body stays empty,
// unlike the POX errors of other pages.
TEST_F(GenericHTTPHandlersTest, SwaggerForTheHostAsked) {
  auto response = call("GET", "/swagger.json", "", "Host: engine.example:15903\r\n");
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_EQ(response->getHeader("Content-Type"), "application/json");
  EXPECT_NE(std::string(response->getBody()).find("http://engine.example:15903/"), std::string::npos);
  component->allowedHosts = {"good"};
  auto refused = call("GET", "/swagger.json", "", "Host: evil\r\n");
  EXPECT_EQ(refused->getStatus(), 400u);
  EXPECT_EQ(refused->getReason(), "Invalid host header: evil");
  EXPECT_STREQ(refused->getBody(), "");
}

TEST_F(GenericHTTPHandlersTest, Shutdown) {
  EXPECT_EQ(call("GET", "/shutdown")->getStatus(), 405u);
  auto done = call("PUT", "/shutdown", requestMap("<prop name=\"reason\">maintenance</prop>"));
  EXPECT_EQ(done->getStatus(), 200u);
  EXPECT_EQ(std::string(done->getBody()), kEmptyAnswer);
  {
    // The block releases the mutex before the next request. The component's shutdown takes the
    // same mutex, so a request that reached it while the test held the lock would never be
    // answered.
    std::lock_guard<std::mutex> held(component->mutex);
    // The client's port differs from run to run, so the text is checked in two parts around it: a
    // result of 0 means the reason starts with this prefix, and the second check finds what
    // follows the port.
    EXPECT_EQ(component->shutdownReason.find("Shutting down zavuvivivu in response to client (127.0.0.1:"), 0u)
        << component->shutdownReason;
    EXPECT_NE(component->shutdownReason.find(") request: maintenance"), std::string::npos);
  }
  auto wrongName = call("PUT", "/shutdown", "<map name=\"other\"><prop name=\"reason\">x</prop></map>");
  EXPECT_EQ(wrongName->getStatus(), 400u);
  EXPECT_EQ(errorMessage(*wrongName), "Malformed XML. Expecting element named veloq-request");
  auto noReason = call("PUT", "/shutdown", requestMap(""));
  EXPECT_EQ(noReason->getStatus(), 400u);
  EXPECT_EQ(errorMessage(*noReason), "Malformed XML: map does not contain key \"reason\"");
  auto list = call("PUT", "/shutdown", "<list name=\"veloq-request\"/>");
  EXPECT_EQ(errorMessage(*list), "Malformed XML: Expecting a \"map\" root element");
}

TEST_F(GenericHTTPHandlersTest, LogLevel) {
  // Set explicitly because SetUp leaves the level as an earlier test made it.
  component->level = generic_component::LOGLEVEL_WARN;
  auto xml = call("GET", "/logLevel");
  EXPECT_EQ(prop(*xml, "logLevel"), "WARN");
  auto json = call("GET", "/logLevel", "", "Accept: application/json\r\n");
  EXPECT_EQ(json->getHeader("Content-Type"), "application/json");
  EXPECT_STREQ(json->getBody(), R"({"logLevel":"WARN"})");

  auto set = call("PUT", "/logLevel", requestMap("<prop name=\"logLevel\">DEBUG</prop>"));
  EXPECT_EQ(set->getStatus(), 200u);
  EXPECT_EQ(component->level.load(), generic_component::LOGLEVEL_DEBUG);
  // Level names are case-sensitive, so "info" is refused like an unknown or empty one. The check
  // after the loop shows that none of the three refusals changed the DEBUG set before it.
  for (const char* bad : {"UNKNOWN", "info", ""}) {
    auto refused = call("PUT", "/logLevel", requestMap(std::string("<prop name=\"logLevel\">") + bad + "</prop>"));
    EXPECT_EQ(refused->getStatus(), 400u);
    EXPECT_EQ(errorMessage(*refused), std::string("Unrecognized log level: ") + bad);
  }
  EXPECT_EQ(component->level.load(), generic_component::LOGLEVEL_DEBUG);
}

TEST_F(GenericHTTPHandlersTest, RequestInPOX) {
  // The first prop gives the request type and later ones its arguments, taken by position. The map
  // between them is ignored without an error, so the component gets "cpuProfile" with the one
  // argument "on" and joins them to "cpuProfile|on".
  auto response = call("PUT", "/request",
                       requestMap("<list name=\"request\"><prop name=\"type\">cpuProfile</prop>"
                                  "<map name=\"skipped\"/><prop name=\"arg\">on</prop></list>"));
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_EQ(std::string(response->getBody()),
            "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>"
            "<map name=\"veloq-response\"><prop name=\"response\">cpuProfile|on</prop></map>");
  std::lock_guard<std::mutex> held(component->mutex);
  // The source has the client's address without its port, unlike the shutdown reason, so it can be
  // compared whole.
  EXPECT_EQ(component->lastSource, "Source:127.0.0.1");
}

TEST_F(GenericHTTPHandlersTest, RequestInJSON) {
  const std::string json = "Content-Type: application/json\r\n";
  // The first entry of args is the type and the rest are arguments, giving the same
  // "cpuProfile|on" as the POX form.
  auto response = call("PUT", "/request", R"({"args":["cpuProfile","on"]})", json + "Accept: application/json\r\n");
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_EQ(response->getHeader("Content-Type"), "application/json");
  EXPECT_STREQ(response->getBody(), R"({"response":"cpuProfile|on"})");
  // Without Accept the answer takes the body's form; with one it is negotiated.
  EXPECT_STREQ(call("PUT", "/request", R"({"args":["x"]})", json)->getBody(), R"({"response":"x"})");
  auto xml = call("PUT", "/request", R"({"args":["x"]})", json + "Accept: text/xml\r\n");
  EXPECT_EQ(prop(*xml, "response"), "x");
}

// One body for PUT /request with the expected refusal. The message has to appear twice in the
// answer, as the reason phrase and as the message of the error map.
struct BadRequest {
  const char* contentType;
  const char* body;
  unsigned status;
  const char* message;
};

class GenericHTTPHandlersBadRequests : public GenericHTTPHandlersTest,
                                       public ::testing::WithParamInterface<BadRequest> {};

TEST_P(GenericHTTPHandlersBadRequests, Refused) {
  // No Accept header is sent. A successful answer would then take the form of the body, but an
  // error is POX even for a JSON body, which is why errorMessage can read every case.
  auto response = call("PUT", "/request", GetParam().body, std::string("Content-Type: ") + GetParam().contentType + "\r\n");
  EXPECT_EQ(response->getStatus(), GetParam().status);
  EXPECT_EQ(response->getReason(), GetParam().message);
  EXPECT_EQ(errorMessage(*response), GetParam().message);
}

// The numbers in parentheses follow the place where parsing stopped: 9 for the nine characters of
// {"args":[ and 0 for the empty body. The deeply nested case is refused for its depth before the
// type of its entries matters. The document type case has a correct root name and is still
// refused. The last case is well formed and reaches the component, whose doRequest throws for
// "fail", hence 500 instead of 400.
INSTANTIATE_TEST_SUITE_P(
    Bodies, GenericHTTPHandlersBadRequests,
    ::testing::Values(
        BadRequest{"application/json", R"({"args":["a"],"more":1})", 400,
                   "Malformed JSON. Object must contain a single args member."},
        BadRequest{"application/json", R"({"other":["a"]})", 400,
                   "Malformed JSON. Object must contain a single args member."},
        BadRequest{"application/json", R"({"args":["a",1]})", 400, "Malformed JSON. All array members must be strings."},
        BadRequest{"application/json", R"(["a"])", 400, "Malformed JSON. Expecting an object."},
        BadRequest{"application/json", R"({"args":"a"})", 400, "Malformed JSON. args must be a list."},
        BadRequest{"application/json", R"({"args":[]})", 400, "Malformed JSON. Must have at least one entry in the list."},
        BadRequest{"application/json", R"({"args":[""]})", 400, "Malformed JSON. Request type must not be empty."},
        BadRequest{"application/json", R"({"args":[)", 400,
                   "Malformed JSON. Invalid value. (9)"},
        BadRequest{"application/json", "", 400, "Malformed JSON. The document is empty. (0)"},
        BadRequest{"application/json", R"({"args":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
                   400, "Malformed JSON. Nesting too deep."},
        BadRequest{"text/xml", "<map name=\"veloq-request\"><prop name=\"request\">x</prop></map>", 400,
                   "Malformed XML: Expecting a list for request"},
        BadRequest{"text/xml", "<map name=\"veloq-request\"><list name=\"request\"><map name=\"m\"/></list></map>", 400,
                   "Malformed XML: Expecting properties within the request list"},
        BadRequest{"text/xml", "<map name=\"wrong\"/>", 400, "Malformed XML. Expecting element named veloq-request"},
        BadRequest{"text/xml", "<!DOCTYPE m [<!ENTITY e \"x\">]><map name=\"veloq-request\"/>", 400,
                   "Malformed XML: Document type declarations are not accepted"},
        BadRequest{"application/json", R"({"args":["fail"]})", 500, "request failed"}));

TEST_F(GenericHTTPHandlersTest, Information) {
  auto identity = call("GET", "/info");
  EXPECT_EQ(identity->getStatus(), 200u);
  EXPECT_EQ(prop(*identity, "name"), "engine1");
  EXPECT_EQ(prop(*identity, "port"), "15903");
  // Shows that the page asks the component for redacted values; the masked SECRET in the envp
  // answer below depends on it.
  EXPECT_TRUE(component->lastRedact.load());

  auto categories = call("GET", "/info/categories");
  POXReader reader(categories->getBody());
  // A root that is not a list gives a null pointer here, and the ASSERT then ends the test before
  // it is used.
  const auto* list = dynamic_cast<const POXList*>(reader.getRoot());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getName(), "veloq-response");
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->getProperty(0)->getName(), "");
  EXPECT_EQ(list->getProperty(1)->getValue(), "argv");

  auto json = call("GET", "/info/envp", "", "Accept: application/json\r\n");
  // Each named entry becomes an object with one member, and the slash in the value is escaped.
  // Entries with an empty name, as in the categories answer below, become bare strings instead.
  EXPECT_STREQ(json->getBody(), R"([{"HOME":"\/root"},{"SECRET":"********"}])");
  auto jsonCategories = call("GET", "/info/categories", "", "Accept: application/json\r\n");
  EXPECT_STREQ(jsonCategories->getBody(), R"(["envp","argv"])");

  auto missing = call("GET", "/info/nonexistent");
  // The component throws the same exception type here as for a failing request, but this page
  // turns it into 404 and /request into 500.
  EXPECT_EQ(missing->getStatus(), 404u);
  EXPECT_EQ(errorMessage(*missing), "Unimplemented category: nonexistent");
  auto missingJSON = call("GET", "/info/nonexistent", "", "Accept: application/json\r\n");
  EXPECT_STREQ(missingJSON->getBody(), R"({"veloqErrorMessage":"Unimplemented category: nonexistent"})");
}

TEST_F(GenericHTTPHandlersTest, ConnectionsSortedWithTheManagementStylesheet) {
  auto response = call("GET", "/connections");
  EXPECT_EQ(response->getStatus(), 200u);
  std::string body = response->getBody();
  EXPECT_NE(body.find("href=\"/resources/management.xslt\""), std::string::npos);
  // The component adds "feed" before "early", so this order can only come from sorting.
  EXPECT_LT(body.find("map name=\"early\""), body.find("map name=\"feed\""));
  auto json = call("GET", "/connections", "", "Accept: application/json\r\n");
  EXPECT_EQ(std::string(json->getBody()).find(R"({"senders":[{"physicalId":5,)"), 0u) << json->getBody();
}

TEST_F(GenericHTTPHandlersTest, Disconnect) {
  const std::string reason = requestMap("<prop name=\"reason\">gone</prop>");
  // The path gives the physical and logical ids, here 5 and 7, and then the kind of client.
  auto sender = call("PUT", "/connections/5:7/sender", reason);
  EXPECT_EQ(sender->getStatus(), 200u);
  EXPECT_EQ(prop(*sender, "success"), "true");
  {
    std::lock_guard<std::mutex> held(component->mutex);
    EXPECT_EQ(component->disconnected, "sender 5:7 gone");
  }
  // Any last part other than "sender" selects a receiver, and a missing logical id takes the
  // physical one, so "5" arrives as 5:5.
  auto receiver = call("PUT", "/connections/5/anything", reason);
  EXPECT_EQ(receiver->getStatus(), 200u);
  {
    std::lock_guard<std::mutex> held(component->mutex);
    EXPECT_EQ(component->disconnected, "receiver 5:5 gone");
  }
  // The component returns true only for physical id 5, so 6:1 is reported as not connected.
  auto unknown = call("PUT", "/connections/6:1/sender", reason);
  EXPECT_EQ(unknown->getStatus(), 404u);
  EXPECT_EQ(errorMessage(*unknown), "No component with that ID connected");
  auto short_ = call("PUT", "/connections/5:7", reason);
  EXPECT_EQ(short_->getStatus(), 500u);
  EXPECT_EQ(errorMessage(*short_), "Could not find enough / in request URI");
  // XML that cannot be parsed gives 500 on this page, while a parsed body with the wrong root name
  // gives 400.
  auto malformed = call("PUT", "/connections/5:7/sender", "<map");
  EXPECT_EQ(malformed->getStatus(), 500u);
  auto wrongRoot = call("PUT", "/connections/5:7/sender", "<map name=\"x\"/>");
  EXPECT_EQ(wrongRoot->getStatus(), 400u);
  EXPECT_EQ(call("GET", "/connections/5:7/sender")->getStatus(), 405u);
}

TEST_F(GenericHTTPHandlersTest, Resources) {
  // This is the stylesheet that the POX answers in kEmptyAnswer refer to.
  auto response = call("GET", "/resources/transform.xslt");
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_EQ(response->getHeader("Content-Type"), "application/xslt+xml");
}

// Requests that change the component check Host and Origin first: a page of
// another site that reaches the port through a rebound name is refused.
TEST_F(GenericHTTPHandlersTest, ChangingRequestsCheckHostAndOrigin) {
  component->allowedHosts = {"localhost:15903"};
  component->level = generic_component::LOGLEVEL_INFO;
  const std::string body = requestMap("<prop name=\"logLevel\">TRACE</prop>");
  // The allowed name includes the port and Host must match it exactly. An Origin, when sent, is
  // checked as well, so a good Host does not make up for a foreign Origin; a request without
  // Origin passes.
  struct Case {
    const char* headers;
    unsigned status;
  } cases[] = {
      {"Host: attacker.example:15903\r\n", 400},
      {"Host: localhost:15903\r\nOrigin: http://attacker.example\r\n", 400},
      {"Host: localhost:15903\r\nOrigin: http://localhost:15903\r\n", 200},
      {"Host: localhost:15903\r\n", 200},
  };
  for (const Case& c : cases) {
    auto response = call("PUT", "/logLevel", body, c.headers);
    EXPECT_EQ(response->getStatus(), c.status) << c.headers;
    if (c.status == 400) {
      EXPECT_EQ(errorMessage(*response).find("Invalid host header: "), 0u);
    }
  }
  // Without a Host the request is no HTTP/1.1 request at all.
  {
    // Written out by hand because call() would add a Host.
    RawHTTPClient client(server->port());
    auto response = client.exchange("PUT /logLevel HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body);
    EXPECT_EQ(response->getStatus(), 400u);
    EXPECT_EQ(errorMessage(*response), "HTTP/1.1 request without Host");
  }
  // The bodies and paths below are otherwise acceptable, so the 400 comes from the host check
  // alone.
  const char* evil = "Host: attacker.example\r\n";
  EXPECT_EQ(call("PUT", "/shutdown", requestMap("<prop name=\"reason\">x</prop>"), evil)->getStatus(), 400u);
  EXPECT_EQ(call("PUT", "/request", requestMap("<list name=\"request\"><prop name=\"\">x</prop></list>"), evil)
                ->getStatus(),
            400u);
  EXPECT_EQ(call("PUT", "/connections/5:7/sender", requestMap("<prop name=\"reason\">x</prop>"), evil)->getStatus(),
            400u);
  // Reading stays open to every host.
  EXPECT_EQ(call("GET", "/logLevel", "", evil)->getStatus(), 200u);
}

TEST_F(GenericHTTPHandlersTest, ConcurrentClients) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread keeps one connection for its 25 requests, so this also covers reuse of a
      // connection, which call() does not.
      RawHTTPClient client(server->port());
      for (int i = 0; i < 25; ++i) {
        auto response = client.exchange("GET /info HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        if (response->getStatus() == 200) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads with 25 requests each make 100. The count is read after the joins, so no
  // increment is still to come.
  EXPECT_EQ(good.load(), 100);
}

}  // namespace
}  // namespace com::veloq
