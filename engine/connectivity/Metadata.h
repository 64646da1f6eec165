// Metadata: the metadata keys that a chain's host end reads and writes on
// connectivity messages: the channel of the event and its type name.
//
//   auto found = message.getMetadataMap().find(Metadata::DATA_CHANNEL);
//
// Thread safety: constants, made while the program starts.
#ifndef VQENGINE_CONNECTIVITY_METADATA_H
#define VQENGINE_CONNECTIVITY_METADATA_H

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

class Metadata {
 public:
  // "trw.channel": the channel an event goes to or comes from.
  static const data_t DATA_CHANNEL;
  // "trw.type": the event type name; HOST_MESSAGE_TYPE is its text.
  static const data_t DATA_HOST_MESSAGE_TYPE;
  static constexpr const char* HOST_MESSAGE_TYPE = "trw.type";
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
