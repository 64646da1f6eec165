// The information page's listing: named objects sorted by package and name
// run together, contexts and receivers, strings freed by cleanupInfo; and
// the ROZ packages' log settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/NamedContextInfo.h"
#include "logging/LoggingService.h"
#include "testsupport/InjectionFixture.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using Lines = std::vector<std::string>;

class InfoTest : public testsupport::InjectionFixture {
 protected:
  void inject(const std::string& source) {
    Lines warnings, errors;
    printedBy([&] { engine().injectMonitor(source.c_str(), warnings, errors, nullptr); });
    ASSERT_TRUE(errors.empty()) << errors.front();
  }
  // "package.name" (or the name alone) of every record.
  template <typename T>
  static Lines names(const vqtl::Vector<T>& list) {
    Lines out;
    for (unsigned long i = 0; i < list.count(); ++i) {
      std::string package = list[i].packageName != nullptr ? list[i].packageName : "";
      out.push_back((package.empty() ? "" : package + ".") + list[i].name);
    }
    return out;
  }
};

TEST_F(InfoTest, NamesSortByPackageAndNameRunTogether) {
  inject("package infob; event X {}");
  inject("package infoa; event Y {}");
  inject("event infoaZ {}");
  NameStoreInfo info;
  std::vector<NamedContextInfo> contexts;
  std::vector<ReceiverInfo> receivers, pluginReceivers;
  engine().getInfo(info, contexts, receivers, pluginReceivers);
  Lines listed = names(info.eventTypes);
  Lines ours;
  for (const std::string& n : listed) {
    if (n == "infob.X" || n == "infoa.Y" || n == "infoaZ") ours.push_back(n);
  }
  // The keys are "infobX", "infoaY" and "infoaZ".
  EXPECT_EQ(ours, (Lines{"infoa.Y", "infoaZ", "infob.X"})) << testing::PrintToString(listed);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
    auto key = [](const std::string& n) {
      std::string k = n;
      size_t dot = k.rfind('.');
      if (dot != std::string::npos) k.erase(dot, 1);
      return k;
    };
    return key(a) < key(b);
  }));
  auto main = std::find_if(contexts.begin(), contexts.end(), [](const NamedContextInfo& c) { return c.name == "main"; });
  EXPECT_NE(main, contexts.end());
  engine().cleanupInfo(info, contexts);
  for (unsigned long i = 0; i < info.eventTypes.count(); ++i) {
    EXPECT_EQ(info.eventTypes[i].name, nullptr);
    EXPECT_EQ(info.eventTypes[i].packageName, nullptr);
  }
  for (const char* name : {"infob.X", "infoa.Y", "infoaZ"}) EXPECT_EQ(engine().forceDeleteName(name), "");
}

TEST_F(InfoTest, MonitorsAreListedWithTheirInstances) {
  const std::string p = package();
  inject("package " + p + "; event E {} monitor M { action onload() { on all E() { } } }");
  NameStoreInfo info;
  std::vector<NamedContextInfo> contexts;
  std::vector<ReceiverInfo> receivers, pluginReceivers;
  engine().getInfo(info, contexts, receivers, pluginReceivers);
  bool found = false;
  for (unsigned long i = 0; i < info.monitors.count(); ++i) {
    const NamedMonitorInfo& m = info.monitors[i];
    if (m.packageName != nullptr && p == m.packageName && std::string(m.name) == "M") {
      found = true;
      EXPECT_EQ(m.liveInstances, 1);
    }
  }
  EXPECT_TRUE(found);
  engine().cleanupInfo(info, contexts);
}

TEST_F(InfoTest, ApplicationLogSettingsNameThePackagesAsRozDoes) {
  ZavuvivivuTypeDependent::setLogLevel(logging::LoggingService::DEBUG, "infoLogPackage.inner");
  ZavuvivivuTypeDependent::setLogLevel(logging::LoggingService::WARN, "");
  std::vector<std::tuple<std::string, std::string, int>> settings;
  engine().getApplicationLogSettings(settings);
  std::map<std::string, int> levels;
  for (const auto& [package, file, level] : settings) levels[package] = level;
  std::string all;
  for (const auto& [package, file, level] : settings) all += "'" + package + "'|" + file + "|" + std::to_string(level) + " ";
  EXPECT_EQ(logging::LoggingService::DEBUG, levels["infoLogPackage.inner"]) << all;
  // The root package is the empty name; no name carries the tree's own node names.
  ASSERT_EQ(1u, levels.count("")) << all;
  EXPECT_EQ(logging::LoggingService::WARN, levels[""]) << all;
  for (const auto& [package, level] : levels) EXPECT_EQ(std::string::npos, package.find("<root>")) << all;
  ZavuvivivuTypeDependent::unsetLogLevel("infoLogPackage.inner");
  ZavuvivivuTypeDependent::unsetLogLevel("");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
