#include "http/DebugHTTPHandlers.h"

#include <gtest/gtest.h>

#include <string>

#include "net/HTTPConnectionHandler.h"
#include "testsupport/DebugPageClient.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::DebugPageClient;

const char* const kPaths[] = {
    "/zavuvivivu/debug",
    "/zavuvivivu/debug/",
    "/zavuvivivu/debug/state",
    "/zavuvivivu/debug/breakpoint",
    "/zavuvivivu/debug/breakpoint/location",
    "/zavuvivivu/debug/breakpoint/errors",
    "/zavuvivivu/debug/breakpoint/all-events",
    "/zavuvivivu/debug/breakpoint/monitor-entry",
    "/zavuvivivu/debug/breakpoint/event",
    "/zavuvivivu/debug/watch",
    "/zavuvivivu/debug/progress",
    "/zavuvivivu/debug/progress/",
    "/zavuvivivu/debug/progress/running",
    "/zavuvivivu/debug/progress/run",
    "/zavuvivivu/debug/progress/stop",
    "/zavuvivivu/debug/progress/step",
    "/zavuvivivu/debug/progress/stepout",
    "/zavuvivivu/debug/progress/stepover",
    "/zavuvivivu/debug/progress/complete",
    "/zavuvivivu/debug/progress/pump",
    "/zavuvivivu/debug/progress/flush",
    "/zavuvivivu/debug/progress/wait",
    "/zavuvivivu/debug/progress/stack",
    "/zavuvivivu/debug/progress/locals",
    "/zavuvivivu/contexts",
    "/zavuvivivu/listeners",
    "/zavuvivivu/queues",
    "/zavuvivivu/debug/eval",
    "/zavuvivivu/code/hash",
    "/zavuvivivu/code/path",
    "/zavuvivivu/code/map",
    "/zavuvivivu/code/list",
    "/zavuvivivu/code",
    "/zavuvivivu/code/inject",
};

TEST(DebugHTTPHandlersTest, EveryPathAnswersHeadWith405AndTheErrorDocument) {
  DebugPageClient pages;
  EXPECT_EQ(34u, std::size(kPaths));
  for (const char* path : kPaths) {
    DebugPageClient::Answer a = pages.call(HTTPRequest::HEAD, path);
    EXPECT_EQ(405u, a.status) << path;
    EXPECT_EQ("veloq-exception", a.root()) << path;
    EXPECT_EQ("405", a.property("statuscode")) << path;
    EXPECT_EQ("Method Not Allowed", a.property("statusstring")) << path;
  }
}

TEST(DebugHTTPHandlersTest, PrefixRowsServeTheirSubpathsAndExactRowsOnlyThemselves) {
  DebugPageClient pages;
  HTTPConnectionHandler* server = HTTPConnectionHandler::getSingleton();
  EXPECT_EQ(server->findRequestHandler("/zavuvivivu/debug/breakpoint/location"),
            server->findRequestHandler("/zavuvivivu/debug/breakpoint/location/7"));
  EXPECT_EQ(server->findRequestHandler("/zavuvivivu/debug/progress/locals"),
            server->findRequestHandler("/zavuvivivu/debug/progress/locals/main;1"));
  EXPECT_EQ(nullptr, server->findRequestHandler("/zavuvivivu/debug/state/x"));
  // A row without a page for the method.
  EXPECT_EQ(405u, pages.call(HTTPRequest::DELETE, "/zavuvivivu/debug/breakpoint").status);
  EXPECT_EQ(405u, pages.call(HTTPRequest::GET, "/zavuvivivu/debug/progress/run").status);
}

TEST(DebugHTTPHandlersTest, TheTopPagesRedirectToTheState) {
  DebugPageClient pages;
  for (const char* path : {"/zavuvivivu/debug", "/zavuvivivu/debug/"}) {
    DebugPageClient::Answer a = pages.call(HTTPRequest::GET, path);
    EXPECT_EQ(301u, a.status);
    EXPECT_EQ(std::string("http://") + DebugPageClient::kPermittedHost + "/zavuvivivu/debug/state", a.location);
    EXPECT_EQ("301", a.property("statuscode"));
  }
  DebugPageClient::Answer foreign =
      pages.call(HTTPRequest::GET, "/zavuvivivu/debug", "", {{"Host", "attacker.example"}});
  EXPECT_EQ(400u, foreign.status);
  EXPECT_EQ("Malformed XML: Invalid host header: attacker.example", foreign.reason);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
