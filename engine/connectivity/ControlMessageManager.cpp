#include "connectivity/ControlMessageManager.h"

#include <stdexcept>
#include <string>

#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

const data_t ControlMessageManager::MSG_ID("trw.messageId");
const data_t ControlMessageManager::REQUEST_ID("trw.requestId");
const data_t ControlMessageManager::CONTROL_TYPE("trw.control.type");

namespace {

const char* kindName(trw_data_tag tag) {
  const auto index = static_cast<unsigned>(tag);
  return index < std::size(data_t::type_names) ? data_t::type_names[index] : "Unknown";
}

// A borrowed string counts as a string.
trw_data_tag normalisedTag(const data_t& value) {
  return value.type() == trw_borrowed_string ? trw_string : value.type();
}

void checkTag(const data_t& value, const char* key, trw_data_tag expected, const char* expectedName) {
  if (normalisedTag(value) == expected) return;
  throw std::runtime_error(std::string("The ") + key + " must be " + expectedName + ", " + kindName(value.type()) +
                           " value received.");
}

}  // namespace

ControlMessageManager::ControlMessageManager(HostPluginBase& hostPlugin) : hostPlugin(hostPlugin) {
  tranches.emplace_back();
}

ControlMessageManager::~ControlMessageManager() = default;

void ControlMessageManager::processTowardsHost(Message*, Message*, ZavuvivivuEventBatch&) {}

void ControlMessageManager::processTowardsTransport(ZavuvivivuEventBatch&, std::vector<Message>&) {}

void ControlMessageManager::messageTowardsHostRejected(Message& m) {
  if (hostPlugin.reliableTowardsHost) m.getMetadataMap() = map_t();
}

void ControlMessageManager::logDelayedAckWarning() {}

const char* ControlMessageManager::getWithTypeCheck(const data_t& value, const char* key, trw_data_tag expected,
                                                    const char* expectedName) {
  checkTag(value, key, expected, expectedName);
  return value.raw().payload.string;
}

int64_t ControlMessageManager::getIntWithTypeCheck(const data_t& value, const char* key, trw_data_tag expected,
                                                   const char* expectedName) {
  checkTag(value, key, expected, expectedName);
  return value.raw().payload.integer;
}

}  // namespace com::tarnwell::connectivity10_11_1
