/*
 * Supplies a component with a fixed identity, passed once to the base constructor, and routes the
 * operations defined here to one helper that throws std::logic_error. A test that strays into one
 * of them stops with the operation's name in the message.
 */
#include "testsupport/FakeGenericComponent.h"

#include <stdexcept>

namespace com::veloq::zavuvivivu::testsupport {

namespace {
// Being noreturn lets the callers with a result type omit a return statement; refused("getInfo")
// throws "FakeGenericComponent does not offer getInfo".
[[noreturn]] void refused(const char* operation) {
  throw std::logic_error(std::string("FakeGenericComponent does not offer ") + operation);
}
}  // namespace

FakeGenericComponent::FakeGenericComponent()
    : GenericComponentManagementAdapter("fakeEngine", "zavuvivivu", 4242, 4242, "10.11.1.0", "1", 15903,
                                        "swagger_zavuvivivu.json") {}

std::string FakeGenericComponent::shutdown(const char*) { refused("shutdown"); }
generic_component::GenericComponentLogLevel FakeGenericComponent::getLogLevel() { refused("getLogLevel"); }
void FakeGenericComponent::setLogLevel(generic_component::GenericComponentLogLevel) { refused("setLogLevel"); }
std::string FakeGenericComponent::doRequest(const std::string&, const std::vector<std::string>&, const std::string&) {
  refused("doRequest");
}
generic_component::GenericComponentInfo* FakeGenericComponent::getInfo(const char*, bool) { refused("getInfo"); }
generic_component::GenericComponentConnectionSet* FakeGenericComponent::getConnections() {
  refused("getConnections");
}

}  // namespace com::veloq::zavuvivivu::testsupport
