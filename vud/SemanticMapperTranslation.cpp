// The semantic mapper's two translations: event texts from engines to
// normalised events for encoders (upstream), normalised events from
// decoders to event texts for engines (downstream), and the answer to the
// engine's status request.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NormalisedEventFields.h"
#include "SemanticMapperPayload.h"
#include "SemanticMapperRules.h"
#include "SemanticMapperState.h"
#include "threads/AutoMutex.h"
#include "transport/OutOfBandSenderImpl.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_CodecManager.h"
#include "vqiaf/vq_JavaManager.h"
#include "vqiaf/vq_TransportManager.h"
#include "vqiaf/vq_evp.h"

namespace {

constexpr uint64_t kUpstreamStart = 19250;
constexpr uint64_t kUpstreamEncoded = 19499;
constexpr uint64_t kDownstreamStart = 1500;
constexpr uint64_t kDownstreamWritten = 1749;
constexpr int kDebug = 8;
constexpr const char* kStatusRequest = "com.veloq.adapters.VUDStatusRequest_1";
constexpr int kStatusVersion = 1;  // MAX_VUD_STATUS_VERSION
constexpr const char* kNotInitialised = "Semantic mapper not initialised properly - comms layer not set";

// Whether the engine client was suspended when the last status response
// was written (or none was written yet).
std::atomic<bool> gHlecSuspended{true};

// An output array handed to the caller: room for 10 pointers to start,
// doubled whenever the next entry would fill the last slot, always ended
// by a null pointer.
template <typename T>
class OutArray {
 public:
  explicit OutArray(T*** target) : target_(target) {
    if (target_ == nullptr) return;
    items_ = static_cast<T**>(std::malloc(capacity_ * sizeof(T*)));
    items_[0] = nullptr;
  }
  ~OutArray() {
    if (target_ != nullptr) *target_ = items_;
  }
  OutArray(const OutArray&) = delete;
  OutArray& operator=(const OutArray&) = delete;
  bool given() const { return target_ != nullptr; }
  void push(T* item) {
    if (size_ + 1 >= capacity_) {
      capacity_ *= 2;
      items_ = static_cast<T**>(std::realloc(items_, capacity_ * sizeof(T*)));
    }
    items_[size_++] = item;
    items_[size_] = nullptr;
  }

 private:
  T*** target_;
  T** items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 10;
};

// A string buffer that frees its text.
class Text {
 public:
  explicit Text(uint64_t size) { vq_strbufInit(&buffer_, size); }
  ~Text() { vq_strbufDestroy(&buffer_, true); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  CStringBuffer* get() { return &buffer_; }
  const char* c_str() const { return vq_strbufGetString(&buffer_); }
  void clear() { vq_strbufTruncate(&buffer_, 0); }
  void append(const char* text) { vq_strbufAppendString(&buffer_, text); }

 private:
  CStringBuffer buffer_;
};

// The events a downstream translation sends once the rules lock is
// released, in order. Entries keep their strings' storage when cleared.
class Outgoing {
 public:
  void add(const char* text, const char* channel) {
    if (used_ == entries_.size()) entries_.emplace_back();
    entries_[used_].first.assign(text);
    entries_[used_].second.assign(channel);
    ++used_;
  }
  void clear() { used_ = 0; }
  const std::pair<std::string, std::string>* begin() const { return entries_.data(); }
  const std::pair<std::string, std::string>* end() const { return entries_.data() + used_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  size_t used_ = 0;
};

// A thread's buffers for downstream translations, reused from event to
// event so that writing and queueing an event allocates nothing once they
// have grown. A translation that sending brings back onto the same thread
// gets buffers of its own.
class DownstreamBuffers {
 public:
  DownstreamBuffers() : kept_(threadKept()) {
    if (kept_.inUse) {
      nested_ = std::make_unique<Kept>();
      used_ = nested_.get();
    } else {
      used_ = &kept_;
    }
    used_->inUse = true;
    used_->toSend.clear();
  }
  ~DownstreamBuffers() { used_->inUse = false; }
  DownstreamBuffers(const DownstreamBuffers&) = delete;
  DownstreamBuffers& operator=(const DownstreamBuffers&) = delete;

  Text& text() { return used_->text; }
  Text& channel() { return used_->channel; }
  Outgoing& toSend() { return used_->toSend; }

 private:
  struct Kept {
    Text text{300};
    Text channel{10};
    Outgoing toSend;
    bool inUse = false;
  };
  static Kept& threadKept() {
    thread_local Kept kept;
    return kept;
  }
  Kept& kept_;
  std::unique_ptr<Kept> nested_;
  Kept* used_;
};

// A normalised event's text, for log lines.
std::string textOf(const VQ_NormalisedEvent* event) {
  char* text = event->functions->toString(event);
  std::string copy = text;
  event->functions->char8free(text);
  return copy;
}

bool debugging() { return VUD_GetLogLevel() >= kDebug; }

void destroy(VQ_NormalisedEvent*& event) {
  if (event != nullptr) VQ_NormalisedEvent_dtor(event);
  event = nullptr;
}

void latency(const VUD_TimestampConfig* config, const char* format, VQ_TimestampSet* stamps, uint64_t from,
             uint64_t to) {
  VUD_DoLogV(config->logLevel, format, stamps->fn->findTime(stamps, to) - stamps->fn->findTime(stamps, from));
}

// ---- upstream ----

// The parsed fields that a candidate has not mapped yet. Candidates of one
// name share their engine fields, so only one with a payload can leave
// fields over: only then is a copy made to take them from; otherwise the
// parsed event is read in place and the mapped fields are remembered.
class Remainder {
 public:
  Remainder(VQ_NormalisedEvent* parsed, bool withPayload)
      : parsed_(parsed), copy_(withPayload ? VQ_NormalisedEvent_copy(parsed) : nullptr) {}
  ~Remainder() {
    if (copy_ != nullptr) VQ_NormalisedEvent_dtor(copy_);
  }
  Remainder(const Remainder&) = delete;
  Remainder& operator=(const Remainder&) = delete;

  // The value of field, which is no longer part of the remainder.
  const char* take(const char* field) {
    if (copy_ != nullptr) return copy_->functions->findValueAndRemove(copy_, field);
    taken_.push_back(field);
    return parsed_->functions->findValue(parsed_, field);
  }
  bool has(const char* field) const {
    if (copy_ != nullptr) return copy_->functions->exists(copy_, field);
    for (const char* taken : taken_) {
      if (std::strcmp(taken, field) == 0) return false;
    }
    return parsed_->functions->exists(parsed_, field);
  }
  template <typename Visit>
  void forEach(Visit visit) {
    if (copy_ != nullptr) vud::forEachField(copy_, visit);
  }

 private:
  VQ_NormalisedEvent* parsed_;
  VQ_NormalisedEvent* copy_;
  std::vector<const char*> taken_;
};

struct Upstream {
  SemanticMapperState* state;
  const char* text;
  const char* channel;
  VQ_TimestampSet* stamps;
  OutArray<VQ_NormalisedEvent>& out;
  VQ_NormalisedEvent* parsed = nullptr;
  // A status response, sent by the caller once the rules lock is released.
  std::string statusResponse{};

  ~Upstream() {
    destroy(parsed);
    VQ_TimestampSet_dtor(stamps);
  }

  VQ_SemanticMapperError warn(VQ_SemanticMapperError result, const char* format, const char* detail) {
    VUD_LogWarn("%s", setErrorThreadLocal(state, format, text, detail));
    return result;
  }

  // Reads the fields of the first mapped candidate into parsed, with the
  // cursor past the name. 0 on success.
  VQ_SemanticMapperError parse(const SemanticMapperEventType* type, const char* cursor, double started) {
    parsed = VQ_NormalisedEvent_ctor();
    Text value(100);
    int n = 0;
    for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
      ++n;
      const SemanticMapperMapRule* rule = *r;
      if (rule->veloqField == nullptr) continue;
      value.clear();
      const char* fault = nullptr;
      switch (rule->type) {
        case 0:
        case 1:
        case 2:
        case 3: fault = vq_evpGetField(&cursor, value.get()); break;
        case 4: fault = vq_evpGetString(&cursor, value.get()); break;
        case 7: fault = vq_evpGetLocation(&cursor, value.get()); break;
        case 8: fault = vq_evpGetReference(&cursor, value.get()); break;
        default:
          VUD_LogError("%s", setErrorThreadLocal(state, "SemanticMapperInternalInvalid::sendVeloqEvent: Invalid field type %d",
                                                 rule->type));
          return VQ_SEMANTIC_MAPPER_INVALID_RULES;
      }
      if (fault != nullptr) {
        VUD_LogWarn("%s", setErrorThreadLocal(state, "Failed to parse an event \"%s\": Field %d caused the error: %s",
                                              text, n, fault));
      }
      parsed->functions->addQuick(parsed, rule->veloqField, value.c_str());
    }
    if (type->copyTimestamps != 0) {
      value.clear();
      if (const char* fault = vq_evpGetReference(&cursor, value.get())) {
        return warn(VQ_SEMANTIC_MAPPER_NOT_MAPPED,
                    "Failed to parse an event \"%s\": Reading the timestamp field caused the error: %s", fault);
      }
      parseTimestamp(value.c_str(), stamps);
    }
    if (state->timestampConfig->recordUpstream != 0) stamps->fn->addTime(stamps, kUpstreamStart, started);
    if (type->copyUnmappedToDictionaryPayload != 0 || type->copyUnmappedToPayload != 0) {
      const bool dictionary = type->copyUnmappedToDictionaryPayload != 0;
      value.clear();
      const char* fault = dictionary ? vq_evpGetReference(&cursor, value.get()) : vq_evpGetString(&cursor, value.get());
      if (fault != nullptr) {
        return warn(VQ_SEMANTIC_MAPPER_NOT_MAPPED,
                    "Failed to parse an event \"%s\": Reading the payload field caused the error: %s", fault);
      }
      if (dictionary) {
        parseDictPayload(value.c_str(), parsed);
      } else if (const char* bad = parsePayload(value.c_str(), parsed)) {
        return warn(VQ_SEMANTIC_MAPPER_NOT_MAPPED,
                    "Failed to parse an event \"%s\": Parsing the payload field caused the error: %s", bad);
      }
    }
    return VQ_SEMANTIC_MAPPER_SUCCESS;
  }

  // The normalised event of one candidate; null when its id rules refuse
  // the parsed fields.
  VQ_NormalisedEvent* translate(const SemanticMapperEventType* type) {
    VQ_NormalisedEvent* event = nullptr;
    const VQ_NormalisedEventFunctions* fn = nullptr;
    if (type->kind == 1) {
      event = VQ_NormalisedEvent_ctor();
      fn = event->functions;
      fn->addQuick(event, type->transport, text);
      if (channel != nullptr && type->transportChannel != nullptr && !fn->exists(event, type->transportChannel)) {
        fn->addQuick(event, type->transportChannel, channel);
      }
      return event;
    }
    if (type->upstreamIDRules != nullptr && normalisedEventMatches(type->upstreamIDRules->rules, parsed) == 0) {
      return nullptr;
    }
    // Each candidate works on the parsed fields whole.
    Remainder rest(parsed, type->copyUnmappedToPayload != 0 || type->copyUnmappedToDictionaryPayload != 0);
    event = VQ_NormalisedEvent_ctor();
    fn = event->functions;
    for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
      const SemanticMapperMapRule* rule = *r;
      const char* transportField = rule->transportFields != nullptr ? rule->transportFields[0] : nullptr;
      if (rule->veloqField != nullptr) {
        const char* value = rest.take(rule->veloqField);
        if (transportField != nullptr) fn->addQuick(event, transportField, value);
      } else if (transportField != nullptr && !rest.has(transportField)) {
        fn->addQuick(event, transportField, rule->defaultValue);
      }
    }
    if (channel != nullptr && type->transportChannel != nullptr && !rest.has(type->transportChannel)) {
      fn->addQuick(event, type->transportChannel, channel);
    }
    rest.forEach([&](const char* key, const char* value) { fn->addQuick(event, key, value); });
    return event;
  }

  // Hands event to the candidate's encoder; 0 when it was accepted.
  VQ_SemanticMapperError deliver(const SemanticMapperEventType* type, VQ_NormalisedEvent* event) {
    auto* encoder = static_cast<VQ_EventEncoder*>(type->encoderObject);
    if (encoder == nullptr) {
      VUD_LogWarn("%s", setErrorThreadLocal(state, "Cannot find encoder %s for event \"%s\", will drop event",
                                            type->encoder != nullptr ? type->encoder : "", text));
      VQ_NormalisedEvent_dtor(event);
      return VQ_SEMANTIC_MAPPER_NOT_DELIVERED;
    }
    const VUD_TimestampConfig* config = state->timestampConfig;
    if (config->recordUpstream != 0) stamps->fn->addNow(stamps, kUpstreamEncoded);
    if (config->logUpstream != 0) latency(config, "Upstream mapper latency = %.6f", stamps, kUpstreamStart, kUpstreamEncoded);
    if (encoder->functions->sendNormalisedEvent(encoder, event, VQ_TimestampSet_copy(stamps)) != 0) {
      const char* reason = encoder->functions->getLastError(encoder);
      VUD_LogWarn("%s", setErrorThreadLocal(state, "Codec did not accept event \"%s\" due to the error: %s", text,
                                            reason != nullptr ? reason : ""));
      return VQ_SEMANTIC_MAPPER_NOT_DELIVERED;
    }
    return VQ_SEMANTIC_MAPPER_SUCCESS;
  }

  VQ_SemanticMapperError run() {
    const double started = state->timestampConfig->recordUpstream != 0 ? VQ_TimestampSet_getRelativeTime() : 0;
    const char* cursor = nullptr;
    vq_evpInit(&cursor, text);
    Text name(64);
    if (vq_evpGetName(&cursor, name.get()) != 0) {
      return warn(VQ_SEMANTIC_MAPPER_NOT_MAPPED, "Failed to parse the event \"%s\"", nullptr);
    }
    const std::vector<SemanticMapperEventType*>* candidates = nullptr;
    auto found = state->nameIndex.find(std::string_view(name.c_str()));
    if (found != state->nameIndex.end()) {
      candidates = &found->second;
    } else if (vq_UTF8CaseCmp(name.c_str(), kStatusRequest) == 0) {
      answerStatusRequest(cursor, name.c_str());
      return VQ_SEMANTIC_MAPPER_SUCCESS;
    } else if (!state->unnamed.empty()) {
      candidates = &state->unnamed;
    } else {
      if (VQ_IsOutOfBandEvent(text) != 0) {
        VUD_LogDebug("Received out of band message of type %s, which is not being mapped", name.c_str());
      } else {
        VUD_LogWarn("%s", setErrorThreadLocal(state, "Received an event of unknown type %s from the engine", name.c_str()));
      }
      logToDroppedEventLogFile(state, true, text);
      return VQ_SEMANTIC_MAPPER_NOT_MAPPED;
    }
    for (const SemanticMapperEventType* type : *candidates) {
      if (type->kind != 0) continue;
      if (VQ_SemanticMapperError fault = parse(type, cursor, started)) return fault;
      break;
    }
    bool succeeded = false;
    VQ_SemanticMapperError running = VQ_SEMANTIC_MAPPER_SUCCESS;
    for (const SemanticMapperEventType* type : *candidates) {
      VQ_NormalisedEvent* event = translate(type);
      if (event == nullptr) continue;
      if (debugging()) {
        VUD_LogDebug("Translated Veloq event \"%s\" to normalised event %s", text, textOf(event).c_str());
      }
      if (out.given()) {
        out.push(event);
      } else if ((running = deliver(type, event)) != VQ_SEMANTIC_MAPPER_SUCCESS) {
        continue;
      }
      succeeded = true;
      running = VQ_SEMANTIC_MAPPER_SUCCESS;
      if (type->breakUpstream != 0) break;
    }
    if (!succeeded) {
      VUD_LogWarn("%s", setErrorThreadLocal(state,
                                            "Received an event with type name %s from the engine which did not match "
                                            "the id rules for any event with that name",
                                            name.c_str()));
      logToDroppedEventLogFile(state, true, text);
      return VQ_SEMANTIC_MAPPER_NOT_MAPPED;
    }
    return running;
  }

  void answerStatusRequest(const char* cursor, const char* name);
};

// ---- downstream ----

// The reference value text holds exactly one value of the event text.
bool isOneValue(const char* value) {
  if (*value == '\0') return false;
  const std::string wrapped = std::string("X(") + value + ")";
  const char* cursor = nullptr;
  vq_evpInit(&cursor, wrapped.c_str());
  Text read(wrapped.size());
  vq_evpGetName(&cursor, read.get());
  return vq_evpGetReference(&cursor, read.get()) == nullptr && *cursor == '\0';
}

// Whether value can stand as the field of rule in an event text without
// changing the text around it.
bool valueFits(const char* value, const SemanticMapperMapRule* rule) {
  if (value == nullptr) return false;
  switch (rule->type) {
    case 4: return true;
    case 8: return isOneValue(value);
    case 7:
      // Text after the closing bracket would be read as further fields.
      return fieldIsInvalid(value, 7) == 0 && std::strchr(value, ')')[1] == '\0';
    default: return fieldIsInvalid(value, rule->type) == 0;
  }
}

// The value of rule from the fields of event; with remove, each transport
// field that was tried is removed. Null when it has none.
const char* takeValue(VQ_NormalisedEvent* event, const SemanticMapperMapRule* rule, bool remove) {
  const VQ_NormalisedEventFunctions* fn = event->functions;
  for (char** f = rule->transportFields; f != nullptr && *f != nullptr; ++f) {
    unsigned char present = 0;
    const char* value = nullptr;
    if (remove) {
      value = fn->findValueAndRemove2(event, *f, &present);
    } else if ((value = fn->findValue(event, *f)) == nullptr) {
      present = fn->exists(event, *f) ? 1 : 0;
    }
    if (value != nullptr) return value;
    if (present != 0 && rule->defaultIfEmpty != nullptr) return rule->defaultIfEmpty;
  }
  return rule->defaultValue;
}

// Whether the text of type needs the fields its rules leave over (its
// payload) or the timestamps a codec put into the event.
bool needsRemainder(const SemanticMapperEventType* type) {
  return type->copyUnmappedToPayload != 0 || type->copyUnmappedToDictionaryPayload != 0 || type->copyTimestamps != 0;
}

struct Downstream {
  SemanticMapperState* state;
  VQ_NormalisedEvent* event;
  VQ_TimestampSet* stamps;
  OutArray<char>& events;
  OutArray<char>& channels;
  // Texts and channels to send once the rules lock is released: sending
  // takes the engine connections' locks, and their receiving threads call
  // back into the mapper.
  Outgoing& toSend;
  Text& text;
  Text& channel;

  // Writes the event text of a mapped type from copy (the event itself
  // when the type needs no remainder); false when a value cannot be
  // written.
  bool writeMapped(const SemanticMapperEventType* type, VQ_NormalisedEvent* copy) {
    const bool remainder = copy != event;
    const VQ_NormalisedEventFunctions* fn = copy->functions;
    text.append(type->fullName);
    text.append("(");
    bool written = false;
    for (SemanticMapperMapRule** r = type->mapRules; r != nullptr && *r != nullptr; ++r) {
      const SemanticMapperMapRule* rule = *r;
      if (rule->veloqField == nullptr) continue;
      const char* value = takeValue(copy, rule, remainder);
      if (!valueFits(value, rule)) {
        // Written as it stands, the value would end the field early and
        // add fields or events of its own.
        if (!valueFits(rule->defaultValue, rule)) {
          VUD_LogWarn("%s", setErrorThreadLocal(state, "Invalid value \"%s\" for field %s of event %s",
                                                value != nullptr ? value : "null", rule->veloqField, type->fullName));
          return false;
        }
        VUD_LogWarn("Invalid value \"%s\" for field %s of event %s", value != nullptr ? value : "null",
                    rule->veloqField, type->fullName);
        value = rule->defaultValue;
      }
      if (written) text.append(",");
      written = true;
      if (rule->type == 4) {
        text.append("\"");
        vq_strbufAppendStringEscape(text.get(), value);
        text.append("\"");
      } else {
        text.append(value);
      }
    }
    if (type->copyTimestamps != 0) {
      unsigned char present = 0;
      const char* carried = fn->findValueAndRemove2(copy, TIMESTAMP_FIELD_NAME, &present);
      if (written) text.append(",");
      written = true;
      text.append("{");
      writeTimestamps(carried);
      text.append("}");
    }
    if (type->transportChannel != nullptr && remainder) fn->remove(copy, type->transportChannel);
    if (type->copyUnmappedToDictionaryPayload != 0) {
      if (written) text.append(",");
      appendVeloqEventDictPayload(copy, text.get());
    } else if (type->copyUnmappedToPayload != 0) {
      if (written) text.append(",");
      text.append("\"");
      appendVeloqEventPayload(copy, text.get());
      text.append("\"");
    }
    text.append(")");
    return true;
  }

  // The mapper's stamps, after the entries of a "__timestamps" field the
  // normalised event carried (carried may be null).
  void writeTimestamps(const char* carried) {
    const VUD_TimestampConfig* config = state->timestampConfig;
    if (config->recordDownstream != 0) stamps->fn->addNow(stamps, kDownstreamWritten);
    if (config->logDownstream != 0) {
      latency(config, "Downstream mapper latency = %.6f", stamps, kDownstreamStart, kDownstreamWritten);
    }
    if (carried == nullptr) {
      appendVeloqTimestamps(stamps, text.get());
      return;
    }
    VQ_TimestampSet* merged = VQ_TimestampSet_ctor();
    parseTimestamp(carried, merged);
    for (uint32_t i = 0; i < vq_Vector_size(stamps->entries); ++i) {
      const auto* entry = static_cast<const TimeStamp*>(vq_Vector_get(stamps->entries, i));
      merged->fn->addTime(merged, entry->id, entry->time);
    }
    appendVeloqTimestamps(merged, text.get());
    VQ_TimestampSet_dtor(merged);
  }

  // Writes and sends (or returns) the event of type; false when it could
  // not be written.
  bool emit(const SemanticMapperEventType* type) {
    const VQ_NormalisedEventFunctions* fn = event->functions;
    text.clear();
    channel.clear();
    const char* fromTransport = type->transportChannel != nullptr ? fn->findValue(event, type->transportChannel) : nullptr;
    channel.append(fromTransport != nullptr ? fromTransport : type->presetChannel != nullptr ? type->presetChannel : "");
    if (type->kind == 1) {
      const char* whole = fn->findValue(event, type->transport);
      if (whole == nullptr) return false;
      text.append(whole);
    } else {
      // Only a remainder needs a copy to take the mapped fields from.
      VQ_NormalisedEvent* copy = needsRemainder(type) ? VQ_NormalisedEvent_copy(event) : event;
      const bool written = writeMapped(type, copy);
      if (copy != event) VQ_NormalisedEvent_dtor(copy);
      if (!written) return false;
    }
    if (debugging()) {
      VUD_LogDebug("Translated normalised event %s to Veloq event \"%s\"", textOf(event).c_str(), text.c_str());
    }
    if (events.given()) {
      events.push(strdup(text.c_str()));
      channels.push(strdup(channel.c_str()));
    } else {
      toSend.add(text.c_str(), channel.c_str());
    }
    return true;
  }

  VQ_SemanticMapperError run() {
    if (state->timestampConfig->recordDownstream != 0) stamps->fn->addNow(stamps, kDownstreamStart);
    bool matched = false;
    bool refused = false;
    for (const SemanticMapperEventType* type : state->downstreamTypes) {
      if (type->downstreamIDRules == nullptr || normalisedEventMatches(type->downstreamIDRules->rules, event) == 0) {
        continue;
      }
      matched = true;
      if (!emit(type)) refused = true;
      if (type->breakDownstream != 0) break;
    }
    if (!matched) {
      const std::string shown = textOf(event);
      VUD_LogDebug("%s", setErrorThreadLocal(state, "Unable to identify normalised event: %s", shown.c_str()));
      logToDroppedEventLogFile(state, false, shown.c_str());
      return VQ_SEMANTIC_MAPPER_NOT_DELIVERED;
    }
    return refused ? VQ_SEMANTIC_MAPPER_NOT_DELIVERED : VQ_SEMANTIC_MAPPER_SUCCESS;
  }
};

}  // namespace

// The extended status of a plug-in: a dictionary of quoted texts.
void appendStatusDictionary(CStringBuffer* out, VQ_NormalisedEvent* dictionary) {
  vq_strbufAppendChar(out, '{');
  bool first = true;
  vud::forEachField(dictionary, [&](const char* key, const char* value) {
    if (!first) vq_strbufAppendChar(out, ',');
    first = false;
    vq_strbufAppendChar(out, '"');
    vq_strbufAppendStringEscape(out, key);
    vq_strbufAppendString(out, "\":\"");
    vq_strbufAppendStringEscape(out, value);
    vq_strbufAppendChar(out, '"');
  });
  vq_strbufAppendChar(out, '}');
}

// The named plug-in of a manager, or its first one when name is empty;
// null when there is none.
template <typename Handle, typename Find, typename All>
PluginLibraryInfo* pluginNamed(Handle handle, const char* name, Find find, All all) {
  if (*name != '\0') return find(handle, name);
  HashMapIterator* it = all(handle);
  PluginLibraryInfo* first = nullptr;
  if (it != nullptr && vq_HashMapIterator_valid(it)) first = static_cast<PluginLibraryInfo*>(vq_HashMapIterator_value(it));
  vq_HashMapIterator_dtor(it);
  return first;
}

void Upstream::answerStatusRequest(const char* cursor, const char* name) {
  static const char* const kFields[] = {"id", "codec", "transport"};
  Text fields[3] = {Text(16), Text(64), Text(64)};
  for (int i = 0; i < 3; ++i) {
    const char* fault = i == 0 ? vq_evpGetField(&cursor, fields[i].get()) : vq_evpGetString(&cursor, fields[i].get());
    if (fault != nullptr) {
      VUD_LogWarn("%s", setErrorThreadLocal(state, "Failed to parse a \"%s\": Field %s caused the error: %s", name,
                                            kFields[i], fault));
      return;
    }
  }
  const long id = std::strtol(fields[0].c_str(), nullptr, 10);
  const char* codecName = fields[1].c_str();
  const char* transportName = fields[2].c_str();
  PluginLibraryInfo* transport = pluginNamed(vq_TransportManager_getManager(), transportName,
                                             vq_TransportManager_getTransportLibraryInfo, vq_TransportManager_getTransports);
  if (transport == nullptr && *transportName != '\0') {
    VUD_LogError("Dropping VUDStatusRequest as transport %s does not exist", transportName);
    return;
  }
  PluginLibraryInfo* codec = pluginNamed(vq_CodecManager_getManager(), codecName,
                                         vq_TransportManager_getCodecLibraryInfo, vq_TransportManager_getCodecs);
  if (codec == nullptr && *codecName != '\0') {
    VUD_LogError("Dropping VUDStatusRequest as codec %s does not exist", codecName);
    return;
  }
  // Only a response that is sent may consume the first-response flag.
  if (codec == nullptr || transport == nullptr) return;
  // A codec may hand the request over before the engine client is set.
  if (state->engineClient == nullptr) {
    VUD_LogError("%s", kNotInitialised);
    return;
  }
  Text response(1024);
  CStringBuffer* out = response.get();
  vq_strbufAppendFormat(out, "com.veloq.adapters.VUDStatusResponse_1(%ld,%d,%d,", id, kStatusVersion,
                        vq_hlecGetVUDPort(state->engineClient));
  for (const char* quoted : {vq_ConfigFile_getConfigFileName(vq_ConfigFile_getConfig()), codecName, transportName}) {
    vq_strbufAppendChar(out, '"');
    vq_strbufAppendStringEscape(out, quoted != nullptr ? quoted : "");
    vq_strbufAppendString(out, "\",");
  }
  if (state->engineClient->suspended != 0) {
    vq_strbufAppendString(out, "false,false,");
    gHlecSuspended = true;
  } else {
    vq_strbufAppendString(out, gHlecSuspended.exchange(false) ? "true,true," : "true,false,");
  }
  {
    com::veloq::AutoMutex statusHeld(&g_statusInfo.statusMutex);
    VQ_NormalisedEvent* dictionary = VQ_NormalisedEvent_ctor();
    auto* codecInstance = static_cast<VQ_EventCodec*>(codec->instance);
    VQ_EventCodecStatus codecStatus{nullptr, 0, 0, dictionary};
    codecInstance->functions->getStatus(codecInstance, &codecStatus);
    appendStatusDictionary(out, dictionary);
    dictionary->functions->removeAll(dictionary);
    vq_strbufAppendChar(out, ',');
    auto* transportInstance = static_cast<VQ_EventTransport*>(transport->instance);
    VQ_EventTransportStatus transportStatus{nullptr, 0, 0, dictionary};
    transportInstance->functions->getStatus(transportInstance, &transportStatus);
    appendStatusDictionary(out, dictionary);
    VQ_NormalisedEvent_dtor(dictionary);
  }
  vq_strbufAppendChar(out, ')');
  statusResponse = response.c_str();
}

VQ_SemanticMapperError sendVeloqEventHelper(SemanticMapperInternal* mapper, const char* text, const char* channel,
                                            VQ_TimestampSet* timestamps, VQ_NormalisedEvent*** events) {
  SemanticMapperState* state = mapper->state;
  VUD_LogDebug("Semantic mapper got upstream event %s\n", text);
  OutArray<VQ_NormalisedEvent> out(events);
  std::string statusResponse;
  HighLevelEngineClient* client = nullptr;
  VQ_SemanticMapperError result;
  {
    std::shared_lock<std::shared_mutex> reading(state->rules);
    Upstream upstream{state, text, channel, timestamps != nullptr ? timestamps : VQ_TimestampSet_ctor(), out};
    result = upstream.run();
    statusResponse = std::move(upstream.statusResponse);
    client = state->engineClient;
  }
  if (!statusResponse.empty()) vq_hlecSendEventBypass(client, statusResponse.c_str(), "");
  return result;
}

VQ_SemanticMapperError createVeloqEventStringsHelper(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event,
                                                     char*** events, char*** channels, VQ_TimestampSet* timestamps) {
  SemanticMapperState* state = mapper->owner->state;
  OutArray<char> texts(events);
  OutArray<char> channelTexts(channels);
  DownstreamBuffers buffers;
  VQ_SemanticMapperError result = VQ_SEMANTIC_MAPPER_NOT_MAPPED;
  HighLevelEngineClient* client = nullptr;
  {
    std::shared_lock<std::shared_mutex> reading(state->rules);
    client = state->engineClient;
    if (client == nullptr) {
      VUD_LogError("%s", kNotInitialised);
    } else {
      Downstream downstream{state, event, timestamps != nullptr ? timestamps : VQ_TimestampSet_ctor(), texts,
                            channelTexts, buffers.toSend(), buffers.text(), buffers.channel()};
      result = downstream.run();
      timestamps = downstream.stamps;
    }
  }
  for (const auto& [text, channel] : buffers.toSend()) vq_hlecSendEvent(client, text.c_str(), channel.c_str());
  VQ_NormalisedEvent_dtor(event);
  if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
  return result;
}
