// The configuration loader and its records, through the exported functions,
// on the files in configs/ (one with an inclusion from another directory)
// and on small files that each case writes from a template.
#include "vqiaf/vq_ConfigFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vqcommon/vq_sysinfo.h"
#include "vqiaf/VUD_Log.h"

namespace {

const std::string kConfigs = VQ_CONFIG_TEST_FILES;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> strings(char** list) {
  std::vector<std::string> result;
  for (char** s = list; s != nullptr && *s != nullptr; ++s) result.emplace_back(*s);
  return result;
}

// A fresh ConfigFile per test, with the adapter log in a file of its own
// at DEBUG.
class ConfigFileTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = testing::TempDir() + "vq_config_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(m_dir.c_str(), 0700);
    m_log = m_dir + "/adapter.log";
    ASSERT_EQ(VUD_LogSetup(8, m_log.c_str(), 1, 1), 0);
    config = vq_ConfigFile_getConfig();
  }
  void TearDown() override {
    vq_ConfigFile_closeConfig();
    VUD_LogSetup(7, "stdout", 0, 1);
    for (const std::string& file : m_files) unlink(file.c_str());
    unlink(m_log.c_str());
    rmdir(m_dir.c_str());
  }

  // A file of the minimal valid configuration with the given parts in
  // place of its defaults.
  std::string write(const std::string& engines, const std::string& mapping = "<mapping/>",
                    const std::string& java = "",
                    const std::string& transports = "<transport name=\"T\" library=\"libt.so\"/>") {
    std::string path = m_dir + "/config" + std::to_string(m_files.size()) + ".xml";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<adapter-config>\n" << java << "<transports>" << transports
                        << "</transports>\n<codecs><codec name=\"C\" library=\"libc.so\"/></codecs>\n"
                        << mapping << "\n" << engines << "\n</adapter-config>\n";
    m_files.push_back(path);
    return path;
  }

  std::string log() const { return readFile(m_log); }

  ConfigFile** config = nullptr;

 private:
  std::string m_dir;
  std::string m_log;
  std::vector<std::string> m_files;
};

constexpr const char* kVeloq = "<veloq><sinks><sink host=\"h\" port=\"1\"/></sinks></veloq>";

TEST_F(ConfigFileTest, LoadsEveryRecordOfAFullFileWithItsInclusion) {
  std::string path = kConfigs + "adapter.xml";
  ASSERT_EQ(vq_ConfigFile_load(config, path.c_str()), 0) << vq_ConfigFile_getLastError(config);
  EXPECT_EQ(std::string(vq_ConfigFile_getConfigFileName(config)), path);

  LoggingProperties* logging = vq_ConfigFile_getVUDLoggingProperties(config);
  ASSERT_NE(logging, nullptr);
  EXPECT_EQ(logging->level, 8);
  EXPECT_STREQ(logging->file, "adapter.log");
  EXPECT_EQ(vq_ConfigFile_getUpstreamEventLoggingProperties(config)->level, 7);
  EXPECT_EQ(vq_ConfigFile_getDownstreamEventLoggingProperties(config), nullptr);
  EXPECT_EQ(vq_ConfigFile_getPluginLoggingProperties(config)->level, 6);

  JvmProperties* jvm = vq_ConfigFile_getJvmProperties(config);
  ASSERT_NE(jvm, nullptr);
  EXPECT_EQ(strings(jvm->options), (std::vector<std::string>{"-Xmx64m", "-Dkeystore.password=hunter2"}));
  EXPECT_EQ(strings(jvm->classPath), std::vector<std::string>{"lib/one.jar"});
  ASSERT_NE(jvm->properties[1], nullptr);
  EXPECT_STREQ(jvm->properties[0]->value, "s3cret");
  EXPECT_STREQ(jvm->properties[1]->name, "region");
  EXPECT_EQ(jvm->properties[2], nullptr);

  TransportSpec* transport = vq_ConfigFile_getTransportManagerProperties(config)->transports[0];
  EXPECT_EQ(transport->isLibrary, 1);
  EXPECT_STREQ(transport->library, "libtransport1.so");
  EXPECT_STREQ(transport->properties->name, "Transport1");
  EXPECT_STREQ(transport->properties->properties[1]->value, "secret-token");
  EXPECT_EQ(transport->timestampConfig.logUpstream, 1);
  EXPECT_EQ(transport->timestampConfig.logLevel, 8);
  CodecSpec* codec = vq_ConfigFile_getCodecManagerProperties(config)->codecs[0];
  EXPECT_EQ(codec->isLibrary, 0);
  EXPECT_STREQ(codec->className, "com.example.Codec");
  EXPECT_STREQ(codec->jarName, "codec.jar");
  EXPECT_EQ(codec->timestampConfig.recordUpstream + codec->timestampConfig.recordDownstream, 2);

  SemanticMapperProperties* mapper = vq_ConfigFile_getSemanticMapperProperties(config);
  EXPECT_EQ(mapper->timestampConfig.logRoundtrip, 1);
  EXPECT_EQ(mapper->timestampConfig.logLevel, 7);
  EXPECT_EQ(mapper->unmappedDownstreamLogLevel, 8);
  EXPECT_EQ(mapper->unmappedUpstreamLogLevel, 0);
  SemanticMapperEventType* event = mapper->eventTypes[0];
  EXPECT_STREQ(event->fullName, "pkg.Trade");
  EXPECT_EQ(event->copyUnmappedToPayload, 1);
  EXPECT_EQ(event->inject, 1);
  EXPECT_EQ(event->breakUpstream, 1);
  EXPECT_EQ(event->downstreamIDRules->rules[0]->test, 4);
  EXPECT_STREQ(event->downstreamIDRules->rules[0]->value, "trade");
  EXPECT_EQ(strings(event->upstreamIDRules->rules[0]->fields), (std::vector<std::string>{"a", "b"}));
  EXPECT_STREQ(event->mapRules[0]->veloqField, "price");
  EXPECT_EQ(event->mapRules[0]->type, 1);
  EXPECT_EQ(event->mapRules[1]->type, 8);
  EXPECT_STREQ(event->mapRules[1]->referenceType, "dictionary<string,string>");
  SemanticMapperEventType* unmapped = mapper->eventTypes[1];
  EXPECT_EQ(unmapped->kind, 1);
  EXPECT_EQ(unmapped->fullName, nullptr);
  EXPECT_EQ(unmapped->direction, 1);
  EXPECT_EQ(unmapped->mapRules, nullptr);
  EXPECT_EQ(mapper->eventTypes[2], nullptr);

  VeloqTransportProperties* veloq = vq_ConfigFile_getVeloqTransportProperties(config);
  EXPECT_EQ(veloq->enabled, 1);
  EXPECT_EQ(veloq->parallelConnectionLimit, 3u);
  ASSERT_EQ(veloq->sinkCount, 2);
  EXPECT_EQ(veloq->sinks[0].sendEvents, 1);
  EXPECT_EQ(veloq->sinks[1].sendEvents, 0);  // only the exact "true" counts
  EXPECT_EQ(veloq->sinks[1].port, 0);
  ASSERT_EQ(veloq->sourceCount, 2);
  EXPECT_EQ(strings(veloq->sources[0].channels), (std::vector<std::string>{"a", "b", "c d"}));
  EXPECT_EQ(veloq->sources[0].disconnectable, 1);
  EXPECT_EQ(strings(veloq->sources[1].channels), std::vector<std::string>{""});
  OVTransportProperties* ov = vq_ConfigFile_getOVTransportProperties(config);
  ASSERT_NE(ov, nullptr);
  EXPECT_STREQ(ov->realms, "r1");
  EXPECT_EQ(strings(ov->channels), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ConfigFileTest, TheLogNeverShowsSecretOrTransformedValues) {
  std::string path = kConfigs + "adapter.xml";
  ASSERT_EQ(vq_ConfigFile_load(config, path.c_str()), 0);
  std::string text = log();
  EXPECT_NE(text.find("name = \"password\", value = \"****\""), std::string::npos);
  EXPECT_NE(text.find("name = \"region\", value = \"north\""), std::string::npos);
  EXPECT_NE(text.find("name = \"token\", value = \"****\""), std::string::npos);
  EXPECT_NE(text.find("option = \"-Dkeystore.password=****\""), std::string::npos);
  EXPECT_NE(text.find("Doc is len="), std::string::npos);
  EXPECT_NE(text.find("xml:base=\"included/transports.xml\""), std::string::npos);
  for (const char* secret : {"s3cret", "hunter2", "secret-token", "k-123"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ConfigFileTest, TransformsAreRegisteredAndAFailedOneKeepsFailing) {
  std::string plain = write(kVeloq);
  ASSERT_EQ(vq_ConfigFile_load(config, plain.c_str()), 0);
  EXPECT_TRUE(vq_ConfigFile_rewriteProperties(config));

  std::string path = kConfigs + "adapter.xml";
  ASSERT_EQ(vq_ConfigFile_load(config, path.c_str()), 0);
  VQ_EventTransportProperty* token = vq_ConfigFile_getTransportManagerProperties(config)->transports[0]->properties->properties[1];
  // The transform class cannot run here (it is on no class path): the
  // rewrite fails and the value is gone rather than used untransformed; the
  // failure is not forgotten.
  EXPECT_FALSE(vq_ConfigFile_rewriteProperties(config));
  EXPECT_EQ(token->value, nullptr);
  EXPECT_FALSE(vq_ConfigFile_rewriteProperties(config));
  EXPECT_NE(log().find("Error while transforming property"), std::string::npos);
}

TEST_F(ConfigFileTest, FilesThatCannotBeReadIncludedOrValidated) {
  std::string missing = kConfigs + "no-such.xml";
  EXPECT_EQ(vq_ConfigFile_load(config, missing.c_str()), 2);
  EXPECT_EQ(std::string(vq_ConfigFile_getLastError(config)).rfind("Opening of configuration file \"" + missing + "\" failed: ", 0), 0u);

  std::string broken = write(kVeloq);
  std::ofstream(broken, std::ios::app) << "<unclosed>";
  EXPECT_EQ(vq_ConfigFile_load(config, broken.c_str()), 2);
  EXPECT_EQ(std::string(vq_ConfigFile_getLastError(config)), "Parsing of configuration file \"" + broken + "\" failed");
  // The parser's first complaint, in one line naming the file and its line.
  ASSERT_NE(vq_ConfigFile_getParseCause(), nullptr);
  const std::string cause = vq_ConfigFile_getParseCause();
  EXPECT_EQ(cause.rfind(broken + ":", 0), 0u) << cause;
  EXPECT_NE(cause.find(": Extra content at the end of the document"), std::string::npos) << cause;
  EXPECT_EQ(cause.find('\n'), std::string::npos) << cause;

  std::string order = kConfigs + "wrong-order.xml";
  EXPECT_EQ(vq_ConfigFile_load(config, order.c_str()), 2);
  EXPECT_STREQ(vq_ConfigFile_getLastError(config), "Document does not match dtd");
  // The validator's first complaint, in one line naming the file and line,
  // and every complaint logged so: no blank lines between them.
  ASSERT_NE(vq_ConfigFile_getParseCause(), nullptr);
  const std::string invalid = vq_ConfigFile_getParseCause();
  EXPECT_TRUE(std::regex_search(invalid, std::regex("^" + order + ":[1-9][0-9]*: "))) << invalid;
  EXPECT_EQ(invalid.find('\n'), std::string::npos) << invalid;
  EXPECT_NE(log().find("libXML error: " + invalid + "\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("\n\n"), std::string::npos) << log();

  // A missing included file would silently drop configuration.
  std::string inclusion = kConfigs + "missing-inclusion.xml";
  EXPECT_EQ(vq_ConfigFile_load(config, inclusion.c_str()), 2);
  EXPECT_EQ(std::string(vq_ConfigFile_getLastError(config)),
            "Processing of XML inclusions in configuration file \"" + inclusion + "\" failed");
  EXPECT_NE(log().find("Error processing inclusions"), std::string::npos);
}

TEST_F(ConfigFileTest, ContentRulesAndTheirMessages) {
  struct Case {
    const char* name;
    std::string engines;
    std::string mapping;
    std::string java;
    std::string transports;
    int status;
    const char* logged;  // "" for none
  };
  const std::string noEngines;
  const std::string dflt = "<mapping/>";
  const std::string transport = "<transport name=\"T\" library=\"libt.so\"/>";
  auto sink = [](const std::string& attributes) {
    return "<veloq><sinks " + attributes + "><sink host=\"h\" port=\"1\"/></sinks></veloq>";
  };
  auto port = [](const std::string& value) {
    return "<veloq><sinks><sink host=\"h\" port=\"" + value + "\"/></sinks></veloq>";
  };
  auto event = [](const std::string& attributes, const std::string& rules, const std::string& maps) {
    return "<mapping><event name=\"E\" encoder=\"C\" " + attributes + "><id-rules>" + rules +
           "</id-rules><mapping-rules>" + maps + "</mapping-rules></event></mapping>";
  };
  const Case cases[] = {
      {"no engines", noEngines, dflt, "", transport, 3, ":-1: Missing \"veloq\" or \"ov\" element"},
      {"veloq disabled only", "<veloq enabled=\"false\"/>", dflt, "", transport, 3,
       "Attribute \"enabled\" for <veloq> element is set to false"},
      {"veloq enabled neither", "<veloq enabled=\"yes\"/>", dflt, "", transport, 3,
       "Invalid value given for attribute \"enabled\" in <veloq> element"},
      {"port 65536", port("65536"), dflt, "", transport, 3, "Illegal value \"65536\" for \"port\" attribute"},
      {"port with letters", port("12ab"), dflt, "", transport, 3, "Illegal value \"12ab\" for \"port\" attribute"},
      {"port 65535", port("65535"), dflt, "", transport, 0, ""},
      // C notation and an exponent are refused with what is wrong (the
      // file's grammar already refuses blanks and a sign in an attribute).
      {"port in hexadecimal", port("0x10"), dflt, "", transport, 3,
       "Illegal value \"0x10\" for \"port\" attribute: it is hexadecimal, which is not taken here"},
      {"port with an exponent", port("1e3"), dflt, "", transport, 3,
       "Illegal value \"1e3\" for \"port\" attribute: it is not a whole number"},
      {"limit 0", sink("parallelConnectionLimit=\"0\""), dflt, "", transport, 3,
       "Illegal value \"0\" for \"parallelConnectionLimit\" attribute"},
      {"limit -1", sink("parallelConnectionLimit=\"-1\""), dflt, "", transport, 3,
       "Illegal value \"-1\" for \"parallelConnectionLimit\" attribute"},
      {"limit 1025", sink("parallelConnectionLimit=\"1025\""), dflt, "", transport, 3,
       "Illegal value \"1025\" for \"parallelConnectionLimit\" attribute"},
      {"limit 1024", sink("parallelConnectionLimit=\"1024\""), dflt, "", transport, 0, ""},
      {"source without channels", "<veloq><sources><source host=\"h\" port=\"2\"/></sources></veloq>", dflt, "",
       transport, 3, "Missing \"channels\" attribute"},
      {"orventis disabled, veloq kept", std::string(kVeloq) + "<orventis enabled=\"false\"><subscriber channels=\"c\"/></orventis>",
       dflt, "", transport, 0, "Attribute \"enabled\" for <orventis> element is set to false"},
      {"orventis both realms and properties",
       "<orventis realms=\"r\" ov-properties=\"p\"><subscriber channels=\"c\"/></orventis>", dflt, "", transport, 3,
       "Cannot provide both realms and ov-properties"},
      {"orventis without channels", "<orventis><subscriber channels=\" , \"/></orventis>", dflt, "", transport, 3,
       "Must specify at least one channel to subscribe to"},
      {"java transformLibrary only drops java", kVeloq, dflt,
       "<java><property name=\"p\" value=\"v\" transformLibrary=\"libx.so\"/></java>", transport, 0,
       "\"transformLibrary\" not implemented"},
      {"transport transformLibrary", kVeloq, dflt, "",
       "<transport name=\"T\" library=\"l\"><property name=\"p\" value=\"v\" transformLibrary=\"x\"/></transport>", 3,
       "\"transformLibrary\" not implemented"},
      {"transport with library and className", kVeloq, dflt, "",
       "<transport name=\"T\" library=\"l\" className=\"c\"/>", 3,
       "\"transport\" element has both \"library\" and \"className\" attributes"},
      {"transport with neither", kVeloq, dflt, "", "<transport name=\"T\"/>", 3,
       "\"transport\" element must include \"name\" and either \"library\" or \"className\" attributes"},
      {"unknown timestamp keyword", kVeloq, dflt, "", "<transport name=\"T\" library=\"l\" logTimestamps=\"sideways\"/>",
       0, "Ignoring unknown timestamp logging configuration keyword: sideways"},
      {"map of blanks only", kVeloq, event("", "", "<map veloq=\"  \" type=\"string\"/>"), "", transport, 3,
       "At least one of \"transport\" and \"veloq\" must have a value"},
      {"reference without type", kVeloq, event("", "", "<map veloq=\"r\" type=\"reference\"/>"), "", transport, 0, ""},
      {"reference without type, injected", kVeloq, event("inject=\"true\"", "", "<map veloq=\"r\" type=\"reference\"/>"),
       "", transport, 3, "Reference type not specified for an event type that is to be injected."},
      {"== without value", kVeloq, event("", "<downstream><id fields=\"f\" test=\"==\"/></downstream>", ""), "",
       transport, 3, "Missing \"value\" attribute"},
      {"exists with value", kVeloq, event("", "<downstream><id fields=\"f\" test=\"exists\" value=\"v\"/></downstream>", ""),
       "", transport, 3, "The \"value\" attribute should not be present for tests of this type"},
      {"contains with value", kVeloq, event("", "<downstream><id fields=\"f\" test=\"contains\" value=\"v\"/></downstream>", ""),
       "", transport, 0, ""},
      {"unknown test", kVeloq, event("", "<downstream><id fields=\"f\" test=\"like\"/></downstream>", ""), "", transport,
       3, "Unknown value for \"test\" attribute: \"like\""},
      {"empty fields", kVeloq, event("", "<downstream><id fields=\" ,\" test=\"exists\"/></downstream>", ""), "",
       transport, 3, "Empty \"fields\" attribute"},
      {"event without encoder", kVeloq,
       "<mapping><event name=\"E\"><id-rules/><mapping-rules/></event></mapping>", "", transport, 3,
       "Missing \"encoder\" attribute"},
      {"downstream event without encoder", kVeloq,
       "<mapping><event name=\"E\" direction=\"downstream\"><id-rules/><mapping-rules/></event></mapping>", "",
       transport, 0, ""},
      {"unmapped with upstream rules", kVeloq,
       "<mapping><unmapped transport=\"T\" encoder=\"C\"><id-rules><upstream/></id-rules></unmapped></mapping>", "",
       transport, 3, "Expecting \"downstream\" element, got \"upstream\""},
      {"unmapped with package and no name", kVeloq,
       "<mapping><unmapped package=\"p\" transport=\"T\" encoder=\"C\"><id-rules/></unmapped></mapping>", "",
       transport, 3, "Cannot specify \"package\" with no \"name\" attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write(c.engines, c.mapping, c.java, c.transports);
    size_t logged = log().size();
    EXPECT_EQ(vq_ConfigFile_load(config, path.c_str()), c.status) << vq_ConfigFile_getLastError(config);
    std::string lines = log().substr(logged);
    if (*c.logged != '\0') {
      EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    }
  }
}

TEST_F(ConfigFileTest, MessagesNameTheFileAndTheLine) {
  std::string none = write("");
  EXPECT_EQ(vq_ConfigFile_load(config, none.c_str()), 3);
  EXPECT_EQ(std::string(vq_ConfigFile_getLastError(config)), none + ":-1: Missing \"veloq\" or \"ov\" element");
  std::string badPort = write("<veloq><sinks><sink host=\"h\" port=\"65536\"/></sinks></veloq>");
  EXPECT_EQ(vq_ConfigFile_load(config, badPort.c_str()), 3);
  EXPECT_EQ(std::string(vq_ConfigFile_getLastError(config)),
            badPort + ":6: Couldn't parse \"veloq\" element -- see log file for details");
  EXPECT_NE(log().find(badPort + ":6: Illegal value \"65536\" for \"port\" attribute"), std::string::npos);
}

TEST_F(ConfigFileTest, DefaultsOfEnginesAndTheJavaRecordDropped) {
  std::string path = write(kVeloq, "<mapping/>", "<java><property name=\"p\" value=\"v\" transformLibrary=\"x\"/></java>");
  ASSERT_EQ(vq_ConfigFile_load(config, path.c_str()), 0);
  EXPECT_EQ(vq_ConfigFile_getJvmProperties(config), nullptr);
  EXPECT_EQ(vq_ConfigFile_getOVTransportProperties(config), nullptr);
  VeloqTransportProperties* veloq = vq_ConfigFile_getVeloqTransportProperties(config);
  int cpus = vq_numberOfCPUs();
  EXPECT_EQ(veloq->parallelConnectionLimit, cpus >= 2 ? static_cast<uint32_t>(cpus / 2) : 1u);
  EXPECT_EQ(veloq->sinks[0].sendEvents, 1);
  EXPECT_EQ(veloq->sinks[0].disconnectable, 0);
  EXPECT_EQ(vq_ConfigFile_getVUDLoggingProperties(config), nullptr);
}

TEST_F(ConfigFileTest, BackupsRotateSwapAndFlush) {
  std::string first = write(kVeloq, "<mapping/>", "", "<transport name=\"First\" library=\"l\"/>");
  std::string second = write(kVeloq, "<mapping/>", "", "<transport name=\"Second\" library=\"l\"/>");
  std::string rejected = write("", "<mapping/>", "", "<transport name=\"Third\" library=\"l\"/>");
  auto currentName = [&] {
    return std::string(vq_ConfigFile_getTransportManagerProperties(config)->transports[0]->properties->name);
  };
  ASSERT_EQ(vq_ConfigFile_load(config, first.c_str()), 0);
  ASSERT_EQ(vq_ConfigFile_load(config, second.c_str()), 0);
  EXPECT_EQ(currentName(), "Second");
  vq_ConfigFile_swapBackups(config);
  EXPECT_EQ(currentName(), "First");
  vq_ConfigFile_flushBackups(config);
  vq_ConfigFile_swapBackups(config);  // the backup is empty now
  EXPECT_EQ(vq_ConfigFile_getTransportManagerProperties(config), nullptr);
  vq_ConfigFile_swapBackups(config);
  EXPECT_EQ(currentName(), "First");
  // A rejected load keeps the records in force and empties the backup.
  ASSERT_EQ(vq_ConfigFile_load(config, second.c_str()), 0);
  EXPECT_EQ(vq_ConfigFile_load(config, rejected.c_str()), 3);
  EXPECT_EQ(currentName(), "Second");
  vq_ConfigFile_swapBackups(config);
  EXPECT_EQ(vq_ConfigFile_getTransportManagerProperties(config), nullptr);
}

}  // namespace
