// OVStringCodec: the string codec of the ov-transport library. Towards the
// transport it turns a text value (UTF-8) into a byte buffer in a character
// set and records that set in the metadata entry "charset"; towards the host
// it turns bytes in the message's character set back into text. The message's
// "charset" entry, when present, overrides the configured one in both
// directions. Which messages and fields it converts is its base's choice
// (AbstractEncoderDecoder: "eventTypes", "fields").
//
// Configuration: "encoding", an ICU converter name or alias (default
// "UTF-8"; names compare as ICU does, ignoring case and everything but
// letters and digits); "nullTerminated", true or "true" in any case (anything
// else is silently false), allowed with UTF-8 only: UTF-8 output then ends
// with one zero byte. UTF-8 is copied without validation both ways; a zero
// byte ends a decoded text. Other sets convert through ICU, whose
// substitution characters replace what the target cannot represent.
//
// A form body towards the host (a payload that is a map, where the message's
// "contentType" is application/x-www-form-urlencoded or multipart/form-data,
// as the HTTP transport reads forms) is dropped with a warning that says so
// and how to send text: the first since the last summary of the log's
// coalesced lines, the others counted in the next summary.
//
// Errors (std::runtime_error): construction fails on a leftover key ("Found
// unexpected items in the map 'OVStringCodec': ..."), on nullTerminated with
// another set ("Ignored nullTerminated configuration option because non-UTF-8
// encoding option '<set>' is provided") and on an unknown set ("Invalid
// character set '<set>' is provided for encoding/decoding"). A value fails
// (and its message is dropped by the base) for a value or "charset" of the
// wrong kind, an unknown per-message set, and a failed conversion ("Unable
// to convert from '<source>' to '<target>' because of <ICU error>").
//
// Thread safety: the cached converters and conversion areas hold state, so
// each direction is driven by one thread at a time (as the host does, batch
// by batch); the two directions have their own and may run at once.
#ifndef VQ_PLUGINS_OV_OVSTRINGCODEC_H
#define VQ_PLUGINS_OV_OVSTRINGCODEC_H

#include <cstddef>
#include <string>
#include <vector>

#include "connectivity/sdk/AbstractEncoderDecoder.h"
#include "logging/CoalescedLine.h"
#include "vq_freed_ptr.h"

struct UConverter;

namespace com::tarnwell::connectivity10_11_1::plugins {

template <>
struct vq_freer<UConverter> {
  void operator()(UConverter* converter) const noexcept;
};

class OVStringCodec : public AbstractEncoderDecoder {
 public:
  explicit OVStringCodec(const PluginConstructorParameters::CodecConstructorParameters& params);
  ~OVStringCodec() override;

  // Drops a form body (see above); converts every other message.
  bool transformMessageTowardsHost(Message& message) override;

  // field: a text, becomes its bytes in the message's character set.
  void encodeFieldTowardsTransport(Message& message, data_t& field) override;
  // field: a buffer, becomes the text its bytes spell in the message's set.
  void decodeFieldTowardsHost(Message& message, data_t& field) override;

  // A new converter for name (an ICU warning is accepted); throws "Invalid
  // character set '<name>' is provided for encoding/decoding".
  static vq_freed_ptr<UConverter> getUConverter(const std::string& name);
  // cached when charset and encoding name the same set, else a converter
  // for charset, held in temporary until the value is converted.
  static UConverter* getCurrentConverter(const char* charset, const std::string& encoding, UConverter* cached,
                                         vq_freed_ptr<UConverter>& temporary);
  // length bytes at bytes converted from source's set to target's: a buffer
  // towards the transport, a text towards the host.
  data_t convertBetweenCharsets(bool towardsTransport, UConverter* target, UConverter* source, const char* bytes,
                                size_t length);

 private:
  // The message's "charset" text, else the configured encoding.
  const char* charsetOf(const Message& message) const;
  // The form content type of a message whose payload a form became, else
  // null.
  const char* formBodyType(const Message& message) const;

  bool nullTerminated_;
  std::string encoding_;
  const data_t charsetKey_;
  const data_t contentTypeKey_;
  // One line per request would flood the log under a client that keeps
  // sending forms: the first is named, the rest counted.
  com::veloq::logging::CoalescedLine formBodyLines_;
  data_t encodingValue_;  // encoding_ as a value, for "charset"
  vq_freed_ptr<UConverter> utf8TowardsTransport_;
  vq_freed_ptr<UConverter> utf8TowardsHost_;
  vq_freed_ptr<UConverter> encodingTowardsHost_;
  vq_freed_ptr<UConverter> encodingTowardsTransport_;
  // Where conversions write before their result is made, one per
  // direction: reused, as one thread at a time converts in each.
  std::vector<char> areaTowardsTransport_;
  std::vector<char> areaTowardsHost_;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
