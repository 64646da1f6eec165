// Plugin: the common base of every transport and codec: its names, a deep
// copy of its configuration (which its constructor reads options from), the
// host's chain handle, a logger for "connectivity.<plug-in name>.<chain id>"
// and a status reporter. start, hostReady and shutdown do nothing unless a
// subclass says otherwise; the host calls shutdown before destruction.
//
// PluginConstructorParameters is the bundle that every plug-in constructor
// takes and passes on to this base (CodecConstructorParameters for codecs,
// ManagedTransportConstructorParameters for the transports of a chain
// manager).
//
// handleException logs the exception being handled, from inside a catch
// block: "Exception from <where>: <what>" for a std::exception, "Unknown
// exception from <where>" for anything else.
//
// Thread safety: the names, configuration and logger do not change after
// construction; a subclass guards whatever state it adds.
#ifndef VQ_CONNECTIVITY_SDK_PLUGIN_H
#define VQ_CONNECTIVITY_SDK_PLUGIN_H

#include <memory>
#include <string>

#include "StatusReporter.h"
#include "connectivity/data_t.h"
#include "connectivity/sdk/Logger.h"

namespace com::tarnwell::connectivity10_11_1 {

struct PluginConstructorParameters {
  struct CodecConstructorParameters;

  // config is copied.
  PluginConstructorParameters(const std::string& pluginName, const std::string& chainId, const map_t& config,
                              void* connectivity, void* chain)
      : chainId(chainId), pluginName(pluginName), config(config.copy()), connectivity(connectivity), chain(chain) {}

  std::string chainId;
  std::string pluginName;
  map_t config;
  void* connectivity;  // the host's handle, for status items
  void* chain;         // the host's chain handle
};

struct PluginConstructorParameters::CodecConstructorParameters : PluginConstructorParameters {
  using PluginConstructorParameters::PluginConstructorParameters;
};

class Plugin {
 public:
  explicit Plugin(const PluginConstructorParameters& params);
  virtual ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  virtual void start() {}
  virtual void hostReady() {}
  virtual void shutdown() {}

  const std::string& getPluginName() const noexcept { return pluginName; }
  const std::string& getChainId() const noexcept { return chainId; }
  const Logger& getLogger() const noexcept { return logger; }
  // The host's chain handle (for trw_enable_reliability and the like).
  void* getChainHandle() const noexcept { return chain->handle; }

 protected:
  struct ChainHolder {
    void* const handle;
  };

  const std::string pluginName;
  const std::string chainId;
  map_t config;
  const std::unique_ptr<ChainHolder> chain;
  const Logger logger;
  const std::unique_ptr<StatusReporter> statusReporter;
};

// Only inside a catch block; never throws.
void handleException(const Logger& logger, trw_log_level_t level, const char* where) noexcept;

}  // namespace com::tarnwell::connectivity10_11_1

#endif
