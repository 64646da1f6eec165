// The entry families of the test plug-in library (tests/plugins/), loaded
// as the host loads a plug-in library: codecs and transports through the
// engine's C plug-in wrappers, chain managers through their entries over the
// stand-in host, every call by the exported name.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CodecHarness.h"
#include "LibrarySymbols.h"
#include "PluginLogScope.h"
#include "SdkChainHost.h"
#include "connectivity/CPluginBase.h"
#include "connectivity/CodecC.h"
#include "connectivity/TransportC.h"
#include "connectivity/sdk/MapExtractor.h"
#include "connectivity/get.h"
#include "connectivity/vq_version.h"
#include "testsupport/CPluginLibrary.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::ConnectivityHostScope;
using com::veloq::zavuvivivu::testsupport::exportedSymbols;
using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::RecordingSide;
using com::veloq::zavuvivivu::testsupport::SdkChainHost;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;
using com::veloq::zavuvivivu::testsupport::TestChain;
using Texts = std::vector<std::string>;

const char* const kClasses[] = {"ProbeCodec", "UpperCaseCodec", "BufferEventCodec", "EchoTransport", "ChannelManager"};

void* library() {
  static void* handle = CPluginBase::openDll(VQ_SDK_TEST_PLUGINS, "sdktest");
  return handle;
}

template <typename F>
F entry(const std::string& prefix, const std::string& className) {
  void* symbol = dlsym(library(), (prefix + className).c_str());
  if (symbol == nullptr) throw std::runtime_error("not exported: " + prefix + className);
  return reinterpret_cast<F>(symbol);
}

std::vector<Message> batch(std::initializer_list<const char*> texts) {
  std::vector<Message> messages;
  for (const char* text : texts) messages.emplace_back(data_t(text));
  return messages;
}

TEST(SdkEntryPoints, TheLibraryExportsItsFamiliesAndNothingElse) {
  const std::set<std::string> symbols = exportedSymbols(VQ_SDK_TEST_PLUGINS);
  std::regex family("_?trw_[A-Za-z_]+_(ProbeCodec|UpperCaseCodec|BufferEventCodec|EchoTransport|ChannelManager)");
  for (const std::string& symbol : symbols) EXPECT_TRUE(std::regex_match(symbol, family)) << symbol;
  EXPECT_EQ(symbols.size(), 3 * 12u + 10u + 15u);
  for (const char* marker : {"_trw_plugin_checkIsCodec_ProbeCodec", "_trw_plugin_checkIsTransport_EchoTransport",
                             "_trw_plugin_checkIsTransport_ChannelManager",
                             "_trw_plugin_checkIsChainManager_ChannelManager"}) {
    EXPECT_EQ(symbols.count(marker), 1u) << marker;
  }
}

TEST(SdkEntryPoints, VersionsAndNullDestroys) {
  for (const char* c : kClasses) {
    EXPECT_EQ(entry<trw_plugin_api_version_t>(TRW_ENTRY_API_VERSION, c)(), 4u) << c;
    EXPECT_STREQ(entry<trw_plugin_product_version_t>(TRW_ENTRY_PRODUCT_VERSION, c)(), VQ_ZAVUVIVIVU_FULL_VERSION);
    EXPECT_EQ(entry<trw_plugin_call_t>(TRW_ENTRY_DESTROY, c)(nullptr), 0) << c;
  }
  EXPECT_EQ(entry<trw_plugin_call_t>(TRW_ENTRY_CHAINMANAGER_DESTROY, "ChannelManager")(nullptr), 0);
}

TEST(SdkEntryPoints, NullHandlesAreRefusedWithALogLine) {
  PluginLogScope log;
  EXPECT_EQ(entry<trw_plugin_call_t>(TRW_ENTRY_START, "ProbeCodec")(nullptr), 1);
  EXPECT_EQ(entry<trw_chainmanager_create_transport_t>(TRW_ENTRY_CHAINMANAGER_CREATE_TRANSPORT, "ChannelManager")(
                nullptr, "c", data_t(map_t()).raw(), nullptr, "", trw_underlying_vector_t{}, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(log.at(TRW_LOG_ERROR), (Texts{"<connectivity> Exception from start: a null plug-in handle",
                                          "<connectivity> Exception from createTransport: a null plug-in handle"}));
}

// A codec and a transport of the library in a chain, as the engine wraps
// them.
struct WrapperScope {
  std::unique_ptr<CodecC> codec(data_t configuration) {
    return std::make_unique<CodecC>("p", "c", "ProbeCodec", VQ_SDK_TEST_PLUGINS, configuration, chain);
  }
  PluginLogScope log;
  ConnectivityHostScope host;
  std::shared_ptr<TestChain> chain = std::make_shared<TestChain>();
  std::shared_ptr<RecordingSide> next = std::make_shared<RecordingSide>();
};

TEST(SdkEntryPoints, ACodecPassesBatchesBothWaysDroppingWhatFails) {
  WrapperScope s;
  auto codec = s.codec(data_t(map_t{{data_t("suffix"), data_t("!")}}));
  codec->setNextTowardsHost(s.next);
  codec->setNextTowardsTransport(s.next);
  codec->start();
  codec->hostReady();
  std::vector<Message> messages = batch({"a", "drop", "c"});
  codec->sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  messages = batch({"boom", "b"});
  codec->sendBatchTowardsHost(messages.data(), messages.data() + messages.size());
  EXPECT_EQ(s.next->texts(), (Texts{"transport a!", "transport c!", "host b<"}));
  EXPECT_EQ(s.log.at(TRW_LOG_WARN),
            Texts{"<connectivity.p.c> Error while transforming message: boom refused; "
                  "Message<metadata={}, payload=boom> will be dropped."});
}

TEST(SdkEntryPoints, AFieldCodecConvertsItsFieldsInAChain) {
  WrapperScope s;
  CodecC codec("upper", "c", "UpperCaseCodec", VQ_SDK_TEST_PLUGINS,
               data_t(map_t{{data_t("fields"), data_t("metadata.name")}}), s.chain);
  codec.setNextTowardsTransport(s.next);
  std::vector<Message> messages;
  messages.emplace_back(data_t("payload"), map_t{{data_t("name"), data_t("abc")}});
  messages.emplace_back(data_t("kept"));
  codec.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  EXPECT_EQ(s.next->texts(), (Texts{"transport payload", "transport kept"}));
  EXPECT_EQ(to_string(messages[0].getMetadataMap()), "{name:ABC}");
  EXPECT_THROW(CodecC("upper", "c", "UpperCaseCodec", VQ_SDK_TEST_PLUGINS,
                      data_t(map_t{{data_t("fields"), data_t("metadata")}}), s.chain),
               CPluginBase::PluginInvocationException);
  EXPECT_EQ(s.log.at(TRW_LOG_ERROR),
            Texts{"<connectivity.upper.c> Exception from create: Invalid configuration 'metadata' provided for upper, "
                  "should be metadata.<foo> or something similar"});
}

// The entry of a map value, or an empty value when absent.
const data_t& field(const data_t& map, const char* key) {
  static const data_t absent;
  const map_t& m = get<const map_t&>(map);
  auto found = m.find(data_t(key));
  return found == m.end() ? absent : found->second;
}

TEST(SdkEntryPoints, ABufferEventCodecTurnsBuffersIntoEventMapsAndBack) {
  WrapperScope s;
  map_t fields{{data_t("id"), data_t("requestId")}, {data_t("code"), data_t("http.statusCode")},
               {data_t("path"), data_t("http.path")}};
  CodecC codec("be", "c", "BufferEventCodec", VQ_SDK_TEST_PLUGINS,
               data_t(map_t{{data_t("fields"), data_t(std::move(fields))},
                            {data_t("constants"), data_t(map_t{{data_t("replyTo"), data_t("r1")}})}}),
               s.chain);
  codec.setNextTowardsHost(s.next);
  codec.setNextTowardsTransport(s.next);

  std::vector<Message> requests;
  requests.emplace_back(data_t(buffer_t("hi!", 3)),
                        map_t{{data_t("requestId"), data_t(int64_t{7})},
                              {data_t("http"), data_t(map_t{{data_t("path"), data_t("/a")}})}});
  requests.emplace_back(data_t("not a buffer"));
  codec.sendBatchTowardsHost(requests.data(), requests.data() + requests.size());
  const data_t& event = requests[0].getPayload();
  ASSERT_EQ(event.type(), trw_map);
  EXPECT_EQ(get<std::string>(field(event, "body")), "hi!");
  EXPECT_EQ(get<int64_t>(field(event, "id")), 7);
  EXPECT_EQ(get<std::string>(field(event, "path")), "/a");
  EXPECT_EQ(get<std::string>(field(event, "replyTo")), "r1");
  EXPECT_TRUE(field(event, "code").empty()) << "a path the metadata lacks adds nothing";
  EXPECT_EQ(get<std::string>(requests[1].getPayload()), "not a buffer");

  std::vector<Message> replies;
  replies.emplace_back(data_t(map_t{{data_t("id"), data_t(int64_t{7})},
                                    {data_t("code"), data_t(int64_t{201})},
                                    {data_t("body"), data_t("done")}}),
                       map_t{{data_t("http"), data_t("in the way")}});
  codec.sendBatchTowardsTransport(replies.data(), replies.data() + replies.size());
  const map_t& metadata = replies[0].getMetadataMap();
  EXPECT_EQ(com::veloq::zavuvivivu::testsupport::bytesOf(replies[0].getPayload()), "done");
  EXPECT_EQ(get<int64_t>(metadata.find(data_t("requestId"))->second), 7);
  const data_t& http = metadata.find(data_t("http"))->second;
  ASSERT_EQ(http.type(), trw_map) << "a value in the way of a nested path is replaced";
  EXPECT_EQ(get<int64_t>(field(http, "statusCode")), 201);
  EXPECT_TRUE(field(http, "path").empty());

  EXPECT_THROW(CodecC("be", "c", "BufferEventCodec", VQ_SDK_TEST_PLUGINS,
                      data_t(map_t{{data_t("fields"), data_t("requestId")}}), s.chain),
               CPluginBase::PluginInvocationException);
  EXPECT_EQ(s.log.at(TRW_LOG_ERROR),
            Texts{"<connectivity.be.c> Exception from create: BufferEventCodec: fields must be a map"});

  // Neither option is needed: the body alone makes the event.
  CodecC bare("be", "bare", "BufferEventCodec", VQ_SDK_TEST_PLUGINS, data_t(map_t()), s.chain);
  bare.setNextTowardsHost(s.next);
  std::vector<Message> plain;
  plain.emplace_back(data_t(buffer_t("x", 1)));
  bare.sendBatchTowardsHost(plain.data(), plain.data() + plain.size());
  ASSERT_EQ(plain[0].getPayload().type(), trw_map);
  EXPECT_EQ(get<std::string>(field(plain[0].getPayload(), "body")), "x");
}

TEST(SdkEntryPoints, FailedOperationsAreLoggedAndReportedToTheHost) {
  struct Case {
    const char* failIn;
    const char* entryPrefix;
    trw_log_level_t level;
    const char* line;
  } cases[] = {
      {"start", TRW_ENTRY_START, TRW_LOG_ERROR, "<connectivity.p.c> Exception from start: start refused"},
      {"shutdown", TRW_ENTRY_SHUTDOWN, TRW_LOG_WARN, "<connectivity.p.c> Exception from shutdown: shutdown refused"},
      {"hostReady", TRW_ENTRY_HOST_READY, TRW_LOG_WARN, "<connectivity.p.c> Unknown exception from hostReady"},
  };
  auto create = entry<trw_plugin_create_t>(TRW_ENTRY_CREATE, "ProbeCodec");
  auto destroy = entry<trw_plugin_call_t>(TRW_ENTRY_DESTROY, "ProbeCodec");
  for (const Case& c : cases) {
    PluginLogScope log;
    data_t config(map_t{{data_t("failIn"), data_t(c.failIn)}});
    trw_plugin_t codec = create("p", "c", config.raw(), nullptr, nullptr);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(entry<trw_plugin_call_t>(c.entryPrefix, "ProbeCodec")(codec), 1) << c.failIn;
    EXPECT_EQ(log.at(c.level), Texts{c.line});
    EXPECT_EQ(destroy(codec), 0);
  }
}

TEST(SdkEntryPoints, FailedCreationsLogUnderTheFallbackCategoryAndReturnNull) {
  PluginLogScope log;
  auto create = entry<trw_plugin_create_t>(TRW_ENTRY_CREATE, "ProbeCodec");
  EXPECT_EQ(create("p", "c", data_t(5).raw(), nullptr, nullptr), nullptr);
  EXPECT_EQ(create("p", "c", data_t(map_t{{data_t("bogus"), data_t(1)}}).raw(), nullptr, nullptr), nullptr);
  EXPECT_EQ(create(nullptr, "c", data_t(map_t()).raw(), nullptr, nullptr), nullptr);
  auto createManager = entry<trw_chainmanager_create_t>(TRW_ENTRY_CHAINMANAGER_CREATE, "ChannelManager");
  data_t failing(map_t{{data_t("fail"), data_t("x")}});
  EXPECT_EQ(createManager(failing.raw(), "m", "t", nullptr, data_t(map_t()).raw(), nullptr), nullptr);
  EXPECT_EQ(log.at(TRW_LOG_ERROR),
            (Texts{"<connectivity.p.c> Exception from create: Incorrect type in get (you asked for map but it's "
                   "actually integer)",
                   "<connectivity.p.c> Exception from create: Found unexpected items in the map 'ProbeCodec': 'bogus' ",
                   "<connectivity.(null).c> Exception from create: A name or text given to the plug-in is null",
                   "<connectivity.t.m> Exception from creating chain manager: x"}));
}

TEST(SdkEntryPoints, ATransportOfItsOwnSendsTowardsTheHost) {
  WrapperScope s;
  TransportC transport("echo", "c", "EchoTransport", VQ_SDK_TEST_PLUGINS, data_t(map_t()), s.chain);
  transport.setNextTowardsHost(s.next);
  transport.start();
  std::vector<Message> messages = batch({"x", "y"});
  transport.sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  EXPECT_EQ(s.next->texts(), (Texts{"host echo:x", "host echo:y"}));
}

// A UDP socket on a free loopback port.
struct Receiver {
  Receiver() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot bind a loopback socket");
    }
    port = ntohs(address.sin_port);
  }
  ~Receiver() { close(fd); }
  // The next datagram, or "" after 10 s.
  std::string next() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return "";
    char buffer[256];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }
  int fd;
  int port;
};

// The library's chain manager over the stand-in host, which makes, starts
// and destroys the chains' transports through the manager's entries.
struct ManagerScope {
  ManagerScope() {
    host.makeTransport = [this](void* factory, const std::string& chainId, const map_t& config,
                                const std::string& defaultChannel, const list_t& subscribe, void* chain) -> void* {
      void* made = entry<trw_chainmanager_create_transport_t>(TRW_ENTRY_CHAINMANAGER_CREATE_TRANSPORT, kClass)(
          manager, chainId.c_str(), data_t(config.copy()).raw(), &host, defaultChannel.c_str(), subscribe.raw(),
          factory, chain);
      transports.push_back(made);
      return made;
    };
    host.onStart = [](void* t) { EXPECT_EQ(entry<trw_plugin_call_t>(TRW_ENTRY_START, kClass)(t), 0); };
    host.onDestroy = [](void* t) {
      EXPECT_EQ(entry<trw_plugin_call_t>(TRW_ENTRY_SHUTDOWN, kClass)(t), 0);
      EXPECT_EQ(entry<trw_plugin_call_t>(TRW_ENTRY_DESTROY, kClass)(t), 0);
    };
  }
  ~ManagerScope() {
    if (manager != nullptr) entry<trw_plugin_call_t>(TRW_ENTRY_CHAINMANAGER_DESTROY, kClass)(manager);
  }
  trw_plugin_t create(const map_t& config, const map_t& definitions) {
    manager = entry<trw_chainmanager_create_t>(TRW_ENTRY_CHAINMANAGER_CREATE, kClass)(
        data_t(config.copy()).raw(), "sockets", "T", &host, data_t(definitions.copy()).raw(), nullptr);
    return manager;
  }
  trw_error_t call(const char* prefix) { return entry<trw_plugin_call_t>(prefix, kClass)(manager); }

  static constexpr const char* kClass = "ChannelManager";
  PluginLogScope log;
  StandInEnvironment environment;
  SdkChainHost host{&environment};
  trw_plugin_t manager = nullptr;
  std::vector<void*> transports;
};

map_t socketDefinitions(data_t port) {
  list_t plugins;
  plugins.push_back(data_t(map_t{{data_t("upper"), data_t(map_t())}}));
  plugins.push_back(data_t(map_t{{data_t("T"), data_t(map_t{{data_t("port"), std::move(port)}})}}));
  return map_t{{data_t("perChannel"), data_t(std::move(plugins))}};
}

TEST(SdkEntryPoints, AChainManagerMakesAChainPerChannelWhoseTransportWritesToItsSocket) {
  Receiver receiver;
  ManagerScope s;
  ASSERT_NE(s.create(map_t{{data_t("channelPrefix"), data_t("sock:")}}, socketDefinitions(data_t(receiver.port))),
            nullptr);
  EXPECT_EQ(s.environment.statuses()["user-sockets.status"], "STARTING");
  EXPECT_EQ(s.call(TRW_ENTRY_CHAINMANAGER_START), 0);
  EXPECT_EQ(s.environment.statuses()["user-sockets.status"], "ONLINE");
  s.host.announceChannel("sock:a", false);  // towards the host: no chain
  s.host.announceChannel("sock:a", true);
  ASSERT_EQ(s.transports.size(), 1u);
  ASSERT_NE(s.transports[0], nullptr);
  std::vector<Message> messages = batch({"hello", "world"});
  auto send = entry<trw_plugin_send_batch_t>(TRW_ENTRY_SEND_TOWARDS_TRANSPORT, ManagerScope::kClass);
  EXPECT_EQ(send(s.transports[0], reinterpret_cast<trw_underlying_message_t*>(messages.data()),
                 reinterpret_cast<trw_underlying_message_t*>(messages.data() + messages.size())),
            0);
  EXPECT_EQ(receiver.next(), "sock:a:hello");
  EXPECT_EQ(receiver.next(), "sock:a:world");
  EXPECT_EQ(s.call(TRW_ENTRY_CHAINMANAGER_SHUTDOWN), 0);
  Texts calls = s.host.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "addChannelListener connectivity.sockets.T prefix=sock:");
  EXPECT_EQ(calls[1].rfind("createChain sockets-sock:a manager=sockets channel= subscribe=[sock:a]", 0), 0u) << calls[1];
  EXPECT_EQ(calls[2], "startChain sockets-sock:a");
  EXPECT_EQ(calls[3].rfind("destroyChain sockets-sock:a", 0), 0u) << calls[3];
}

TEST(SdkEntryPoints, AFailedTransportIsLoggedThroughTheManager) {
  ManagerScope s;
  ASSERT_NE(s.create(map_t(), socketDefinitions(data_t("not a port"))), nullptr);
  EXPECT_EQ(s.call(TRW_ENTRY_CHAINMANAGER_START), 0);
  s.host.announceChannel("c", true);
  ASSERT_EQ(s.transports, std::vector<void*>{nullptr});
  Texts errors = s.log.at(TRW_LOG_ERROR);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("<connectivity.sockets.T> Exception from createTransport: stoi", 0), 0u) << errors[0];
  EXPECT_EQ(errors.back(),
            "<connectivity.sockets.T> Exception while calling onChannelCreated method on ChannelLifecycleListener: "
            "An error occurred while creating chain sockets-c for manager \"sockets\"");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
