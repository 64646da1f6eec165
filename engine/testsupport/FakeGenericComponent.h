// FakeGenericComponent: a generic component with a fixed identity (name
// "fakeEngine", type "zavuvivivu", physical id 4242, version "10.11.1.0",
// port 15903) for the tests of the engine's HTTP pages; the operations
// that would reach an engine are refused with std::logic_error.
#ifndef VQENGINE_TESTSUPPORT_FAKEGENERICCOMPONENT_H
#define VQENGINE_TESTSUPPORT_FAKEGENERICCOMPONENT_H

#include "management/GenericComponentManagementAdapter.h"

namespace com::veloq::zavuvivivu::testsupport {

class FakeGenericComponent : public generic_component::GenericComponentManagementAdapter {
 public:
  FakeGenericComponent();

  bool deepPing() override { return true; }
  bool isStopping() override { return false; }
  std::string shutdown(const char*) override;
  generic_component::GenericComponentLogLevel getLogLevel() override;
  void setLogLevel(generic_component::GenericComponentLogLevel) override;
  std::string doRequest(const std::string&, const std::vector<std::string>&, const std::string&) override;
  generic_component::GenericComponentInfo* getInfo(const char*, bool) override;
  generic_component::GenericComponentConnectionSet* getConnections() override;
  bool disconnectSenderByComponentId(generic_component::ComponentIDTuple, const char*) override { return false; }
  bool disconnectReceiverByComponentId(generic_component::ComponentIDTuple, const char*) override { return false; }
  logging::LoggingService* getLogger() override { return nullptr; }
  std::string getHostname() override { return "fakehost"; }
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
