// The built brokerlink-transport library as the host binds it: by its
// exported names only.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "LibrarySymbols.h"
#include "PluginLogScope.h"
#include "YamlConfig.h"
#include "SdkChainHost.h"
#include "connectivity/CPluginBase.h"
#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"
#include "connectivity/trw_plugin.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::exportedSymbols;
using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::SdkChainHost;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;
using com::veloq::zavuvivivu::testsupport::yamlValue;

// The static handle opens the library on the first call and is not closed here, so the tests share
// one copy and the entry pointers stay valid between them.
void* library() {
  static void* handle = CPluginBase::openDll(VQ_PLUGIN_LIBRARY, "brokerlink");
  return handle;
}

// F must be the entry's exact function pointer type, since the cast checks nothing. A missing name
// throws, so the test fails with that name instead of calling through null.
template <typename F>
F entry(const std::string& name) {
  void* symbol = dlsym(library(), name.c_str());
  if (symbol == nullptr) throw std::runtime_error("not exported: " + name);
  return reinterpret_cast<F>(symbol);
}

TEST(BrokerlinkLibrary, ExportsTheChainManagerFamilyOfMQTTManagerOnly) {
  const std::set<std::string> symbols = exportedSymbols(VQ_PLUGIN_LIBRARY);
  const std::regex family("_?trw_[A-Za-z_]+_MQTTManager");
  // regex_match must cover the whole name, so a symbol that merely contains the family's pattern
  // fails too.
  for (const std::string& symbol : symbols) EXPECT_TRUE(std::regex_match(symbol, family)) << symbol;
  // The loop above would also pass on an empty set; these names prove that the entries are really
  // there.
  for (const char* name : {"_trw_plugin_checkIsChainManager_MQTTManager", "trw_chainmanager_create_MQTTManager",
                           "trw_chainmanager_createTransport_MQTTManager", "trw_plugin_api_version_MQTTManager"}) {
    EXPECT_EQ(symbols.count(name), 1u) << name;
  }
  EXPECT_EQ(entry<uint64_t (*)()>("trw_plugin_api_version_MQTTManager")(), 4u);
}

// Drives creation through the C entries alone: a refusal shows as a null manager and one ERROR
// line, a success as a manager that the destroy entry must end.
TEST(BrokerlinkLibrary, AManagerIsCreatedThroughItsEntryOrRefusedWithItsReasonLogged) {
  PluginLogScope log(TRW_LOG_INFO);
  StandInEnvironment environment;
  SdkChainHost host(&environment);
  auto create = entry<trw_plugin_t (*)(trw_underlying_data_t, const char*, const char*, void*, trw_underlying_data_t,
                                       void*)>("trw_chainmanager_create_MQTTManager");
  auto destroy = entry<trw_error_t (*)(trw_plugin_t)>("trw_chainmanager_destroy_MQTTManager");
  data_t definitions = yamlValue("{d: [{codec: {}}, {brokerlink: {}}]}");

  // Wrong in two ways, with an unknown key and no brokerURL, so the logged text shows which check
  // comes first.
  data_t refused = yamlValue("{port: 1883}");
  EXPECT_EQ(create(refused.raw(), "m", "brokerlink", &host, definitions.raw(), nullptr), nullptr);
  const auto errors = log.at(TRW_LOG_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  // A key the manager does not know is named before the one it misses.
  EXPECT_NE(errors[0].find("Unknown configuration element port in MQTTManager"), std::string::npos) << errors[0];

  // The manager is created but not started, so this test needs no broker at the URL and the status
  // stays at STARTING.
  data_t accepted = yamlValue("{brokerURL: 'tcp://127.0.0.1:1'}");
  trw_plugin_t manager = create(accepted.raw(), "m", "brokerlink", &host, definitions.raw(), nullptr);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(environment.statuses()["user-m.status"], "STARTING");
  // host and environment are declared before the manager is made and outlive this call, so the
  // pointer given to create stays valid throughout.
  EXPECT_EQ(destroy(manager), 0);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
