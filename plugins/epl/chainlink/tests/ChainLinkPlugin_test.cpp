// The connectivity-chain plug-in's method table and its answers without an
// engine behind the host: the texts ROZ binds and what each refusal says.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ChainLinkPlugin.h"
#include "MethodRecords.h"
#include "StandInPluginHost.h"
#include "connectivity/get.h"

namespace com::veloq::plugins {
namespace {

using com::veloq::zavuvivivu::testsupport::StandInPluginHost;

TEST(ChainLinkPluginTest, TheMethodTableListsSixBlockingMethods) {
  StandInPluginHost host;
  epl::VeloqEPLMethodData* records = epl::detail::Exports<ChainLinkPlugin>::initialize(&host, "ChainLinkPlugin");
  ASSERT_NE(records, nullptr);
  zavuvivivu::testsupport::expectMethodRecords(records, {
      {"onApplicationInitialized", "action<>"},
      {"createDynamicChain",
       "action<string, sequence<string>, string, dictionary<string, string>, string > returns chunk"},
      {"destroyChain", "action<chunk>"},
      {"getChainId", "action<chunk> returns string"},
      {"getChainById", "action<string> returns chunk"},
      {"getChainByChannel", "action<string, string> returns chunk"},
  }, true);
  epl::detail::Exports<ChainLinkPlugin>::freeMetadata(records);
}

// A persistent engine gets the callbacks, which answer a chunk's id and
// write nothing; a chunk without a chain and a direction of the wrong case
// are refused before the engine is asked (the stand-in host has none).
TEST(ChainLinkPluginTest, ChunksWithoutAChainAreRefusedAndPersistenceWritesNothing) {
  StandInPluginHost host;
  host.persistent = true;
  ChainLinkPlugin::zavuvivivu.setHost(&host);
  ChainLinkPlugin plugin;
  ASSERT_EQ(host.persistenceHandlers.size(), 1u);
  const auto& handler = host.persistenceHandlers.front();
  EXPECT_TRUE(handler.persistState(handler.data, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(host.rows.empty());
  const custom_t<ChainLinkPlugin::ConnectivityChainChunk> empty;
  for (auto call : {+[](ChainLinkPlugin& p, const custom_t<ChainLinkPlugin::ConnectivityChainChunk>& c) {
                      p.destroyChain(c);
                    },
                    +[](ChainLinkPlugin& p, const custom_t<ChainLinkPlugin::ConnectivityChainChunk>& c) {
                      p.getChainId(c);
                    }}) {
    try {
      call(plugin, empty);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "The chunk holds no connectivity chain");
    }
  }
  try {
    plugin.getChainByChannel("c", "towards_host");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid direction towards_host specified");
  }
}

}  // namespace
}  // namespace com::veloq::plugins
