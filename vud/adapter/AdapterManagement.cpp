/*
 * Answers the generic management pages for the adapter process. serve() registers this object and
 * its log_ with the page handlers, and requests then come back through the overridden methods.
 * Level requests go through log_ to the adapter log, and connection requests go to the static
 * functions of the two connection classes, so no connection state is kept here. Shutdown is only
 * signalled from here, leaving the stopping to the thread that drives the adapter.
 */
#include "AdapterManagement.h"

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "VUDMessageReceiverConnection.h"
#include "VUDMessageSenderConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "management/GenericComponentInfo.h"
#include "management/GenericComponentManagementException.h"
#include "management/GenericHTTPHandlers.h"
#include "management/Management.h"
#include "net/HTTPConnectionHandler.h"
#include "vqiaf/VUD_Log.h"

namespace vud {

using com::veloq::generic_component::ComponentIDTuple;
using com::veloq::generic_component::GenericComponentConnectionSet;
using com::veloq::generic_component::GenericComponentConnectionSetImplementation;
using com::veloq::generic_component::GenericComponentInfo;
using com::veloq::generic_component::GenericComponentInfoImplementation;
using com::veloq::generic_component::GenericComponentLogLevel;
using com::veloq::generic_component::GenericComponentManagementException;

AdapterManagement::AdapterManagement(unsigned short port, unsigned long physicalId, unsigned long logicalId)
    : GenericComponentManagementAdapter("vqadapter", "vqadapter", physicalId, logicalId, VQ_ADAPTER_VERSION,
                                        VQ_ADAPTER_VERSION, port, "swagger_vud.json") {}

void AdapterManagement::serve() {
  com::veloq::management::InitManagement();
  com::veloq::initGenericHTTPHandlers(&log_, this);
}

// Returns without waiting for the stop: an Adapter may be driven by one thread only, so the HTTP
// thread raises the signal and does not stop it directly. The reason is passed as an argument, not
// as the format, so a percent sign in it is printed as it stands.
std::string AdapterManagement::shutdown(const char* reason) {
  VUD_LogInfo("%s", reason != nullptr ? reason : "Shutdown requested");
  ::kill(::getpid(), SIGTERM);
  return std::string();
}

bool AdapterManagement::isStopping() { return com::veloq::HTTPConnectionHandler::isShuttingDown(); }

// Two conversions: an adapter log at 8 is 7 for log_, which is then mapped to the generic level.
GenericComponentLogLevel AdapterManagement::getLogLevel() {
  return cppToGenericLogLevel(static_cast<com::veloq::logging::LoggingService::LogLevel>(log_.getThreshold()));
}

void AdapterManagement::setLogLevel(GenericComponentLogLevel level) { log_.setThreshold(genericToCppLogLevel(level)); }

std::string AdapterManagement::doRequest(const std::string& type, const std::vector<std::string>&,
                                         const std::string&) {
  throw GenericComponentManagementException(("The adapter takes no request of type " + type).c_str());
}

// A null category counts as the empty one. The unique_ptr frees the set if anything throws before
// release() hands it to the caller. Each returned set must be finished exactly once, hence the
// early return after fillInfo.
GenericComponentInfo* AdapterManagement::getInfo(const char* category, bool) {
  const std::string name = category != nullptr ? category : "";
  auto info = std::make_unique<GenericComponentInfoImplementation>(name.c_str());
  if (name.empty()) {
    fillInfo(info.get());  // finishes the set itself
    return info.release();
  }
  if (name != "categories") throw GenericComponentManagementException(("Unimplemented category: " + name).c_str());
  info->appendTuple("", "categories");
  info->finished();
  return info.release();
}

GenericComponentConnectionSet* AdapterManagement::getConnections() {
  auto set = std::make_unique<GenericComponentConnectionSetImplementation>();
  VUDMessageReceiverConnection::populateConnectionsMap(set.get());
  VUDMessageSenderConnection::populateConnectionsMap(set.get());
  return set.release();
}

// The directions cross over: an engine that sends is the far end of one of the adapter's receiver
// connections, so the receiver class looks it up. The method below mirrors this.
bool AdapterManagement::disconnectSenderByComponentId(ComponentIDTuple id, const char* reason) {
  return VUDMessageReceiverConnection::senderDisconnect(id, true, reason);
}

bool AdapterManagement::disconnectReceiverByComponentId(ComponentIDTuple id, const char* reason) {
  return VUDMessageSenderConnection::receiverDisconnect(id, true, reason);
}

}  // namespace vud
