// Message: what a connectivity chain carries between its plug-ins: a payload
// value and a metadata map. Layout-identical to trw_underlying_message_t.
//
// Thread safety: one thread at a time; hand it over whole or as a copy.
#ifndef CONNECTIVITY_MESSAGE_H
#define CONNECTIVITY_MESSAGE_H

#include <utility>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

class Message {
 public:
  Message() = default;
  explicit Message(data_t&& payload) noexcept : payload_(std::move(payload)) {}
  Message(data_t&& payload, map_t&& metadata) noexcept
      : payload_(std::move(payload)), metadata_(std::move(metadata)) {}
  Message(Message&&) noexcept = default;
  Message& operator=(Message&&) noexcept = default;

  // A deep copy of payload and metadata.
  Message copy() const { return Message(payload_.copy(), metadata_.copy()); }

  data_t& getPayload() noexcept { return payload_; }
  const data_t& getPayload() const noexcept { return payload_; }
  map_t& getMetadataMap() noexcept { return metadata_; }
  const map_t& getMetadataMap() const noexcept { return metadata_; }
  void setPayload(data_t&& payload) noexcept { payload_ = std::move(payload); }

 private:
  data_t payload_;
  map_t metadata_;
};

static_assert(sizeof(Message) == sizeof(trw_underlying_message_t));

}  // namespace com::tarnwell::connectivity10_11_1

#endif
