/*
 * Gives checked access to a chain's plug-ins and builds event handler registrations. The getters
 * turn an emptied pointer into an exception, and enableReliability goes through getHostPlugin, so
 * it fails the same way on a chain destroyed before it started.
 */
#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {
constexpr const char* kDestroyed = "Trying to use chain after destroying";
}

// The key function: the marker's type information lives here, so that
// libvqclient recognises the host's plug-in-library transports by run-time
// type without naming any engine symbol.
TransportCMarker::~TransportCMarker() = default;

std::shared_ptr<internal::Transport> Chain::getTransport() const {
  if (!transport) throw std::runtime_error(kDestroyed);
  // The returned copy shares ownership, so the transport outlives a later reset of the chain's own
  // pointer while the caller holds it.
  return transport;
}

std::shared_ptr<HostPluginBase> Chain::getHostPlugin() const {
  if (!hostPlugin) throw std::runtime_error(kDestroyed);
  return hostPlugin;
}

void Chain::enableReliability(Direction direction) {
  // Tested before the host plug-in is fetched: a chain both started and destroyed reports this
  // error.
  if (startComplete != 0) throw std::runtime_error("enableReliability called but the chain has already been started");
  getHostPlugin()->enableReliability(direction);
}

}  // namespace com::tarnwell::connectivity10_11_1

namespace com::veloq::zavuvivivu {

ZavuvivivuEPLPlugin::PluginEventHandler::PluginEventHandler(com::veloq::logging::CustomLogger& logger, void* data,
                                                            const char* channel, unsigned long format,
                                                            vq_event_handler_t handler, vq_release_t release,
                                                            bool mayBlock)
    : logger(logger), data(data), format(format), handler(handler), release(release), mayBlock(mayBlock) {
  // Must precede emplace_back, since a std::string cannot be built from null. Throwing here does
  // not call release on data.
  if (channel == nullptr) throw std::runtime_error("Cannot register an event handler without a channel");
  channels.emplace_back(channel);
}

}  // namespace com::veloq::zavuvivivu
