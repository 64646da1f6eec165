// The connectivity-chain plug-in: chain chunks, the members behind the ROZ
// methods, the method table and the exported entry points.
#include "ChainLinkPlugin.h"

#include <cstring>
#include <stdexcept>

#include "connectivity/PluginHostClasses.h"
#include "connectivity/vq_version.h"

namespace com::veloq::plugins {

namespace cx = com::tarnwell::connectivity10_11_1;

ChainLinkPlugin::ConnectivityChainChunk::ConnectivityChainChunk(const epl::PersistentZavuvivivuInterface& host,
                                                                std::shared_ptr<Chain> chain)
    : PersistentChunk(host), chain(std::move(chain)) {}

ChainLinkPlugin::ConnectivityChainChunk::ConnectivityChainChunk(const ConnectivityChainChunk& other)
    : PersistentChunk(other.getZavuvivivu()), chain(other.chain) {}

uint64_t ChainLinkPlugin::Callbacks::getChunkObjectID(const custom_t<ConnectivityChainChunk>& chunk) const {
  if (chunk.get() == nullptr) throw std::runtime_error("The chunk holds no chain");
  return chunk->getObjectID();
}

ChainLinkPlugin::ChainLinkPlugin() : EPLPlugin("ChainLinkPlugin") {
  zavuvivivu.checkZavuvivivuVersion(VQ_ZAVUVIVIVU_FULL_VERSION);
  if (zavuvivivu.isPersistentZavuvivivu()) zavuvivivu.registerPersistentCallbacks(new Callbacks());
}

cx::ConnectivityManager& ChainLinkPlugin::manager() {
  cx::ConnectivityManager* host = zavuvivivu.getServices()->getConnectivityManager();
  if (host == nullptr) throw std::runtime_error("Connectivity is not available in this zavuvivivu");
  return *host;
}

custom_t<ChainLinkPlugin::ConnectivityChainChunk> ChainLinkPlugin::chunkFor(std::shared_ptr<Chain> chain) {
  return custom_t<ConnectivityChainChunk>(new ConnectivityChainChunk(zavuvivivu, std::move(chain)));
}

// A chunk another plug-in made, or none, is no chain of ours.
static const std::shared_ptr<Chain>& chainOf(const custom_t<ChainLinkPlugin::ConnectivityChainChunk>& chunk) {
  if (chunk.get() == nullptr || !chunk->chain) throw std::runtime_error("The chunk holds no connectivity chain");
  return chunk->chain;
}

void ChainLinkPlugin::onApplicationInitialized() {
  logger.log<TRW_LOG_DEBUG>("onApplicationInitialized called");
  epl::ZavuvivivuServices* engine = zavuvivivu.getServices();
  if (cx::ConnectivityManager* host = engine->getConnectivityManager()) host->applicationInitialized();
  engine->jmsPluginOnApplicationInitialized("Connectivity");
}

custom_t<ChainLinkPlugin::ConnectivityChainChunk> ChainLinkPlugin::createDynamicChain(
    const char* chainId, const epl::list_t& channels, const char* dynamicChainName, const cx::map_t& substitutions,
    const char* defaultChannel) {
  cx::ConnectivityManager& host = manager();
  std::shared_ptr<Chain> chain =
      host.createChainWithDefinitionName(chainId, channels, dynamicChainName, substitutions, defaultChannel);
  try {
    host.startChainImpl(chain);
  } catch (...) {
    // No half-made chain stays registered under the id.
    host.destroyChainImpl(chain, false, "Chain creation failed", false);
    throw;
  }
  return chunkFor(std::move(chain));
}

void ChainLinkPlugin::destroyChain(const custom_t<ConnectivityChainChunk>& chunk) {
  const std::shared_ptr<Chain>& chain = chainOf(chunk);
  manager().destroyChainImpl(chain, true, "Chain destroyed by ROZ", true);
}

std::string ChainLinkPlugin::getChainId(const custom_t<ConnectivityChainChunk>& chunk) { return chainOf(chunk)->id; }

custom_t<ChainLinkPlugin::ConnectivityChainChunk> ChainLinkPlugin::getChainById(const char* chainId) {
  return chunkFor(manager().getChainById(chainId));
}

custom_t<ChainLinkPlugin::ConnectivityChainChunk> ChainLinkPlugin::getChainByChannel(const char* channel,
                                                                                    const char* direction) {
  bool towardsHost;
  if (std::strcmp(direction, "TOWARDS_HOST") == 0) {
    towardsHost = true;
  } else if (std::strcmp(direction, "TOWARDS_TRANSPORT") == 0) {
    towardsHost = false;
  } else {
    throw std::runtime_error(std::string("Invalid direction ") + direction + " specified");
  }
  return chunkFor(manager().getChainByChannel(channel, towardsHost));
}

// Every method may block: the host marks the calling context for the call.
void ChainLinkPlugin::initialize(epl::MethodData<ChainLinkPlugin>& methods) {
  methods.add<&ChainLinkPlugin::onApplicationInitialized>("onApplicationInitialized", true);
  methods.add<&ChainLinkPlugin::createDynamicChain>(
      "createDynamicChain", "action<string, sequence<string>, string, dictionary<string, string>, string > returns chunk",
      true);
  methods.add<&ChainLinkPlugin::destroyChain>("destroyChain", true);
  methods.add<&ChainLinkPlugin::getChainId>("getChainId", true);
  methods.add<&ChainLinkPlugin::getChainById>("getChainById", "action<string> returns chunk", true);
  methods.add<&ChainLinkPlugin::getChainByChannel>("getChainByChannel", "action<string, string> returns chunk", true);
}

}  // namespace com::veloq::plugins

using com::veloq::plugins::ChainLinkPlugin;
VQ_DECLARE_EPL_PLUGIN(ChainLinkPlugin)
