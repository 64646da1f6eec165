// Base64Codec: the field codec of the fieldencoder library. Towards the
// transport it turns byte buffers into Base64 text (the standard alphabet
// with "=" padding, a line feed after every 76 characters when more follow);
// towards the host it turns such text back into bytes. Which messages and
// fields it converts is its base's choice (AbstractEncoderDecoder:
// "eventTypes", "fields"); any other configuration key fails construction
// with "Found unexpected items in the map 'Base64Codec': '<key>' ".
//
// Decoding removes blanks, ignores line feeds and carriage returns in its
// shape check and skips every white space while decoding. Its failures are
// std::runtime_error "Invalid base64 input received" (data after "=", or a
// length that is not a multiple of four), "Invalid number of pad bits found"
// (three or more "=") and "attempt to decode a value not in base64 char set";
// a value of the wrong kind fails with the typed access's text. The base
// puts the field's name in front, and the message is dropped.
//
// Thread safety: no state after construction; the conversions are pure.
#ifndef VQ_PLUGINS_FIELDENCODER_BASE64CODEC_H
#define VQ_PLUGINS_FIELDENCODER_BASE64CODEC_H

#include <cstddef>
#include <string>

#include "connectivity/sdk/AbstractEncoderDecoder.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class Base64Codec : public AbstractEncoderDecoder {
 public:
  explicit Base64Codec(const PluginConstructorParameters::CodecConstructorParameters& params);

  // field: a buffer, becomes its Base64 text.
  void encodeFieldTowardsTransport(Message& message, data_t& field) override;
  // field: a Base64 text, becomes the bytes it encodes.
  void decodeFieldTowardsHost(Message& message, data_t& field) override;

  // The text of length bytes, as encodeFieldTowardsTransport writes it.
  static std::string encode(const unsigned char* bytes, size_t length);
  // The bytes of text, as decodeFieldTowardsHost reads it; throws its errors.
  static buffer_t decode(const char* text, size_t length);
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
