/*
 * Sets up the state that plug-ins share and turns a caught exception into a log line.
 */
#include "Plugin.h"

#include <exception>

namespace com::tarnwell::connectivity10_11_1 {

// logger is built from the members pluginName and chainId, so both must stay declared before it in
// the class.
Plugin::Plugin(const PluginConstructorParameters& params)
    : pluginName(params.pluginName),
      chainId(params.chainId),
      config(params.config.copy()),
      chain(new ChainHolder{params.chain}),
      logger("connectivity." + pluginName + "." + chainId),
      statusReporter(std::make_unique<StatusReporter>(params.connectivity)) {}

Plugin::~Plugin() = default;

void handleException(const Logger& logger, trw_log_level_t level, const char* where) noexcept {
  try {
    try {
      // Rethrows the caller's current exception to learn its type; with none being handled this
      // would end the process.
      throw;
    } catch (const std::exception& e) {
      logger.log(level, "Exception from %s: %s", where, e.what());
    } catch (...) {
      logger.log(level, "Unknown exception from %s", where);
    }
  } catch (...) {
    // Logging itself failed (memory): nothing more can be said.
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
