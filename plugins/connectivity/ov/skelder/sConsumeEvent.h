// sConsumeEvent: one event of a realm channel: its tag, optional binary
// data, optional properties, the id the channel gave it (-1 until it was
// stored; -2 in the one event that tells a subscriber its channel was
// deleted) and whether the realm keeps it beyond delivery (persistent) or
// forgets it once delivered (transient). Publishers build events and hand
// counted references to a transaction; subscribers get them from the
// library one at a time.
//
//   auto event = std::make_shared<sConsumeEvent>("Tick", bytes, length);
//   event->setProperties(std::move(properties));
//
// Thread safety: a value; one thread at a time.
#ifndef VQ_SKELDER_SCONSUMEEVENT_H
#define VQ_SKELDER_SCONSUMEEVENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sEventProperties.h"

namespace com::vontix::skelder::client {

class sConsumeEvent {
 public:
  // The data is copied; null or a length of 0 means none.
  sConsumeEvent(std::string tag, const char* data, size_t length)
      : tag_(std::move(tag)), data_(data != nullptr ? std::string(data, length) : std::string()), hasData_(data != nullptr) {}

  const std::string& getEventTag() const noexcept { return tag_; }
  // Null when the event has no binary data.
  const char* getEventData() const noexcept { return hasData_ ? data_.data() : nullptr; }
  size_t getEventDataLength() const noexcept { return data_.size(); }
  // Null when the event has no properties.
  sEventProperties* getProperties() const noexcept { return properties_.get(); }
  void setProperties(std::unique_ptr<sEventProperties> properties) { properties_ = std::move(properties); }
  int64_t getEventID() const noexcept { return id_; }
  void setEventID(int64_t id) noexcept { id_ = id; }
  bool isTransient() const noexcept { return transient_; }
  void setTransient(bool transient) noexcept { transient_ = transient; }
  bool isPersistent() const noexcept { return persistent_; }
  void setPersistent(bool persistent) noexcept { persistent_ = persistent; }

 private:
  std::string tag_;
  std::string data_;
  bool hasData_;
  std::unique_ptr<sEventProperties> properties_;
  int64_t id_ = -1;
  bool transient_ = false;
  bool persistent_ = false;
};

}  // namespace com::vontix::skelder::client

#endif
