// Encoding: how the skelder protocol writes the library's values into the
// fields of a frame (Wire.h), shared by the client library and the test
// realm: channel attributes, events with their properties, and access
// lists. Integers are big-endian, texts and byte strings carry a 4-byte
// length. Nested properties deeper than kMaxDepth are refused, so a peer
// cannot exhaust the reader's stack.
//
//   std::string field = encoding::event(*event);
//   std::shared_ptr<sConsumeEvent> back = encoding::readEvent(field);
//
// Errors: the readers throw sProtocolException for a field they cannot
// read whole.
//
// Thread safety: plain functions.
#ifndef VQ_SKELDER_ENCODING_H
#define VQ_SKELDER_ENCODING_H

#include <memory>
#include <string>
#include <vector>

#include "sChannelAttributes.h"
#include "sConsumeEvent.h"
#include "sStorePermission.h"

namespace com::vontix::skelder::encoding {

inline constexpr int kMaxDepth = 32;

std::string attributes(const client::sChannelAttributes& attributes);
client::sChannelAttributes readAttributes(const std::string& field);
std::string event(const client::sConsumeEvent& event);
std::shared_ptr<client::sConsumeEvent> readEvent(const std::string& field);
std::string permissions(const std::vector<client::sStorePermission>& permissions);
std::vector<client::sStorePermission> readPermissions(const std::string& field);
std::string integer(int64_t value);
int64_t readInteger(const std::string& field);

}  // namespace com::vontix::skelder::encoding

#endif
