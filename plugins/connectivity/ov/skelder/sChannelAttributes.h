// sChannelAttributes: what a realm channel is: its name, mode (a channel
// or a queue), type (how its events are kept), the most events it keeps,
// their time to live, the engine that serves it, its store properties, the
// realm's unique id for it and any protobuf descriptors. Sent with a
// channel's creation and answered by a lookup.
//
// Thread safety: a value; one thread at a time.
#ifndef VQ_SKELDER_SCHANNELATTRIBUTES_H
#define VQ_SKELDER_SCHANNELATTRIBUTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace com::vontix::skelder::client {

// How a channel's store behaves when it is full.
class sStoreProperties {
 public:
  bool getHonorCapacityWhenFull() const noexcept { return honorCapacityWhenFull_; }
  void setHonorCapacityWhenFull(bool honor) noexcept { honorCapacityWhenFull_ = honor; }

 private:
  bool honorCapacityWhenFull_ = false;
};

class sChannelAttributes {
 public:
  static constexpr int CHANNEL_MODE = 100;
  static constexpr int QUEUE_MODE = 101;
  static constexpr int RELIABLE_TYPE = 1;
  static constexpr int PERSISTENT_TYPE = 2;
  static constexpr int MIXED_TYPE = 3;

  const std::string& getName() const noexcept { return name_; }
  void setName(const std::string& name) { name_ = name; }
  int getChannelMode() const noexcept { return mode_; }
  void setChannelMode(int mode) noexcept { mode_ = mode; }
  int getType() const noexcept { return type_; }
  void setType(int type) noexcept { type_ = type; }
  int64_t getMaxEvents() const noexcept { return maxEvents_; }
  void setMaxEvents(int64_t maxEvents) noexcept { maxEvents_ = maxEvents; }
  // Milliseconds; 0 keeps events until they are purged.
  int64_t getTTL() const noexcept { return ttl_; }
  void setTTL(int64_t ttl) noexcept { ttl_ = ttl; }
  bool getUseJMSEngine() const noexcept { return useJMSEngine_; }
  void useJMSEngine(bool use) noexcept { useJMSEngine_ = use; }
  bool getUseMergeEngine() const noexcept { return useMergeEngine_; }
  void useMergeEngine(bool use) noexcept { useMergeEngine_ = use; }
  sStoreProperties& getProperties() noexcept { return properties_; }
  const sStoreProperties& getProperties() const noexcept { return properties_; }
  // The realm's id for the channel; 0 until the realm gave one.
  int64_t getUniqueId() const noexcept { return uniqueId_; }
  void setUniqueId(int64_t id) noexcept { uniqueId_ = id; }
  const std::vector<std::string>& getProtobufDescriptors() const noexcept { return protobufDescriptors_; }
  void setProtobufDescriptors(std::vector<std::string> descriptors) { protobufDescriptors_ = std::move(descriptors); }

 private:
  std::string name_;
  int mode_ = CHANNEL_MODE;
  int type_ = RELIABLE_TYPE;
  int64_t maxEvents_ = 0;
  int64_t ttl_ = 0;
  bool useJMSEngine_ = false;
  bool useMergeEngine_ = false;
  sStoreProperties properties_;
  int64_t uniqueId_ = 0;
  std::vector<std::string> protobufDescriptors_;
};

}  // namespace com::vontix::skelder::client

#endif
