// The classes of the SDK's test plug-in library, built on the SDK alone as
// a plug-in author would build them:
//
// - ProbeCodec: towards the transport appends its "suffix" option, towards
//   the host "<"; drops payloads "drop" and throws for "boom"; "failIn"
//   names an operation that throws (start, shutdown; hostReady throws an
//   int).
// - UpperCaseCodec: a field codec that upper-cases its text fields towards
//   the transport and lower-cases them towards the host.
// - EchoTransport: a transport the host makes itself; sends each message
//   back towards the host as "echo:" + payload.
// - ChannelManager: on start listens for channels under "channelPrefix" and
//   makes one chain per channel used towards the transport, from its one
//   definition; "fail" makes its constructor throw that text. Its
//   SocketTransport writes channel ":" payload to the UDP port of 127.0.0.1
//   that its "port" option names.
#include <arpa/inet.h>
#include <ctype.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "connectivity/get.h"
#include "connectivity/sdk/AbstractChainManager.h"
#include "connectivity/sdk/AbstractEncoderDecoder.h"
#include "connectivity/sdk/AbstractCodec.h"
#include "connectivity/sdk/AbstractTransport.h"
#include "connectivity/sdk/EntryPoints.h"
#include "connectivity/sdk/MapExtractor.h"

namespace sdktest {

using namespace com::tarnwell::connectivity10_11_1;
using namespace com::tarnwell::connectivity10_11_1::chainmanagers;

std::string payloadText(const Message& m) { return get<std::string>(m.getPayload()); }

class ProbeCodec : public AbstractSimpleCodec {
 public:
  explicit ProbeCodec(const PluginConstructorParameters::CodecConstructorParameters& p) : AbstractSimpleCodec(p) {
    MapExtractor options(config, "ProbeCodec");
    suffix_ = options.get<std::string>("suffix", "");
    failIn_ = options.get<std::string>("failIn", "");
    options.checkNoItemsRemaining();
  }
  void start() override { failIf("start"); }
  void shutdown() override { failIf("shutdown"); }
  void hostReady() override {
    if (failIn_ == "hostReady") throw 1;
  }
  bool transformMessageTowardsTransport(Message& m) override { return transform(m, suffix_); }
  bool transformMessageTowardsHost(Message& m) override { return transform(m, "<"); }

 private:
  void failIf(const char* operation) {
    if (failIn_ == operation) throw std::runtime_error(std::string(operation) + " refused");
  }
  static bool transform(Message& m, const std::string& mark) {
    std::string text = payloadText(m);
    if (text == "drop") return false;
    if (text == "boom") throw std::runtime_error("boom refused");
    m.setPayload(data_t(text + mark));
    return true;
  }

  std::string suffix_;
  std::string failIn_;
};

class UpperCaseCodec : public com::tarnwell::connectivity10_11_1::plugins::AbstractEncoderDecoder {
 public:
  explicit UpperCaseCodec(const PluginConstructorParameters::CodecConstructorParameters& p)
      : AbstractEncoderDecoder(p) {
    MapExtractor(config, "UpperCaseCodec").checkNoItemsRemaining();
  }
  void encodeFieldTowardsTransport(Message&, data_t& field) override { field = data_t(cased(field, ::toupper)); }
  void decodeFieldTowardsHost(Message&, data_t& field) override { field = data_t(cased(field, ::tolower)); }

 private:
  static std::string cased(const data_t& field, int (*change)(int)) {
    std::string text = get<std::string>(field);
    for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return text;
  }
};

class EchoTransport : public AbstractSimpleTransport {
 public:
  explicit EchoTransport(const PluginConstructorParameters& p) : AbstractSimpleTransport(p) {
    MapExtractor(config, "EchoTransport").checkNoItemsRemaining();
  }
  void deliverMessageTowardsTransport(Message& m) override {
    if (!hostSide) return;
    Message echo(data_t("echo:" + payloadText(m)));
    hostSide->sendBatchTowardsHost(&echo, &echo + 1);
  }
};

class SocketTransport : public AbstractSimpleTransport {
 public:
  explicit SocketTransport(const ManagedTransportConstructorParameters& p)
      : AbstractSimpleTransport(p),
        channel_(p.subscribeChannels.empty() ? std::string() : get<std::string>(p.subscribeChannels[0])) {
    MapExtractor options(config, "SocketTransport");
    int port = std::stoi(options.get<std::string>("port", "0"));
    options.checkNoItemsRemaining();
    std::memset(&address_, 0, sizeof address_);
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(port));
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  }
  ~SocketTransport() override { close(fd_); }
  void deliverMessageTowardsTransport(Message& m) override {
    std::string line = channel_ + ":" + payloadText(m);
    if (sendto(fd_, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&address_), sizeof address_) < 0) {
      throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
    }
  }

 private:
  const std::string channel_;
  sockaddr_in address_;
  int fd_;
};

class ChannelManager : public AbstractChainManager<SocketTransport>, public ChannelLifecycleListener {
 public:
  explicit ChannelManager(const ChainManagerConstructorParameters& p) : AbstractChainManager(p) {
    MapExtractor options(config, "ChannelManager");
    prefix_ = options.get<std::string>("channelPrefix", "");
    std::string fail = options.get<std::string>("fail", "");
    options.checkNoItemsRemaining();
    if (!fail.empty()) throw std::runtime_error(fail);
    if (chainDefinitions.size() != 1) throw std::runtime_error("ChannelManager needs exactly one chain definition");
    status_ = statusReporter->createStatusItem(managerName + ".status", 0);
    status_->setStatus("STARTING");
  }
  void start() override {
    host.addChannelLifecycleListener(this, prefix_);
    status_->setStatus("ONLINE");
  }
  void shutdown() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : chains_) entry.second->destroy();
    chains_.clear();
  }
  void onChannelCreated(const std::string& channel, Direction direction) override {
    if (direction != TOWARDS_TRANSPORT) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (chains_.count(channel) != 0) return;
    list_t subscribe;
    subscribe.emplace_back(channel);
    auto chain = host.createChainImpl(channel, "", subscribe, chainDefinitions.begin()->second, map_t(), std::tuple<>());
    chain->startImpl();
    chains_[channel] = chain;
  }
  void onChannelDestroyed(const std::string& channel, Direction direction) override {
    if (direction != TOWARDS_TRANSPORT) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = chains_.find(channel);
    if (found == chains_.end()) return;
    found->second->destroy();
    chains_.erase(found);
  }

 private:
  std::string prefix_;
  std::unique_ptr<StatusReporter::StatusItem> status_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Chain<SocketTransport>>> chains_;
};

TRW_EXPORT_CODEC(ProbeCodec)
TRW_EXPORT_CODEC(UpperCaseCodec)
TRW_EXPORT_TRANSPORT(EchoTransport)
TRW_EXPORT_CHAIN_MANAGER(ChannelManager)

}  // namespace sdktest
