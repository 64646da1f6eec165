// The management pages in a browser of today: headless chromium opens each
// page of a running server (the sample application injected) and shows its
// data, the component's heading fetched by the page's own scripts, and no
// warning that the browser is dropping XSLT: the server made the page.
// Skipped where chromium is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::freePort;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr int kTimeoutMs = 60000;

std::string text(ChildProcess& child) {
  std::string all;
  for (const std::string& line : child.lines()) all += line + "\n";
  return all;
}

TEST(ManagementPagesTest, ChromiumShowsEveryPageWithItsDataAndNoXSLTWarning) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium missing";
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", std::string(VQ_SAMPLES_DIR) + "/tick/config.yaml", "-p", std::to_string(port)});
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << text(server);
  const std::filesystem::path profile =
      std::filesystem::temp_directory_path() / ("vq-management-pages-" + std::to_string(::getpid()));
  const struct {
    const char* path;
    const char* data;
  } pages[] = {
      // The status rows arrive through the page's script, as a data document.
      {"/zavuvivivu/status", "<td>numContexts</td>"},
      {"/connections", "<h3>receivers</h3>"},
      {"/zavuvivivu/debug/state", "Debugging: false"},
      {"/zavuvivivu/profile", "<h2>CPU Profile</h2>"},
      // The sample's source, by its digest.
      {"/zavuvivivu/code/list", "7490f586c37bdd41e48ebb25952bdf3d"},
  };
  for (const auto& page : pages) {
    ChildProcess browser(kChromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                                     "--user-data-dir=" + profile.string(), "--virtual-time-budget=10000",
                                     "--dump-dom", "http://127.0.0.1:" + std::to_string(port) + page.path});
    ASSERT_EQ(browser.waitForExit(kTimeoutMs), 0) << page.path << "\n" << text(browser);
    const std::string dom = text(browser);
    EXPECT_NE(dom.find(page.data), std::string::npos) << page.path << "\n" << dom;
    // The heading that getComponentInfo fetches and builds.
    EXPECT_NE(dom.find("<h1>Zavuvivivu v"), std::string::npos) << page.path << "\n" << dom;
    EXPECT_EQ(dom.find("xslt-warning-banner"), std::string::npos) << page.path << "\n" << dom;
  }
  std::filesystem::remove_all(profile);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << text(server);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
