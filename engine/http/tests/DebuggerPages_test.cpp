// The debugger's pages in a real browser: headless chromium, driven
// through chromedriver, renders them with debugger.xslt from a running
// server, switches debugging on with the page's button, adds a breakpoint
// with its form and sees its row, and injects code from the editor,
// following the hash link of the answer. Skipped where chromium or
// chromedriver is not installed.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "../../../client/http/tests/HTTPTestServer.h"
#include "../../../client/http/tests/WebDriverSession.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/BreakpointRegistry.h"
#include "interpreter/DebuggerFacade.h"
#include "http/EnginePageHooks.h"
#include "http/HTTPStaticHandlers.h"
#include "http/StaticData.h"
#include "execution/ZavuvivivuSynch.h"
#include "net/HTTPConnectionHandler.h"
#include "testsupport/DebugPageClient.h"
#include "testsupport/InjectionFixture.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::veloq::testing::HTTPTestServer;
using com::veloq::testing::quotedJSON;
using com::veloq::testing::WebDriver;
using com::veloq::testing::WebDriverSession;

class DebuggerPagesTest : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    // The pages and the files their stylesheet asks for.
    static testsupport::DebugPageClient registered;
    static HTTPDirectoryStaticHandler resources(HTTPConnectionHandler::getSingleton(), "/resources/", staticData,
                                                staticDataSize);
  }
  void SetUp() override {
    InjectionFixture::SetUp();
    if (!WebDriver::available()) GTEST_SKIP() << "chromium or chromedriver missing";
    wasUnoptimised_ = ZavuvivivuImplementation::nooptimize.exchange(true);
    server_ = std::make_unique<HTTPTestServer>();
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    // The browser's requests name the server's own address.
    EnginePageHooks::install(
        [host = host_](const std::string& asked) {
          if (asked != host) throw std::runtime_error("Invalid host header: " + asked);
        },
        {});
  }
  void TearDown() override {
    if (server_ != nullptr) {
      std::unique_ptr<BreakpointIterator> all(globalthreadsynch->breakpoints->getBreakpoints());
      std::vector<unsigned> ids;
      for (; all->valid(); all->next()) ids.push_back(all->getId());
      for (unsigned id : ids) DebuggerFacade::removeBreakpoint(id);
      globalthreadsynch->interpreterMode.store(0);
      ZavuvivivuImplementation::nooptimize.store(wasUnoptimised_);
      server_.reset();
    }
    InjectionFixture::TearDown();
  }
  std::string url(const std::string& path) const { return "http://" + host_ + path; }

  std::unique_ptr<HTTPTestServer> server_;
  std::string host_;

 private:
  bool wasUnoptimised_ = false;
};

TEST_F(DebuggerPagesTest, ABrowserEnablesDebuggingAddsABreakpointAndInjectsFromTheEditor) {
  const std::string unit = package();
  Lines warnings, errors;
  printedBy([&] {
    engine().injectMonitor(("package " + unit + ";\nevent Keep {}\nmonitor Watched {\n  action onload() {\n"
                            "    on all Keep() {}\n  }\n}\n")
                               .c_str(),
                           warnings, errors, "watched.mon");
  });
  ASSERT_TRUE(errors.empty()) << errors.front();

  WebDriver driver;
  ASSERT_TRUE(driver.waitReady());
  WebDriverSession browser(driver);
  ASSERT_TRUE(browser.ok());

  // The state page's Enable button switches the debugger on.
  ASSERT_TRUE(browser.open(url("/zavuvivivu/debug/state")));
  ASSERT_TRUE(browser.poll(
      "var b = [...document.querySelectorAll('button')].find(x => x.textContent === 'Enable');"
      " if (b) b.click(); return !!b;",
      [](const rapidjson::Value& v) { return v.IsBool() && v.GetBool(); }));
  ASSERT_TRUE(browser.poll("return document.body.textContent.indexOf('Debugging: true') >= 0;",
                           [](const rapidjson::Value& v) { return v.IsBool() && v.GetBool(); }));
  EXPECT_TRUE(DebuggerFacade::debuggerState());

  // The owner/action form adds a breakpoint; the reloaded list shows its row.
  ASSERT_TRUE(browser.open(url("/zavuvivivu/debug/breakpoint")));
  const std::string owner = unit + ".Watched";
  ASSERT_TRUE(browser.poll("var f = document.forms[0]; if (!f) return false; f.owner.value = " + quotedJSON(owner) +
                               "; f.action.value = 'onload'; f.line.value = '5';"
                               " f.querySelector('input[type=submit]').click(); return true;",
                           [](const rapidjson::Value& v) { return v.IsBool() && v.GetBool(); }));
  std::string row;
  browser.poll(
      "var r = document.querySelectorAll('table.breakpoints tr'); return r.length > 1 ? r[1].textContent : '';",
      [&](const rapidjson::Value& v) {
        row = v.IsString() ? v.GetString() : "";
        return !row.empty();
      });
  EXPECT_NE(std::string::npos, row.find(owner)) << row;
  EXPECT_NE(std::string::npos, row.find("onload")) << row;
  EXPECT_NE(std::string::npos, row.find("watched.mon")) << row;

  // The editor's text is injected; the answer's hash leads to the code page.
  ASSERT_TRUE(browser.open(url("/zavuvivivu/code/inject")));
  const std::string text = "package " + unit + ";\nmonitor Edited { action onload() { on all Keep() {} } }\n";
  ASSERT_TRUE(browser.poll(
      // The page's editor library is not among the served files: the
      // test stands in for the two calls the page makes of it.
      "var t = document.getElementById('code'); if (!t) return false;"
      " window.editAreaLoader = {init: function () {}, setSelectionRange: function () {},"
      " getValue: function (id) { return document.getElementById(id).value; }};"
      " t.value = " + quotedJSON(text) + ";"
      " [...document.querySelectorAll('button')].find(x => x.textContent === 'Inject').click(); return true;",
      [](const rapidjson::Value& v) { return v.IsBool() && v.GetBool(); }));
  std::string path;
  browser.poll("return window.location.pathname;", [&](const rapidjson::Value& v) {
    path = v.IsString() ? v.GetString() : "";
    return path.rfind("/zavuvivivu/code/hash/", 0) == 0;
  });
  ASSERT_EQ(0u, path.rfind("/zavuvivivu/code/hash/", 0)) << path;
  EXPECT_EQ(32u, path.size() - std::string("/zavuvivivu/code/hash/").size()) << path;
  EXPECT_NE(nullptr, NameStore::lookup(unit + ".Edited", true));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
