// The engine connection's event consumers and engine-to-engine receive
// links. Until the shared receiver joins this library, a connection sends
// and manages only: these operations refuse with an EngineException.
#include "engineclient/EngineException.h"
#include "engineclient/ZavuvivivuManagementImplementation.h"
#include "vqengineclient/EngineConnection.h"

namespace com::veloq::zavuvivivu::corba {

namespace {
[[noreturn]] void refuse(const char* operation) {
  throw EngineException((std::string(operation) + " is not available on this engine connection").c_str());
}
}  // namespace

event::EventSupplier* ZavuvivivuManagementImplementation::connectEventConsumer(event::EventConsumer*,
                                                                               const char* const*, bool) {
  refuse("connectEventConsumer");
}

event::EventSupplier* ZavuvivivuManagementImplementation::connectEventConsumer(event::EventConsumer* consumer,
                                                                               const char* const* channels) {
  return connectEventConsumer(consumer, channels, m_defaultDisconnectSlow);
}

bool ZavuvivivuManagementImplementation::attachAsEventConsumerTo(engine::EngineManagement*, const char* const*, bool,
                                                                 ConnectMode) {
  refuse("attachAsEventConsumerTo");
}

bool ZavuvivivuManagementImplementation::attachAsEventConsumerTo(const char*, int, const char* const*, bool,
                                                                 ConnectMode) {
  refuse("attachAsEventConsumerTo");
}

void ZavuvivivuManagementImplementation::detachAsEventConsumerFrom(engine::EngineManagement*, const char* const*,
                                                                   ConnectMode) {
  refuse("detachAsEventConsumerFrom");
}

void ZavuvivivuManagementImplementation::detachAsEventConsumerFrom(const char*, int, const char* const*, ConnectMode) {
  refuse("detachAsEventConsumerFrom");
}

void ZavuvivivuManagementImplementation::setReceiverConnections(const std::vector<engine::EngineConnection>&) {
  refuse("setReceiverConnections");
}

std::vector<engine::EngineConnection> ZavuvivivuManagementImplementation::getReceiverConnections() {
  refuse("getReceiverConnections");
}

}  // namespace com::veloq::zavuvivivu::corba
