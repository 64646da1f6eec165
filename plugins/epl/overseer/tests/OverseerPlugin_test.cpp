// The management plug-in's command splitting and method table, without an
// engine.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "OverseerPlugin.h"
#include "MethodRecords.h"
#include "StandInPluginHost.h"

namespace com::veloq::plugins {
namespace {

TEST(OverseerPluginTest, CommandsSplitAtEverySpaceKeepingEmptyTokens) {
  using Key = OverseerPlugin::RequestKey;
  const std::pair<const char*, Key> cases[] = {
      {"", {"", {}}},
      {"a", {"a", {}}},
      {"a  b", {"a", {"", "b"}}},
      {" a", {"", {"a"}}},
      {"a b ", {"a", {"b", ""}}},
      {"a\tb c", {"a\tb", {"c"}}},
  };
  for (const auto& [command, key] : cases) EXPECT_EQ(OverseerPlugin::splitCommand(command), key) << command;
}

TEST(OverseerPluginTest, TheMethodTableListsSixteenBlockingMethods) {
  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  epl::VeloqEPLMethodData* records = epl::detail::Exports<OverseerPlugin>::initialize(&host, "OverseerPlugin");
  ASSERT_NE(records, nullptr);
  zavuvivivu::testsupport::expectMethodRecords(records, {
      {"syncRequest", "action<string> returns string"},
      {"asyncRequest", "action<string,integer>"},
      {"syncRequestSeq", "action<string, sequence<string> > returns string"},
      {"asyncRequestSeq", "action<string, sequence<string>, integer>"},
      {"getHostname", "action<> returns string"},
      {"getComponentName", "action<> returns string"},
      {"getComponentPhysicalId", "action<> returns string"},
      {"getComponentPort", "action<> returns integer"},
      {"getNumberCPUs", "action<> returns integer"},
      {"isExternallyClocked", "action<> returns boolean"},
      {"getStatus", "action<> returns dictionary<string, string>"},
      {"setUserStatus", "action<string,string>"},
      {"incrementUserStatus", "action<string,integer>"},
      {"deleteUserStatus", "action<string>"},
      {"getInfo", "action<string> returns dictionary<string, string>"},
      {"getConfigProperties", "action<> returns dictionary<string, string>"},
  }, true);
  epl::detail::Exports<OverseerPlugin>::freeMetadata(records);
}

}  // namespace
}  // namespace com::veloq::plugins
