/*
 * Chooses which values of a message are converted and leaves the conversion to
 * encodeFieldTowardsTransport and decodeFieldTowardsHost. The constructor takes eventTypes and
 * fields out of the config and parses each field into a path. Both transforms then run
 * handle_encode_decode, which checks the event type, finds each value and converts it where it
 * lies.
 */
#include "AbstractEncoderDecoder.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {
// Empty pieces are kept so that parseField can refuse them: "payload..a" gives "payload", "" and
// "a". Only an empty text gives no pieces.
std::vector<std::string> splitAtDots(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return pieces;
    start = dot + 1;
  }
}

const data_t& typeKey() {
  // Shared read-only by every message of every thread.
  static const data_t key("trw.type");
  return key;
}
}  // namespace

AbstractEncoderDecoder::AbstractEncoderDecoder(const PluginConstructorParameters::CodecConstructorParameters& params)
    : AbstractSimpleCodec(params) {
  eventTypes_ = getConfigSet("eventTypes");
  // The configured order, each text once.
  for (const std::string& text : takeConfigTexts("fields")) fields_.push_back(parseField(text));
}

// Accepts one text or a list, and a repeated text keeps its first place: [b, a, b] gives b, a.
std::vector<std::string> AbstractEncoderDecoder::takeConfigTexts(const std::string& key) {
  std::vector<std::string> texts;
  auto found = config.find(data_t(key));
  if (found == config.end()) return texts;
  std::unordered_set<std::string> seen;
  auto add = [&](const data_t& value) {
    std::string text = get<std::string>(value);
    if (seen.insert(text).second) texts.push_back(text);
  };
  if (found->second.type() == trw_list) {
    for (const data_t& element : get<list_t>(found->second)) add(element);
  } else {
    add(found->second);
  }
  // Erased only now, as found->second is read up to here. Taking the entry out leaves in config
  // just the keys that have not been read.
  config.erase(found);
  return texts;
}

std::unordered_set<std::string> AbstractEncoderDecoder::getConfigSet(const std::string& key) {
  std::vector<std::string> texts = takeConfigTexts(key);
  return std::unordered_set<std::string>(texts.begin(), texts.end());
}

// "metadata.a.b" gives the path a, b within the metadata, while "payload" alone gives an empty
// path, which stands for the whole payload.
AbstractEncoderDecoder::Field AbstractEncoderDecoder::parseField(const std::string& text) const {
  std::vector<std::string> pieces = splitAtDots(text);
  if (pieces.empty()) throw std::runtime_error("Invalid configuration '" + text + "' provided in fields");
  Field field{text, false, std::vector<std::string>(pieces.begin() + 1, pieces.end())};
  if (pieces[0] == "metadata") {
    if (field.path.empty()) {
      throw std::runtime_error("Invalid configuration 'metadata' provided for " + pluginName +
                               ", should be metadata.<foo> or something similar");
    }
    field.metadata = true;
  } else if (pieces[0] != "payload") {
    throw std::runtime_error("Invalid configuration '" + text +
                             "' provided. Field should start with either 'payload' or 'metadata'");
  }
  for (const std::string& piece : field.path) {
    if (piece.empty()) throw std::runtime_error("Invalid configuration '" + text + "' not valid");
  }
  return field;
}

bool AbstractEncoderDecoder::transformMessageTowardsHost(Message& message) {
  handle_encode_decode(message, false);
  return true;
}

bool AbstractEncoderDecoder::transformMessageTowardsTransport(Message& message) {
  handle_encode_decode(message, true);
  return true;
}

// Answers the map together with the position, because the end to compare with is that of the
// innermost map reached, not of the one passed in.
std::pair<map_t*, map_t::iterator> AbstractEncoderDecoder::findField(map_t& map, const std::vector<std::string>& path) {
  map_t* current = &map;
  for (size_t i = 0; i < path.size(); ++i) {
    auto found = current->find(data_t(path[i]));
    if (found == current->end() || i + 1 == path.size()) return {current, found};
    // A value on the way that is not a map counts as not found, where get<map_t> would throw.
    if (found->second.type() != trw_map) return {current, current->end()};
    current = &get<map_t>(found->second);
  }
  return {current, current->end()};
}

bool AbstractEncoderDecoder::selects(const Message& message) const {
  if (eventTypes_.empty()) return true;
  const map_t& metadata = message.getMetadataMap();
  auto type = metadata.find(typeKey());
  // Once event types are configured, a message without a type is not selected and passes
  // unconverted.
  return type != metadata.end() && eventTypes_.count(get<std::string>(type->second)) != 0;
}

bool AbstractEncoderDecoder::convertsWholePayload(const Message& message) const {
  if (!selects(message)) return false;
  return fields_.empty() ||
         std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return !f.metadata && f.path.empty(); });
}

void AbstractEncoderDecoder::handle_encode_decode(Message& message, bool towardsTransport) {
  // Stands outside the try block, so a type that is not a string fails without a field's name in
  // front.
  if (!selects(message)) return;
  auto convert = [&](data_t& value) {
    if (towardsTransport) {
      encodeFieldTowardsTransport(message, value);
    } else {
      decodeFieldTowardsHost(message, value);
    }
  };
  // Stays empty when no fields are configured; the failure text then says payload.
  std::string name;
  try {
    if (fields_.empty()) {
      convert(message.getPayload());
      return;
    }
    for (const Field& field : fields_) {
      name = field.text;
      map_t* within;
      if (field.metadata) {
        within = &message.getMetadataMap();
      } else if (field.path.empty()) {
        convert(message.getPayload());
        continue;
      } else if (message.getPayload().type() == trw_map) {
        within = &get<map_t>(message.getPayload());
      } else {
        // A path into a payload that is not a map is skipped, not reported.
        continue;
      }
      // Looked up afresh for each field, since converting the one before may add a metadata entry
      // and move the others.
      auto [map, position] = findField(*within, field.path);
      if (position != map->end()) convert(position->second);
    }
  } catch (const std::exception& e) {
    throw std::runtime_error("Field '" + (name.empty() ? std::string("payload") : name) + "' : " + e.what());
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
