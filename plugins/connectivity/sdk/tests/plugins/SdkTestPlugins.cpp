// The classes of the SDK's test plug-in library, built on the SDK alone as
// a plug-in author would build them:
//
// - ProbeCodec: towards the transport appends its "suffix" option, towards
//   the host "<"; drops payloads "drop" and throws for "boom"; "failIn"
//   names an operation that throws (start, shutdown; hostReady throws an
//   int).
// - UpperCaseCodec: a field codec that upper-cases its text fields towards
//   the transport and lower-cases them towards the host.
// - BufferEventCodec: between a transport of byte buffers and the host's
//   "veloq.eventMap". Towards the host a buffer payload becomes a map
//   payload: its bytes as text (to a first NUL, as texts end) under
//   "bodyField" (default "body"), each entry of "fields" (event field ->
//   metadata path, dots naming nested maps) copied from the metadata when
//   present, and each entry of "constants" added as it stands. Towards the
//   transport a map payload turns back: its "bodyField" text becomes the
//   buffer payload and each "fields" entry it holds moves into the metadata
//   at its path. Other payloads pass unchanged.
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
#include <utility>
#include <vector>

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

class BufferEventCodec : public AbstractSimpleCodec {
 public:
  explicit BufferEventCodec(const PluginConstructorParameters::CodecConstructorParameters& p)
      : AbstractSimpleCodec(p) {
    MapExtractor options(config, "BufferEventCodec");
    bodyField_ = options.get<std::string>("bodyField", "body");
    for (const auto& [field, path] : optionalMap(options, "fields")) {
      fields_.emplace_back(convert_to<std::string>(field), splitPath(convert_to<std::string>(path)));
    }
    constants_ = optionalMap(options, "constants").copy();
    options.checkNoItemsRemaining();
  }

  bool transformMessageTowardsHost(Message& m) override {
    if (m.getPayload().type() != trw_buffer) return true;
    const buffer_t& bytes = get<buffer_t>(m.getPayload());
    map_t event = constants_.copy();
    event[data_t(bodyField_)] = data_t(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (const auto& [field, path] : fields_) {
      if (const data_t* value = find(m.getMetadataMap(), path)) event[data_t(field)] = value->copy();
    }
    m.setPayload(data_t(std::move(event)));
    return true;
  }

  bool transformMessageTowardsTransport(Message& m) override {
    if (m.getPayload().type() != trw_map) return true;
    map_t& event = get<map_t&>(m.getPayload());
    for (const auto& [field, path] : fields_) {
      auto value = event.find(data_t(field));
      if (value != event.end()) place(m.getMetadataMap(), path, value->second.copy());
    }
    std::string body;
    if (auto found = event.find(data_t(bodyField_)); found != event.end()) body = convert_to<std::string>(found->second);
    m.setPayload(data_t(buffer_t(body.data(), body.size())));
    return true;
  }

 private:
  using Path = std::vector<std::string>;

  // The map under key, an empty one when absent or empty (the extractor
  // refuses both, after counting the key as asked for); anything else is
  // refused.
  static const map_t& optionalMap(MapExtractor& options, const char* key) {
    static const map_t none;
    const data_t* found = nullptr;
    try {
      found = &options.doGet(data_t(key));
    } catch (const std::runtime_error&) {
      return none;
    }
    const data_t& value = *found;
    if (value.type() != trw_map) throw std::runtime_error(std::string("BufferEventCodec: ") + key + " must be a map");
    return get<const map_t&>(value);
  }
  static Path splitPath(const std::string& text) {
    Path path;
    for (size_t start = 0;;) {
      const size_t dot = text.find('.', start);
      path.push_back(text.substr(start, dot - start));
      if (dot == std::string::npos) return path;
      start = dot + 1;
    }
  }
  static const data_t* find(const map_t& metadata, const Path& path) {
    const map_t* level = &metadata;
    for (size_t i = 0;; ++i) {
      auto found = level->find(data_t(path[i]));
      if (found == level->end()) return nullptr;
      if (i + 1 == path.size()) return &found->second;
      if (found->second.type() != trw_map) return nullptr;
      level = &get<const map_t&>(found->second);
    }
  }
  // Nested maps are made where the path needs them; a value of another kind
  // in the way is replaced.
  static void place(map_t& metadata, const Path& path, data_t value) {
    map_t* level = &metadata;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      data_t& next = (*level)[data_t(path[i])];
      if (next.type() != trw_map) next = data_t(map_t());
      level = &get<map_t&>(next);
    }
    (*level)[data_t(path.back())] = std::move(value);
  }

  std::string bodyField_;
  std::vector<std::pair<std::string, Path>> fields_;
  map_t constants_;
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
TRW_EXPORT_CODEC(BufferEventCodec)
TRW_EXPORT_TRANSPORT(EchoTransport)
TRW_EXPORT_CHAIN_MANAGER(ChannelManager)

}  // namespace sdktest
