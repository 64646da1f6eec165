#include "OVManagerConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CodecHarness.h"
#include "PluginLogScope.h"
#include "sPermission.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using namespace com::veloq::zavuvivivu::testsupport;
using chainmanagers::ChainDefinition;
using chainmanagers::PluginConfiguration;
using Definitions = std::unordered_map<std::string, ChainDefinition>;
namespace skelder = com::vontix::skelder::client;

const char kCategory[] = "connectivity.OVManager.manager";

ChainDefinition chainWithTransport(const std::string& transportYaml) {
  ChainDefinition definition;
  definition.plugins.emplace_back("codec", map_t());
  definition.plugins.emplace_back("OVTransport", yamlMap(transportYaml));
  return definition;
}

Definitions patterned(const std::vector<std::pair<std::string, std::string>>& namesAndPatterns) {
  Definitions definitions;
  for (const auto& [name, pattern] : namesAndPatterns) {
    definitions.emplace(name, chainWithTransport("channelPattern: '" + pattern + "'"));
  }
  return definitions;
}

std::string failureFor(const std::string& yaml, const Definitions& definitions = {}) {
  return failureOf([&] { OVManagerConfig(yamlMap(yaml), definitions, Logger(kCategory)); });
}

TEST(OVManagerConfig, OnlyRnamesGivesTheDefaults) {
  ::unsetenv("VQ_OVCLIENTLOGLEVEL");
  OVManagerConfig c(yamlMap("rnames: tcp://h:1"), {}, Logger(kCategory));
  EXPECT_EQ(c.realmNames, "tcp://h:1");
  EXPECT_EQ(c.channelPrefix, "ov:");
  EXPECT_EQ(c.missingChannelMode, "error");
  EXPECT_FALSE(c.includePrefix);
  EXPECT_TRUE(c.escapeNames);
  EXPECT_EQ(c.userName + c.certificate + c.certificatePassword + c.certificateAuthority, "");
  EXPECT_EQ(c.poolSize, 8);
  EXPECT_EQ(c.clientLogLevel, 8);
  EXPECT_EQ(c.reconnectInterval, 4000);
  EXPECT_TRUE(c.permissionNames.empty());
  EXPECT_TRUE(c.createChannelPermissions.empty());
  EXPECT_TRUE(c.defaultChainDefinition.plugins.empty());
}

TEST(OVManagerConfig, ReadsEveryOptionAndBothSpellingsOfThePairs) {
  OVManagerConfig c(yamlMap("rnames: 'tcp://a:1,tcp://b:2'\n"
                            "channel: {prefix: 'x:', missingChannelMode: create, includePrefixOnOV: true,"
                            " escapeNamesOnOV: 'FALSE'}\n"
                            "authentication: {username: u, certificateFile: c.p12, certificatePassword: pw,"
                            " certificateAuthority: ca.pem}\n"
                            "session: {poolSize: 3}"),
                    {}, Logger(kCategory));
  EXPECT_EQ(c.channelPrefix, "x:");
  EXPECT_EQ(c.missingChannelMode, "create");
  EXPECT_TRUE(c.includePrefix);
  EXPECT_FALSE(c.escapeNames);
  EXPECT_EQ(c.userName, "u");
  EXPECT_EQ(c.certificate, "c.p12");
  EXPECT_EQ(c.certificatePassword, "pw");
  EXPECT_EQ(c.certificateAuthority, "ca.pem");
  EXPECT_EQ(c.poolSize, 3);
  OVManagerConfig other(
      yamlMap("rnames: r\ncertificateAuthorityFile: top.pem\nauthentication: {certificate: c.pem}"), {}, Logger(kCategory));
  EXPECT_EQ(other.certificateAuthority, "top.pem");
  EXPECT_EQ(other.certificate, "c.pem");
}

TEST(OVManagerConfig, PoolSizesAndTheirFaults) {
  struct Case {
    const char* text;
    int cpus;
    int64_t size;  // 0: fails with error
    const char* error;
  } cases[] = {
      {"3", 8, 3, ""},        {"+5", 8, 5, ""},   {"/2", 8, 4, ""},    {"/16", 8, 1, ""},    {"/3", 8, 2, ""},
      {"0", 8, 0, "positive"}, {"-3", 8, 0, "positive"}, {"/0", 8, 0, "positive"}, {"/-2", 8, 0, "positive"},
      {"abc", 8, 0, "an integer"}, {"", 8, 0, "an integer"}, {"4 ", 8, 0, "an integer"}, {" 4", 8, 0, "an integer"},
      {"+", 8, 0, "an integer"}, {"+-4", 8, 0, "an integer"}, {"/", 8, 0, "an integer"}, {"4.0", 8, 0, "an integer"},
      {"99999999999999999999", 8, 0, "an integer"},
  };
  for (const Case& c : cases) {
    if (c.size != 0) {
      EXPECT_EQ(poolSizeFrom(c.text, c.cpus), c.size) << c.text;
    } else {
      EXPECT_EQ(failureOf([&] { poolSizeFrom(c.text, c.cpus); }),
                std::string("OVManager configuration session/poolSize must be ") + c.error)
          << "'" << c.text << "'";
    }
  }
  EXPECT_EQ(failureFor("rnames: r\nsession: {poolSize: '4 '}"),
            "OVManager configuration session/poolSize must be an integer");
  EXPECT_EQ(OVManagerConfig(yamlMap("rnames: r\nsession: {poolSize: 2}"), {}, Logger(kCategory)).poolSize, 2);
}

TEST(OVManagerConfig, RejectsConfigurationFaultsWithTheirTexts) {
  struct Case {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"channel: {prefix: p}", "OVManager missing required configuration element rnames"},
      {"rnames: r\nchannel: {missingChannelMode: Create}",
       "OVManager configuration channel/missingChannelMode must be ignore, error or create"},
      {"rnames: r\nchannel: {colour: blue}", "Unknown configuration element channel/colour in OVManager"},
      {"rnames: r\nextra: 1", "Unknown configuration element extra in OVManager"},
      {"rnames: r\nauthentication: {certificate: a, certificateFile: b}", "You cannot specify both"},
      {"rnames: r\ncreateChannelPermissions: [a]",
       "OVManager configuration createChannelPermissions must be a map not list"},
      {"rnames: r\ncreateChannelPermissions: {'@host': [publish]}",
       "OVManager configuration createChannelPermissions entry @host must be of the format user@host or a group"},
      {"rnames: r\ncreateChannelPermissions: {'user@': [publish]}",
       "OVManager configuration createChannelPermissions entry user@ must be of the format user@host or a group"},
      {"rnames: r\ncreateChannelPermissions: {admins: []}",
       "permission list can't be empty for OVManager configuration createChannelPermissions/admins"},
      {"rnames: r\ncreateChannelPermissions: {admins: publish}",
       "permission list for OVManager configuration createChannelPermissions/admins must be a list not string"},
      {"rnames: r\ncreateChannelPermissions: {'100%s': 7}",
       "permission list for OVManager configuration createChannelPermissions/100%s must be a list not string"},
      {"rnames: r\ncreateChannelPermissions: {admins: [{a: 1}]}",
       "permission type for OVManager configuration createChannelPermissions/admins must be a string not map"},
      {"rnames: r\ncreateChannelPermissions: {admins: [publish, read]}",
       "Invalid permission read specified for OVManager configuration createChannelPermissions/admins"},
  };
  for (const Case& c : cases) {
    std::string failure = failureFor(c.yaml);
    EXPECT_EQ(failure.rfind(c.error, 0), 0u) << c.yaml << "\n gave: " << failure;
  }
}

TEST(OVManagerConfig, PermissionKeysMustBeTexts) {
  map_t config = yamlMap("rnames: r");
  list_t names;
  names.push_back(data_t("publish"));
  config[data_t("createChannelPermissions")] = data_t(map_t{{data_t(int64_t(1)), data_t(std::move(names))}});
  EXPECT_EQ(failureOf([&] { OVManagerConfig(config, {}, Logger(kCategory)); }),
            "OVManager configuration createChannelPermissions map keys must be strings not int");
}

TEST(OVManagerConfig, PermissionNamesInAnyCaseKeepOrderAndDuplicates) {
  OVManagerConfig c(yamlMap("rnames: r\ncreateChannelPermissions:\n"
                            "  ops: [publish, 'Last eid', FULL, publish]\n"
                            "  'bob@host': [manage_acl, lasteid, Subscribe, purge, 'MANAGE ACL', manageacl, last_eid]"),
                    {}, Logger(kCategory));
  EXPECT_EQ(c.permissionNames.size(), 10u);
  ASSERT_EQ(c.createChannelPermissions.size(), 2u);
  for (const ChannelPermissionGrant& grant : c.createChannelPermissions) {
    if (grant.name == "ops") {
      EXPECT_TRUE(grant.isGroup);
      EXPECT_EQ(grant.permissions,
                (std::vector<int>{skelder::sChannelPermission::PUBLISH, skelder::sChannelPermission::LAST_EID,
                                  skelder::sPermission::FULL_PRIVILEGE, skelder::sChannelPermission::PUBLISH}));
    } else {
      EXPECT_EQ(grant.name, "bob@host");
      EXPECT_FALSE(grant.isGroup);
      using P = skelder::sPermission;
      using C = skelder::sChannelPermission;
      EXPECT_EQ(grant.permissions,
                (std::vector<int>{P::MANAGE_ACL, C::LAST_EID, C::SUBSCRIBE, P::PURGE, P::MANAGE_ACL, P::MANAGE_ACL,
                                  C::LAST_EID}));
    }
  }
  std::unordered_map<std::string, const int> names{{"FULL", 99}};
  populatePemissionToIntMap(names);
  EXPECT_EQ(names.at("FULL"), 99);
  EXPECT_EQ(names.size(), 10u);
}

TEST(OVManagerConfig, ChannelPatternsChooseTablesAndTheDefault) {
  PluginLogScope log(TRW_LOG_DEBUG);
  OVManagerConfig c(yamlMap("rnames: r"), patterned({{"all", ".*"}, {"orders", "a.*"}}), Logger(kCategory));
  ASSERT_EQ(c.channelPatterns.size(), 1u);
  EXPECT_EQ(c.channelPatterns.count("a.*"), 1u);
  ASSERT_EQ(c.defaultChainDefinition.plugins.size(), 2u);
  // channelPattern stays for the transport to accept.
  EXPECT_EQ(c.defaultChainDefinition.plugins.back().config.size(), 1u);
  auto debug = log.at(TRW_LOG_DEBUG);
  EXPECT_NE(std::find(debug.begin(), debug.end(),
                      "<connectivity.OVManager.manager> Using chain def orders for pattern a.*"),
            debug.end());
  struct Case {
    Definitions definitions;
    const char* error;
  } cases[] = {
      {patterned({{"one", "a.*"}, {"two", "a.*"}}), "Multiple dynamic chains have the same channelPattern a.*"},
      {patterned({{"one", ".*"}, {"two", ".*"}}), "Multiple dynamic chains have the same channelPattern .*"},
      {{{"bare", chainWithTransport("port: 1")}},
       "dynamicChain bare configuration for OVTransport does not contain a channelPattern"},
      {{{"typed", chainWithTransport("channelPattern: [a]")}},
       "dynamicChain configuration for OVTransport channelPattern must be a string not list"},
      {{{"empty", ChainDefinition()}}, "dynamicChain empty configuration for OVTransport does not contain a channelPattern"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureFor("rnames: r", c.definitions), c.error);
  // Patterns are compiled only when a channel is looked up.
  EXPECT_EQ(failureFor("rnames: r", patterned({{"broken", "("}})), "");
}

TEST(OVManagerConfig, TheClientLogLevelComesFromTheEnvironment) {
  ::setenv("VQ_OVCLIENTLOGLEVEL", "3", 1);
  EXPECT_EQ(OVManagerConfig(yamlMap("rnames: r"), {}, Logger(kCategory)).clientLogLevel, 3);
  ::setenv("VQ_OVCLIENTLOGLEVEL", "loud", 1);
  EXPECT_EQ(failureFor("rnames: r"), "OVManager environment variable VQ_OVCLIENTLOGLEVEL must be an integer");
  ::unsetenv("VQ_OVCLIENTLOGLEVEL");
}

TEST(OVManagerConfig, FindsTheOneDefinitionWhosePatternMatchesTheWholeName) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> patterns;
    const char* channel;
    const char* chosen;  // the definition, or "" when it fails
    const char* error;
  } cases[] = {
      {{{"a", "a.*"}, {"b", ".*b"}}, "ab", "", "Multiple dynamicChains match channel ab"},
      {{{"a", "a.*"}, {"all", ".*"}}, "xa", "all", ""},
      {{{"a", "a.*"}}, "xa", "", "Could not find a dynamicChain to match channel xa"},
      {{{"a", "a"}}, "ab", "", "Could not find a dynamicChain to match channel ab"},
      {{{"a", "a.*"}, {"all", ".*"}}, "ab", "a", ""},
      {{{"cafe", "caf."}}, "caf\xc3\xa9", "cafe", ""},
      {{{"broken", "("}}, "x", "", "Error matching channel name: U_REGEX_MISMATCHED_PAREN"},
      {{{"a", "a.*"}}, "bad\xff", "", "Failed to allocate memory in CUTF8 library"},
  };
  for (const Case& c : cases) {
    Definitions definitions = patterned(c.patterns);
    // Each definition is told apart by the codec's name.
    for (auto& [name, definition] : definitions) definition.plugins.front().pluginName = name;
    OVManagerConfig config(yamlMap("rnames: r"), definitions, Logger(kCategory));
    if (*c.chosen != 0) {
      EXPECT_EQ(config.findChain(c.channel).plugins.front().pluginName, c.chosen) << c.channel;
    } else {
      EXPECT_EQ(failureOf([&] { config.findChain(c.channel); }), c.error) << c.channel;
    }
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
