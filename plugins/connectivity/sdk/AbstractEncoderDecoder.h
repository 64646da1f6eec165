// AbstractEncoderDecoder: the base of codecs that convert single fields of
// a message in place, the same way in every message: the derived codec
// supplies the conversion of one value per direction, the base decides
// which messages and which fields.
//
// Configuration (taken out of the plug-in's configuration, so that a later
// leftover check does not see it):
//   "eventTypes": a text or a list of texts; only messages whose metadata
//     "trw.type" is one of them are converted (all when absent or empty).
//   "fields": a text or a list of texts: "payload" (the whole payload, of
//     any kind), "payload.a.b" (b in the map under a in a map payload),
//     "metadata.x" (x in the metadata); the whole payload when absent.
// A field that does not exist in a message (a missing key, a list or a
// non-map on the way, a payload that is not a map) is skipped.
//
// Errors: construction throws std::runtime_error "Invalid configuration
// '<text>' ..." for a bad field text, or the typed access's text for a
// value that is not a text. A failed conversion throws "Field '<text>' :
// <what>" ("payload" without a field list), which the simple-codec base
// logs, dropping the message; a non-text "trw.type" throws the typed
// access's own text.
//
// Thread safety: no state changes after construction; the two directions
// need no locking.
#ifndef VQ_CONNECTIVITY_SDK_ABSTRACTENCODERDECODER_H
#define VQ_CONNECTIVITY_SDK_ABSTRACTENCODERDECODER_H

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "AbstractCodec.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class AbstractEncoderDecoder : public AbstractSimpleCodec {
 public:
  explicit AbstractEncoderDecoder(const PluginConstructorParameters::CodecConstructorParameters& params);

  bool transformMessageTowardsHost(Message& message) override;
  bool transformMessageTowardsTransport(Message& message) override;

  // Replace field, a value inside message, by its converted form; throw a
  // std::exception when it cannot be converted.
  virtual void encodeFieldTowardsTransport(Message& message, data_t& field) = 0;
  virtual void decodeFieldTowardsHost(Message& message, data_t& field) = 0;

 protected:
  // The texts under key (a text or a list of texts), once each; the key is
  // removed from the configuration.
  std::unordered_set<std::string> getConfigSet(const std::string& key);
  void handle_encode_decode(Message& message, bool towardsTransport);
  // True when message is one the codec converts ("eventTypes") and the
  // whole payload is one of its fields.
  bool convertsWholePayload(const Message& message) const;
  // The map of the last lookup along path (string keys, through maps only)
  // and the field's position there, its end() when absent.
  static std::pair<map_t*, map_t::iterator> findField(map_t& map, const std::vector<std::string>& path);

 private:
  struct Field {
    std::string text;
    bool metadata;
    std::vector<std::string> path;
  };
  // The texts under key in configured order, once each; removes key.
  std::vector<std::string> takeConfigTexts(const std::string& key);
  Field parseField(const std::string& text) const;
  // True when "eventTypes" lets message be converted.
  bool selects(const Message& message) const;

  std::unordered_set<std::string> eventTypes_;
  std::vector<Field> fields_;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
