// libkvcodec: a codec between lines of "name=value" pairs separated by
// semicolons (transport events: NUL-terminated texts) and normalised
// events. A backslash makes the next character plain, so names and values
// may hold ";", "=" and "\"; a pair without "=" is a field whose value is
// null. The encoder writes the fields in the order of their names, to every
// transport connected to it.
//
// Thread safety: the decoder runs on its transports' threads, the encoder
// on the mapper's callers'; the transports and the mapper are guarded.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"

namespace {

// The codec, encoder and decoder live inside one Kv and each points back to it, so the whole must
// stay at one address and is created and deleted as one object.
struct Kv {
  VQ_EventCodec codec;
  VQ_EventEncoder encoder;
  VQ_EventDecoder decoder;
  std::mutex mutex;  // transports and mapper
  // The transports are only referred to: adding and removing them by name neither creates nor
  // destroys them.
  std::map<std::string, VQ_EventTransport*> transports;
  // Stays null until setSemanticMapper(); events decoded before that are dropped with error 6.
  VQ_SemanticMapper* mapper = nullptr;
  std::atomic<uint64_t> decoded{0};
  std::atomic<uint64_t> encoded{0};
  // Owns the text whose pointer getStatus() hands out, which is replaced by the next status
  // request.
  std::string status;
};

// Works for the codec, the encoder and the decoder alike because the first member of each is the
// untyped pointer to the Kv. It reads that member without knowing the type, so the pointer must
// stay first.
template <typename Object>
Kv* kvOf(Object* object) {
  return static_cast<Kv*>(*reinterpret_cast<void**>(object));
}

// Splits text at the unescaped separator, dropping the escapes of the
// part it returns; text moves past the separator.
std::string takeUntil(const char*& text, char separator, bool* found) {
  std::string part;
  *found = false;
  for (; *text != '\0'; ++text) {
    // A backslash at the very end has no character to protect and is kept as an ordinary one.
    // Otherwise "a\;b=1" gives the name "a;b" and the value "1".
    if (*text == '\\' && text[1] != '\0') {
      part += *++text;
    } else if (*text == separator) {
      ++text;
      *found = true;
      break;
    } else if (separator == '=' && *text == ';') {
      // While a name is read, a plain ";" ends the pair without "=". It is not consumed, so that
      // parse() can step over it: "a;b=1" returns "a" and leaves the text at ";".
      break;
    } else {
      part += *text;
    }
  }
  return part;
}

void appendEscaped(std::string& out, const char* text) {
  for (; *text != '\0'; ++text) {
    // These are the characters takeUntil() treats specially, so a formatted line reads back as the
    // same names and values.
    if (*text == ';' || *text == '=' || *text == '\\') out += '\\';
    out += *text;
  }
}

VQ_NormalisedEvent* parse(const char* line) {
  VQ_NormalisedEvent* event = VQ_NormalisedEvent_ctor();
  // Each pass consumes at least one character, be it a name, a "=" or a lone ";", so the loop ends
  // on any text.
  while (*line != '\0') {
    bool hasValue = false;
    const std::string name = takeUntil(line, '=', &hasValue);
    std::string value;
    bool ended = false;
    if (hasValue) value = takeUntil(line, ';', &ended);
    else if (*line == ';') ++line;
    // Pairs with an empty name, as in ";;" or "=x", are skipped. "a=" sets an empty value, while
    // "a" alone sets null.
    if (!name.empty()) event->functions->replace(event, name.c_str(), hasValue ? value.c_str() : nullptr);
  }
  return event;
}

std::string format(VQ_NormalisedEvent* event) {
  // The names are copied but the values still point into the event, so the event must live until
  // the line is complete.
  std::vector<std::pair<std::string, const char*>> fields;
  // An empty event has no first field: no iterator.
  VQ_NormalisedEventIterator* it = event->functions->first(event);
  for (; it != nullptr && it->functions->valid(it); it->functions->next(it)) {
    fields.emplace_back(it->functions->key(it), it->functions->value(it));
  }
  VQ_NormalisedEventIterator_dtor(it);
  std::sort(fields.begin(), fields.end());
  std::string line;
  for (const auto& [name, value] : fields) {
    if (!line.empty()) line += ';';
    appendEscaped(line, name.c_str());
    // A null value writes the name alone and an empty one writes "name=", which keeps the two
    // apart when the line is parsed again.
    if (value == nullptr) continue;
    line += '=';
    appendEscaped(line, value);
  }
  return line;
}

VQ_EventCodecError updateProperties(VQ_EventCodec*, VQ_EventCodecProperties*, VUD_TimestampConfig*) { return 0; }

const char* noError(VQ_EventCodec*) { return nullptr; }

void getStatus(VQ_EventCodec* c, VQ_EventCodecStatus* status) {
  Kv* kv = kvOf(c);
  kv->status = "decoded " + std::to_string(kv->decoded.load()) + ", encoded " + std::to_string(kv->encoded.load());
  status->status = kv->status.c_str();
  status->totalDecoded = kv->decoded.load();
  status->totalEncoded = kv->encoded.load();
}

VQ_EventCodecError sendNormalisedEvent(VQ_EventEncoder* e, VQ_NormalisedEvent* event, VQ_TimestampSet* timestamps) {
  Kv* kv = kvOf(e);
  const std::string line = format(event);
  // The encoder owns the event and the timestamps it is given. The event goes only now, since
  // format() reads its values in place.
  VQ_NormalisedEvent_dtor(event);
  if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
  kv->encoded.fetch_add(1, std::memory_order_relaxed);
  // The lock is held through the sends, so removeEventTransport() cannot return while its
  // transport is still being used here.
  std::lock_guard<std::mutex> held(kv->mutex);
  VQ_EventCodecError result = 0;
  for (auto& [name, transport] : kv->transports) {
    // Each transport gets a copy of its own to free. One that fails does not keep the line from
    // the others, but turns the result into 6.
    if (transport->functions->sendTransportEvent(transport, strdup(line.c_str()), nullptr) != 0) result = 6;
  }
  return result;
}

VQ_EventCodecError flushNothing(VQ_EventEncoder*) { return 0; }

const char* encoderError(VQ_EventEncoder*) { return nullptr; }

VQ_EventCodecError addEventTransport(VQ_EventEncoder* e, const char* name, VQ_EventTransport* transport) {
  std::lock_guard<std::mutex> held(kvOf(e)->mutex);
  kvOf(e)->transports[name] = transport;
  return 0;
}

VQ_EventCodecError removeEventTransport(VQ_EventEncoder* e, const char* name) {
  std::lock_guard<std::mutex> held(kvOf(e)->mutex);
  kvOf(e)->transports.erase(name);
  return 0;
}

VQ_EventCodecError sendTransportEvent(VQ_EventDecoder* d, void* event, VQ_TimestampSet* timestamps) {
  Kv* kv = kvOf(d);
  VQ_NormalisedEvent* normalised = parse(static_cast<char*>(event));
  // The text belongs to the decoder, and parse() has copied what it needs from it.
  std::free(event);
  kv->decoded.fetch_add(1, std::memory_order_relaxed);
  VQ_SemanticMapper* mapper = nullptr;
  {
    // Only the pointer is fetched under the lock. The mapper is called without it, so that it can
    // send through this codec's encoder, which takes the same mutex, on the same thread.
    std::lock_guard<std::mutex> held(kv->mutex);
    mapper = kv->mapper;
  }
  if (mapper == nullptr) {
    VQ_NormalisedEvent_dtor(normalised);
    if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
    return 6;
  }
  // The event and timestamps pass to the mapper. Without a mapper they are destroyed above
  // instead.
  return mapper->functions->sendNormalisedEvent(mapper, normalised, timestamps);
}

void setSemanticMapper(VQ_EventDecoder* d, VQ_SemanticMapper* mapper) {
  std::lock_guard<std::mutex> held(kvOf(d)->mutex);
  kvOf(d)->mapper = mapper;
}

VQ_EventCodecError flushDecoder(VQ_EventDecoder*) { return 0; }

// Reports the present state, not the last failure: the text disappears as soon as a mapper is set.
const char* decoderError(VQ_EventDecoder* d) {
  std::lock_guard<std::mutex> held(kvOf(d)->mutex);
  return kvOf(d)->mapper == nullptr ? "no semantic mapper" : nullptr;
}

// The entries of these tables are matched by position, so their order must be that of the fields
// in the function structs.
const VQ_EventCodecFunctions codecFunctions = {updateProperties, noError, getStatus};
const VQ_EventEncoderFunctions encoderFunctions = {sendNormalisedEvent, flushNothing, encoderError, addEventTransport,
                                                   removeEventTransport};
const VQ_EventDecoderFunctions decoderFunctions = {sendTransportEvent, setSemanticMapper, flushDecoder, decoderError};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void VQ_EventCodec_info(uint32_t* version, uint32_t* capabilities) {
  *version = VQ_EVENTCODEC_VERSION;
  *capabilities = VQ_EVENTCODEC_HAS_ENCODER | VQ_EVENTCODEC_HAS_DECODER;
}

__attribute__((visibility("default"))) VQ_EventCodec* VQ_EventCodec_ctor(const char*, VQ_EventCodecProperties*,
                                                                         int32_t*, char**, VUD_TimestampConfig*) {
  auto* kv = new Kv{};
  // The codec takes the addresses of the encoder and decoder before they are filled in, which
  // works because both are members of the same Kv.
  kv->codec = VQ_EventCodec{kv, &codecFunctions, &kv->encoder, &kv->decoder};
  kv->encoder = VQ_EventEncoder{kv, &encoderFunctions};
  kv->decoder = VQ_EventDecoder{kv, &decoderFunctions};
  return &kv->codec;
}

// Deletes the whole Kv, so the encoder and the decoder end together with the codec.
__attribute__((visibility("default"))) void VQ_EventCodec_dtor(VQ_EventCodec* c) { delete kvOf(c); }

}  // extern "C"
