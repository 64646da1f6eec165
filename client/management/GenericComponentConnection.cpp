// Connection descriptions: writing them and reading them back.
#include "management/GenericComponentConnection.h"

#include <cstdlib>

#include "http/Formatter.h"
#include "http/POXNamedObject.h"
#include "platform/Platform.h"

namespace com::veloq::generic_component {

namespace {

std::string text(const char* value) { return value != nullptr ? value : ""; }

uint64_t idProperty(const POXMap* map, const char* name) {
  return Platform::char8ToUInt64(map->getProperty(name)->getValue().c_str(), nullptr, false);
}

const char* flagText(bool flag) { return flag ? "true" : "false"; }

bool flagProperty(const POXMap* map, const char* name) { return map->getProperty(name)->getValue() == "true"; }

}  // namespace

GenericComponentConnection::GenericComponentConnection(const char* name, const char* remoteHost,
                                                       unsigned short remotePort, unsigned long physicalId,
                                                       unsigned long logicalId,
                                                       const std::map<std::string, std::string>& extraParams)
    : name_(text(name)),
      remoteHost_(text(remoteHost)),
      remotePort_(remotePort),
      physicalId_(physicalId),
      logicalId_(logicalId),
      extraParams_(extraParams) {}

GenericComponentConnection::GenericComponentConnection(const POXMap* map) : name_(map->getName()) {
  if (map->hasItem("remoteHost")) remoteHost_ = map->getProperty("remoteHost")->getValue();
  if (map->hasItem("remotePort")) {
    remotePort_ = static_cast<unsigned short>(strtoul(map->getProperty("remotePort")->getValue().c_str(), nullptr, 10));
  }
  physicalId_ = idProperty(map, "physicalId");
  logicalId_ = idProperty(map, "logicalId");
  if (map->hasItem("extraParams")) extraParams_ = *map->getMap("extraParams")->getPropertyMap();
}

void GenericComponentConnection::format(Formatter& f) {
  f.startMap(name_.c_str());
  if (!remoteHost_.empty()) f.appendProperty("remoteHost", remoteHost_.c_str());
  if (remotePort_ != 0) f.appendProperty("remotePort", static_cast<unsigned long>(remotePort_));
  f.appendProperty("physicalId", static_cast<unsigned long>(physicalId_));
  f.appendProperty("logicalId", static_cast<unsigned long>(logicalId_));
  f.startMap("extraParams");
  for (const auto& [key, value] : extraParams_) f.appendProperty(key.c_str(), value.c_str());
  f.endMap();
}

void GenericComponentSender::format(Formatter& f) {
  GenericComponentConnection::format(f);
  f.endMap();
}

GenericComponentReceiver::GenericComponentReceiver(const char* name, const char* remoteHost,
                                                   unsigned short remotePort, unsigned long physicalId,
                                                   unsigned long logicalId,
                                                   const std::map<std::string, std::string>& extraParams,
                                                   unsigned char slow, unsigned char disconnectIfSlow,
                                                   const char* const* channels)
    : GenericComponentConnection(name, remoteHost, remotePort, physicalId, logicalId, extraParams),
      slow_(slow != 0),
      disconnectIfSlow_(disconnectIfSlow != 0) {
  std::vector<std::string> copies;
  for (const char* const* channel = channels; channel != nullptr && *channel != nullptr; ++channel) {
    copies.emplace_back(*channel);
  }
  setChannels(std::move(copies));
}

GenericComponentReceiver::GenericComponentReceiver(const POXMap* map)
    : GenericComponentConnection(map),
      slow_(flagProperty(map, "slow")),
      disconnectIfSlow_(flagProperty(map, "disconnectIfSlow")) {
  const POXList* list = map->getList("channels");
  std::vector<std::string> channels;
  for (size_t i = 0; i < list->size(); ++i) channels.push_back(list->getProperty(static_cast<int>(i))->getValue());
  setChannels(std::move(channels));
}

void GenericComponentReceiver::format(Formatter& f) {
  GenericComponentConnection::format(f);
  f.appendProperty("slow", flagText(slow_));
  f.appendProperty("disconnectIfSlow", flagText(disconnectIfSlow_));
  f.startList("channels");
  for (const std::string& channel : channels_) f.appendProperty("", channel.c_str());
  f.endList();
  f.endMap();
}

void GenericComponentReceiver::setChannels(std::vector<std::string> channels) {
  channels_ = std::move(channels);
  channelArray_.clear();
  for (const std::string& channel : channels_) channelArray_.push_back(channel.c_str());
  channelArray_.push_back(nullptr);
}

}  // namespace com::veloq::generic_component
