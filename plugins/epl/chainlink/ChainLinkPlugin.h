// ChainLinkPlugin: the connectivity-chain ROZ plug-in (libChainLinkPlugin.so,
// imported as "ChainLinkPlugin"). ROZ creates chains at run time from the
// definitions under dynamicChains, finds running chains by id or channel,
// reads their ids, destroys them, and announces that the application has
// initialised. A chain reaches ROZ as a chunk that shares the connectivity
// host's chain object; dropping every chunk leaves the chain running.
//
// The plug-in keeps nothing of its own: each call asks the engine for its
// connectivity host afresh and reaches it only through its virtual
// operations. Without a host (connectivity disabled) every chain operation
// fails with "Connectivity is not available in this zavuvivivu".
//
// Errors: the host's and the plug-in's own checks throw std::runtime_error
// with the text ROZ sees.
//
// Thread safety: any number of contexts may call at once; the host
// serialises its chain table. A chunk never changes after construction.
#ifndef VQPLUGINS_EPL_CHAINLINK_CHAINLINKPLUGIN_H
#define VQPLUGINS_EPL_CHAINLINK_CHAINLINKPLUGIN_H

#include <memory>
#include <string>

#include "eplplugin/epl_plugin.h"

namespace com::tarnwell::connectivity10_11_1 {
class Chain;
class ConnectivityManager;
}  // namespace com::tarnwell::connectivity10_11_1

namespace com::veloq::plugins {

namespace epl = com::veloq::epl10_11_1;
using epl::custom_t;
using epl::data_t;
using Chain = com::tarnwell::connectivity10_11_1::Chain;

class ChainLinkPlugin : public epl::EPLPlugin<ChainLinkPlugin> {
 public:
  // A chain as ROZ holds it. Each chunk, copies too, has an id of its own
  // and is reported to the engine; all share the chain.
  class ConnectivityChainChunk : public epl::PersistentChunk<ConnectivityChainChunk> {
   public:
    ConnectivityChainChunk(const epl::PersistentZavuvivivuInterface& host, std::shared_ptr<Chain> chain);
    ConnectivityChainChunk(const ConnectivityChainChunk& other);
    ConnectivityChainChunk& operator=(const ConnectivityChainChunk&) = delete;

    const std::shared_ptr<Chain> chain;
  };

  // A chain chunk carries nothing across a restart: nothing is written.
  class Callbacks : public epl::PersistentCallbacks<Callbacks, ConnectivityChainChunk> {
   public:
    uint64_t getChunkObjectID(const custom_t<ConnectivityChainChunk>& chunk) const override;
    void persistState(ConnectivityChainChunk**, ConnectivityChainChunk**, uint64_t*, uint64_t*) override {}
  };

  // Throws when the engine is another version or refuses the callbacks.
  ChainLinkPlugin();

  // --- the ROZ methods ---
  void onApplicationInitialized();
  custom_t<ConnectivityChainChunk> createDynamicChain(const char* chainId, const epl::list_t& channels,
                                                      const char* dynamicChainName,
                                                      const com::tarnwell::connectivity10_11_1::map_t& substitutions,
                                                      const char* defaultChannel);
  void destroyChain(const custom_t<ConnectivityChainChunk>& chunk);
  std::string getChainId(const custom_t<ConnectivityChainChunk>& chunk);
  custom_t<ConnectivityChainChunk> getChainById(const char* chainId);
  // direction: "TOWARDS_TRANSPORT" or "TOWARDS_HOST", exactly.
  custom_t<ConnectivityChainChunk> getChainByChannel(const char* channel, const char* direction);

  static void initialize(epl::MethodData<ChainLinkPlugin>& methods);

 private:
  // The engine's connectivity host; throws when it has none.
  static com::tarnwell::connectivity10_11_1::ConnectivityManager& manager();
  static custom_t<ConnectivityChainChunk> chunkFor(std::shared_ptr<Chain> chain);
};

}  // namespace com::veloq::plugins

#endif
