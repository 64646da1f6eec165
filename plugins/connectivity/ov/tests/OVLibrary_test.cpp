// The built ov-transport library as the host binds it: by its exported
// names only.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "LibrarySymbols.h"
#include "connectivity/CPluginBase.h"
#include "connectivity/trw_plugin.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::exportedSymbols;

TEST(OVLibrary, ExportsTheFamiliesOfOVManagerAndOVStringCodecOnly) {
  const std::set<std::string> symbols = exportedSymbols(VQ_PLUGIN_LIBRARY);
  const std::regex family("_?trw_[A-Za-z_]+_(OVManager|OVStringCodec)");
  for (const std::string& symbol : symbols) EXPECT_TRUE(std::regex_match(symbol, family)) << symbol;
  for (const char* name :
       {"_trw_plugin_checkIsChainManager_OVManager", "_trw_plugin_checkIsTransport_OVManager",
        "trw_chainmanager_create_OVManager", "trw_chainmanager_createTransport_OVManager",
        "trw_chainmanager_start_OVManager", "trw_chainmanager_shutdown_OVManager", "trw_chainmanager_destroy_OVManager",
        "trw_plugin_sendBatchTowardsTransport_OVManager", "trw_plugin_api_version_OVManager",
        "_trw_plugin_checkIsCodec_OVStringCodec"}) {
    EXPECT_EQ(symbols.count(name), 1u) << name;
  }
  EXPECT_EQ(symbols.count("_trw_plugin_checkIsCodec_OVManager"), 0u);
  void* library = CPluginBase::openDll(VQ_PLUGIN_LIBRARY, "ov-transport");
  auto version = reinterpret_cast<uint64_t (*)()>(dlsym(library, "trw_plugin_api_version_OVManager"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 4u);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
