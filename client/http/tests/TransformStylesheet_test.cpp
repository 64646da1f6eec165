// The default stylesheet rendered by a real browser: headless chromium,
// driven through chromedriver, opens /info of a running server and must show
// the component's heading and navigation, which transform.xslt and
// xhr_props.js build from the answer. Skipped where chromium or chromedriver
// is not installed.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "../../management/tests/TestComponentManagement.h"
#include "HTTPTestServer.h"
#include "WebDriverSession.h"
#include "management/GenericHTTPHandlers.h"
#include "management/Management.h"

namespace com::veloq {
namespace {

using com::veloq::testing::HTTPTestServer;
using com::veloq::testing::WebDriver;
using com::veloq::testing::WebDriverSession;

TEST(TransformStylesheet, ChromiumRendersInfoWithHeadingAndNavigation) {
  if (!WebDriver::available()) GTEST_SKIP() << "chromium or chromedriver missing";
  management::InitManagement();
  static generic_component::testing::TestComponentManagement component;
  initGenericHTTPHandlers(&component.log, &component);
  HTTPTestServer server;

  WebDriver driver;
  ASSERT_TRUE(driver.waitReady());
  WebDriverSession browser(driver);
  ASSERT_TRUE(browser.ok());
  ASSERT_TRUE(browser.open("http://127.0.0.1:" + std::to_string(server.port()) + "/info"));

  // The heading and the navigation arrive with the page's own requests.
  const std::string script =
      "var h = document.querySelector('#componentName h1'); var a = document.querySelector("
      "'ul.navigation a.active'); var rows = document.querySelectorAll('#data table.tableVeloqResponse tr');"
      " return [document.title, h ? h.textContent : '', a ? a.getAttribute('href') : '',"
      " document.querySelectorAll('ul.navigation a').length, rows.length];";
  std::string title, heading, active;
  int links = 0, rows = 0;
  browser.poll(script, [&](const rapidjson::Value& value) {
    if (!value.IsArray()) return false;
    title = value[0].GetString();
    heading = value[1].GetString();
    active = value[2].GetString();
    links = value[3].GetInt();
    rows = value[4].GetInt();
    return !heading.empty() && rows != 0;
  });

  EXPECT_EQ(title, "Veloq");
  EXPECT_EQ(heading, "Zavuvivivu v10.11.1 (engine1)");
  EXPECT_EQ(active, "/info");
  EXPECT_EQ(links, 4 + 6 + 1);  // the common links, the engine's, Categories
  EXPECT_GT(rows, 17);           // a header row and the identity tuples
}

}  // namespace
}  // namespace com::veloq
