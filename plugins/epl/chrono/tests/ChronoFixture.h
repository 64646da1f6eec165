// ChronoFixture: a ChronoPlugin over a stand-in plug-in host, made as the
// engine makes it (the initialize entry stores the host first), with the
// plug-in log captured. make() starts a new life, as an engine restart
// does: a new host that keeps the old one's rows, and a new plug-in.
#ifndef VQPLUGINS_EPL_CHRONO_TESTS_CHRONOFIXTURE_H
#define VQPLUGINS_EPL_CHRONO_TESTS_CHRONOFIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ChronoPlugin.h"
#include "PluginLogCapture.h"
#include "StandInPluginHost.h"
#include "connectivity/get.h"

namespace com::veloq::chrono::testing {

class ChronoFixture : public ::testing::Test {
 protected:
  void SetUp() override { make(); }
  void TearDown() override { end(); }

  // A new plug-in object (read after changing the environment) over a new
  // host, persistent or not, failing every call or not, that holds the
  // rows the last one kept.
  void make(bool persistent = false, bool recovering = false, bool failAll = false) {
    auto rows = host ? host->rows : decltype(host->rows)();
    end();
    host = std::make_unique<zavuvivivu::testsupport::StandInPluginHost>();
    host->persistent = persistent;
    host->recovering = recovering;
    host->rows = std::move(rows);
    host->failAll = failAll;
    ChronoPlugin::zavuvivivu.setHost(host.get());
    plugin = std::make_unique<ChronoPlugin>();
  }

  // The recovered chunks report their deletion to the host: they go first.
  void end() {
    plugin.reset();
    if (host) host->recoveredChunks.clear();
    host.reset();
  }

  // Runs a member and answers the text of what it threw, "" when nothing.
  template <typename F>
  static std::string failure(F&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string format(double time, const char* pattern, const char* zone) {
    return com::tarnwell::connectivity10_11_1::get<std::string>(plugin->formatWithTimeZone(time, pattern, zone));
  }

  zavuvivivu::testsupport::PluginLogCapture log;
  std::unique_ptr<zavuvivivu::testsupport::StandInPluginHost> host;
  std::unique_ptr<ChronoPlugin> plugin;
};

}  // namespace com::veloq::chrono::testing

#endif
