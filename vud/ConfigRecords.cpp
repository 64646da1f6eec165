// ConfigRecords: the builder walks the root's children in document order;
// the document type has already fixed their order, content and required
// attributes, so only what it cannot express is checked here. Each element
// fills its record and writes it to the log at DEBUG, with secret values
// masked.
#include "ConfigRecords.h"

#include <libxml/tree.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "config/SecretMask.h"
#include "platform/WholeNumber.h"
#include "vqcommon/vq_buffer.h"
#include "vqcommon/vq_logger.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqiaf/VUD_Log.h"

extern "C" {
// Turns a validated configuration tree into the plain C records of config->current.
// ConfigFile_generateProperties passes the root's element children to the builders listed in
// kBuilders, and a builder that returns false ends the load with status 3. Strings, records and
// lists come from libxml2's allocator and go back through xmlFree; pointer lists end with null,
// while sinks and sources are counted arrays. Property values pass through TransformXMLProperty,
// which can register the address of the field holding the value, so such a field must not move
// afterwards. The extern "C" accessors lend out pointers into the finished set.
const char* const SemanticMapperFieldTypeNames[9] = {"integer", "float",      "decimal",  "boolean",  "string",
                                                      "sequence", "dictionary", "location", "reference"};
}

namespace vud {
namespace {

// Levels that logAt passes on to VUD_DoLogV; among these three the lower number is the graver.
constexpr int kError = 5;
constexpr int kWarn = 6;
constexpr int kInfo = 7;
// Inclusive upper bound of parallelConnectionLimit: 1024 is accepted, 1025 is refused.
constexpr uint32_t kMaxParallelConnections = 1024;

// ---- strings, attributes and lists ----

char* copy(const char* text) {
  // Null stays null, so an absent value remains absent in the record. The copy is made by libxml2,
  // which lets the destructors release it with xmlFree just like a value taken from an attribute.
  return text != nullptr ? reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(text))) : nullptr;
}

// Gives a zeroed record: strings start null, flags and counts start at 0. The destructors depend
// on this, since they also run on records whose filling stopped halfway. No constructor runs, so T
// has to be a plain C structure.
template <typename T>
T* allocate() {
  auto* record = static_cast<T*>(xmlMalloc(sizeof(T)));
  memset(record, 0, sizeof(T));
  return record;
}

// An attribute's value, owned; null when absent.
class Attribute {
 public:
  // xmlGetProp returns a fresh copy of the value, which is why this object has to free it.
  Attribute(xmlNode* element, const char* name) : m_value(xmlGetProp(element, BAD_CAST name)) {}
  ~Attribute() { xmlFree(m_value); }
  // Two holders of one value would free it twice, so copying is ruled out.
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
  bool present() const { return m_value != nullptr; }
  const char* get() const { return reinterpret_cast<const char*>(m_value); }
  // Exact and case-sensitive; an absent attribute equals no text at all.
  bool is(const char* text) const { return m_value != nullptr && strcmp(get(), text) == 0; }
  // Hands the value over to the caller (xmlFree).
  char* take() {
    // Once the member is null the destructor has nothing left to free, so the value outlives even
    // a temporary, as in Attribute(element, "name").take(). From then on present() answers false,
    // so ask it before taking.
    char* value = reinterpret_cast<char*>(m_value);
    m_value = nullptr;
    return value;
  }

 private:
  xmlChar* m_value;
};

const char* nameOf(const xmlNode* element) { return reinterpret_cast<const char*>(element->name); }

bool named(const xmlNode* element, const char* name) { return strcmp(nameOf(element), name) == 0; }

// The element children of parent, in document order.
template <typename Visit>
bool forEachChild(xmlNode* parent, Visit visit) {
  // Text and comment nodes between the elements are skipped. A visitor that returns false stops
  // the walk at once, and that false is the result, so nested walks carry a refusal outward. The
  // next sibling is read after the visit, so a visitor must not unlink its node.
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && !visit(child)) return false;
  }
  return true;
}

// Lists start with room for initialRoom entries; the room doubles below 32
// and grows by 32 from then on, always leaving a slot for the final null.
size_t roomFor(size_t entries, size_t initialRoom) {
  // With initialRoom 4 the rooms run 4, 8, 16, 32, 64, 96: 3 entries fit in 4 slots, while 4
  // entries need 8 because of the final null. The capacity is not stored but worked out again from
  // the count, so a list must be grown with the initialRoom it was created with. An initialRoom of
  // 0 would loop forever.
  size_t room = initialRoom;
  while (entries >= room) room = room < 32 ? room * 2 : room + 32;
  return room;
}

// An empty list is a block whose first slot is null, not a null pointer, so loops over it need no
// check of their own.
template <typename T>
T** newList(size_t initialRoom) {
  auto** list = static_cast<T**>(xmlMalloc(initialRoom * sizeof(T*)));
  list[0] = nullptr;
  return list;
}

// The length is not kept anywhere; it is found by walking to the null, so the list itself must not
// be null.
template <typename T>
size_t listSize(T** list) {
  size_t n = 0;
  while (list[n] != nullptr) ++n;
  return n;
}

// The list is taken by reference because growing may move the block. Only the pointers move: the
// records they point to stay where they are, which keeps a registered address such as
// &property->value valid while further properties are appended.
template <typename T>
void listAppend(T**& list, T* item, size_t initialRoom) {
  size_t n = listSize(list);
  size_t room = roomFor(n + 1, initialRoom);
  // Reallocates just when the new entry crosses into the next room. With initialRoom 4, a list of
  // 2 stays at 4 slots, and a list of 3 grows to 8 because the fourth entry and the null need 5.
  if (room != roomFor(n, initialRoom)) list = static_cast<T**>(xmlRealloc(list, room * sizeof(T*)));
  list[n] = item;
  list[n + 1] = nullptr;
}

// Arrays of structures sized by their count: room for 1 at first, grown by
// the same rule.
template <typename T>
T* arrayAppend(T*& array, int32_t& count) {
  size_t n = static_cast<size_t>(count);
  // The room before this append is roomFor(n - 1, 1), the room needed now is roomFor(n, 1). The
  // block is thus made with 1 slot and grows to 2 at n = 1 and to 4 at n = 2, while n = 3 still
  // fits. The null test covers the first append, where xmlRealloc acts as an allocation.
  if (array == nullptr || roomFor(n, 1) != (n == 0 ? 1 : roomFor(n - 1, 1))) {
    array = static_cast<T*>(xmlRealloc(array, roomFor(n, 1) * sizeof(T)));
  }
  // New memory from xmlRealloc is not cleared, and the callers leave fields unset when an
  // attribute is absent.
  memset(&array[n], 0, sizeof(T));
  ++count;
  // The structures themselves lie in the block, so this pointer holds good only until the next
  // append to the same array.
  return &array[n];
}

const char* flagText(unsigned char flag) { return flag != 0 ? "true" : "false"; }

const char* levelText(int32_t level) { return FileLogger_LogLevelToString(static_cast<uint32_t>(level)); }

// Keeps null away from the %s conversions of the log calls.
const char* orNull(const char* text, const char* instead) { return text != nullptr ? text : instead; }

// ---- destructors ----

void freeProperties(VQ_EventTransportProperties* properties) {
  if (properties == nullptr) return;
  if (properties->properties != nullptr) {
    // The strings go first, then the record, then the list that led to it. An entry can still lack
    // its value when the element was refused halfway.
    for (VQ_EventTransportProperty** p = properties->properties; *p != nullptr; ++p) {
      xmlFree((*p)->name);
      xmlFree((*p)->value);
      xmlFree(*p);
    }
    xmlFree(properties->properties);
  }
  xmlFree(properties->name);
  xmlFree(properties);
}

// Unlike its neighbours this takes no null; the callers pass a record they have just built or a
// list entry.
void freeSpec(TransportSpec* spec) {
  xmlFree(spec->library);
  xmlFree(spec->jarName);
  xmlFree(spec->className);
  freeProperties(spec->properties);
  xmlFree(spec);
}

void freeSpecs(TransportSpec** specs) {
  if (specs == nullptr) return;
  for (TransportSpec** s = specs; *s != nullptr; ++s) freeSpec(*s);
  xmlFree(specs);
}

void freeIDRules(SemanticMapperIDRules* rules) {
  if (rules == nullptr) return;
  // The list is walked without a null test, so whoever allocates the rules must create the list
  // before anything can fail, as SemanticMapperIDRules_ctor does.
  for (SemanticMapperIDRule** r = rules->rules; *r != nullptr; ++r) {
    freeStringList((*r)->fields);
    xmlFree((*r)->value);
    xmlFree(*r);
  }
  xmlFree(rules->rules);
  xmlFree(rules);
}

void freeMapRule(SemanticMapperMapRule* rule) {
  xmlFree(rule->veloqField);
  freeStringList(rule->transportFields);
  xmlFree(rule->defaultValue);
  xmlFree(rule->defaultIfEmpty);
  xmlFree(rule->referenceType);
  xmlFree(rule);
}

// Serves mapped and unmapped types alike, finished or not. The members a kind does not use are
// null from allocate and pass through xmlFree or the null tests.
void SemanticMapperEventType_dtor(SemanticMapperEventType* type) {
  if (type == nullptr) return;
  xmlFree(type->name);
  xmlFree(type->package);
  xmlFree(type->fullName);
  xmlFree(type->encoder);
  freeIDRules(type->upstreamIDRules);
  freeIDRules(type->downstreamIDRules);
  // Only buildEvent creates this list; a type made by buildUnmapped has none.
  if (type->mapRules != nullptr) {
    for (SemanticMapperMapRule** r = type->mapRules; *r != nullptr; ++r) freeMapRule(*r);
    xmlFree(type->mapRules);
  }
  xmlFree(type->transport);
  xmlFree(type->transportChannel);
  xmlFree(type->presetChannel);
  xmlFree(type);
}

void TransportManagerProperties_dtor(TransportManagerProperties* transports) {
  if (transports == nullptr) return;
  freeSpecs(transports->transports);
  xmlFree(transports);
}

void CodecManagerProperties_dtor(CodecManagerProperties* codecs) {
  if (codecs == nullptr) return;
  freeSpecs(codecs->codecs);
  xmlFree(codecs);
}

void freeSemanticMapper(SemanticMapperProperties* mapper) {
  if (mapper == nullptr) return;
  // buildMapping creates this list right after the mapper itself, so it exists even when the first
  // child is refused.
  for (SemanticMapperEventType** t = mapper->eventTypes; *t != nullptr; ++t) SemanticMapperEventType_dtor(*t);
  xmlFree(mapper->eventTypes);
  xmlFree(mapper->unmappedDownstreamLogFile);
  xmlFree(mapper->unmappedUpstreamLogFile);
  xmlFree(mapper);
}

// The record is embedded in the property set, so its contents are released but not the structure.
// Clearing it afterwards sets the counts to 0 and the pointers to null, which lets a second call
// do nothing: a refused veloq element clears it once, and deleteAllProperties clears it again.
void VeloqTransportProperties_dtor(VeloqTransportProperties* veloq) {
  for (int32_t i = 0; i < veloq->sinkCount; ++i) xmlFree(veloq->sinks[i].host);
  for (int32_t i = 0; i < veloq->sourceCount; ++i) {
    xmlFree(veloq->sources[i].host);
    freeStringList(veloq->sources[i].channels);
  }
  xmlFree(veloq->sinks);
  xmlFree(veloq->sources);
  memset(veloq, 0, sizeof *veloq);
}

// Embedded like the veloq record, hence emptied and zeroed rather than freed; enabled is 0
// afterwards.
void freeOV(OVTransportProperties* ov) {
  xmlFree(ov->realms);
  xmlFree(ov->propertiesFile);
  freeStringList(ov->channels);
  xmlFree(ov->defaultChannel);
  memset(ov, 0, sizeof *ov);
}

void freeLogging(LoggingProperties* logging) {
  if (logging == nullptr) return;
  xmlFree(logging->file);
  xmlFree(logging);
}

void JvmProperties_dtor(JvmProperties* jvm) {
  if (jvm == nullptr) return;
  freeStringList(jvm->options);
  freeStringList(jvm->classPath);
  if (jvm->properties != nullptr) {
    for (JvmProperty** p = jvm->properties; *p != nullptr; ++p) {
      xmlFree((*p)->name);
      xmlFree((*p)->value);
      xmlFree(*p);
    }
    xmlFree(jvm->properties);
  }
  xmlFree(jvm);
}

// Drops the rewrite entries registered after the first count: their
// values belonged to a record that was discarded.
void dropRewritesFrom(PropertyRewrites* rewrites, uint64_t count) {
  if (rewrites == nullptr) return;
  // With 2 entries before the discarded record and 5 now, entries 2, 3 and 4 give up their strings
  // and the count returns to 2. Entries registered earlier keep their place.
  for (uint64_t i = count; i < rewrites->count; ++i) {
    xmlFree(rewrites->entries[i].transformClass);
    xmlFree(rewrites->entries[i].transformLibrary);
    xmlFree(rewrites->entries[i].transformOptions);
  }
  if (rewrites->count > count) rewrites->count = count;
}

// A register that does not exist yet counts as 0, so one that first appears later is emptied
// completely by dropRewritesFrom.
uint64_t rewriteCount(const ConfigFile* config) {
  return config->current.rewrites != nullptr ? config->current.rewrites->count : 0;
}

// ---- timestamps ----

void applyTimestampAttributes(VUD_TimestampConfig* timestamps, xmlNode* element) {
  // The words are matched without regard to case, and they only switch flags on. Another word
  // leaves both flags as they were.
  Attribute record(element, "recordTimestamps");
  if (record.present()) {
    if (vq_strcasecmp(record.get(), "upstream") == 0) {
      timestamps->recordUpstream = 1;
    } else if (vq_strcasecmp(record.get(), "downstream") == 0) {
      timestamps->recordDownstream = 1;
    } else if (vq_strcasecmp(record.get(), "both") == 0) {
      timestamps->recordUpstream = 1;
      timestamps->recordDownstream = 1;
    }
  }
  Attribute log(element, "logTimestamps");
  // Without the attribute the level from defaultTimestamps stays; with it,
  // setTimestampLoggingConfig works out the level anew.
  if (log.present()) setTimestampLoggingConfig(timestamps, log.get());
}

VUD_TimestampConfig defaultTimestamps() {
  VUD_TimestampConfig timestamps{};
  // The same fallback level that setTimestampLoggingConfig uses when the text names none; the
  // record and log flags start off.
  timestamps.logLevel = 7;
  return timestamps;
}

void logTimestamps(const VUD_TimestampConfig& t) {
  VUD_LogDebug("latency configurations:");
  VUD_LogDebug("    recordUpstream   = %s", flagText(t.recordUpstream));
  VUD_LogDebug("    recordDownstream = %s", flagText(t.recordDownstream));
  VUD_LogDebug("    logLevel         = %s", levelText(t.logLevel));
  VUD_LogDebug("    logUpstream      = %s", flagText(t.logUpstream));
  VUD_LogDebug("    logDownstream    = %s", flagText(t.logDownstream));
  VUD_LogDebug("    logRoundtrip     = %s", flagText(t.logRoundtrip));
}

// ---- logging ----

LoggingProperties* LoggingProperties_ctor(xmlNode* element) {
  auto* logging = allocate<LoggingProperties>();
  Attribute level(element, "level");
  logging->level = static_cast<int32_t>(FileLogger_StringToLogLevel(level.get()));
  // The record takes the file name over, and freeLogging releases it. It stays null when no file
  // is given, as for the event elements, whose document type has no such attribute.
  logging->file = Attribute(element, "file").take();
  return logging;
}

void logLogging(const char* title, const LoggingProperties* logging) {
  VUD_LogDebug("%s", title);
  VUD_LogDebug("level = %s", levelText(logging->level));
  VUD_LogDebug("filename = %s", orNull(logging->file, "not specified"));
  VUD_LogDebug(" ");
}

bool buildLogging(ConfigFile* config, xmlNode* element) {
  ConfigPropertySet& set = config->current;
  set.logging = LoggingProperties_ctor(element);
  // The document type admits just upstream-events and downstream-events here, so whatever is not
  // the first is the second. Their records stand on their own: neither level nor file is inherited
  // from the logging element.
  forEachChild(element, [&](xmlNode* child) {
    bool upstream = named(child, "upstream-events");
    LoggingProperties*& slot = upstream ? set.upstreamEventLogging : set.downstreamEventLogging;
    // The slot may still hold a record; it is released before its pointer is overwritten.
    freeLogging(slot);
    slot = LoggingProperties_ctor(child);
    logLogging(upstream ? "*** Upstream Event Logging Properties ***" : "*** Downstream Event Logging Properties ***",
               slot);
    return true;
  });
  logLogging("*** Veloq Logging Properties ***", set.logging);
  return true;
}

bool buildPluginLogging(ConfigFile* config, xmlNode* element) {
  config->current.pluginLogging = LoggingProperties_ctor(element);
  logLogging("*** Pluging Logging Properties ***", config->current.pluginLogging);
  return true;
}

// True when a transform is registered for slot: its value is shown masked.
bool transformed(const ConfigFile* config, char* const* slot) {
  const PropertyRewrites* rewrites = config->current.rewrites;
  if (rewrites == nullptr) return false;
  for (uint64_t i = 0; i < rewrites->count; ++i) {
    // Compares the address of the field, not the text, so two properties with equal values are
    // told apart. The caller therefore has to pass the record's own field and not a copy of the
    // pointer.
    if (rewrites->entries[i].slot == slot) return true;
  }
  return false;
}

void logProperty(const ConfigFile* config, const char* name, char* const* value) {
  VUD_LogDebug("    name = \"%s\", value = \"%s\"", name, loggableProperty(name, *value, transformed(config, value)).c_str());
}

// ---- java ----

void logJvm(const ConfigFile* config, const JvmProperties* jvm) {
  VUD_LogDebug("Java options:");
  // A refused java element arrives here as null and is logged as such.
  if (jvm == nullptr) {
    VUD_LogDebug("NULL");
    VUD_LogDebug(" ");
    return;
  }
  for (char** o = jvm->options; *o != nullptr; ++o) VUD_LogDebug("    option = \"%s\"", loggableJvmOption(*o).c_str());
  VUD_LogDebug("Java classpath:");
  for (char** c = jvm->classPath; *c != nullptr; ++c) VUD_LogDebug("    classpath = \"%s\"", *c);
  VUD_LogDebug("Java properties:");
  for (JvmProperty** p = jvm->properties; *p != nullptr; ++p) logProperty(config, (*p)->name, &(*p)->value);
  VUD_LogDebug(" ");
}

// A rejected java element only drops the Java record; the load goes on.
bool buildJava(ConfigFile* config, xmlNode* element) {
  // Taken before the first property is read, so that entries registered by this element can be
  // told from older ones if it is refused.
  uint64_t rewritesBefore = rewriteCount(config);
  auto* jvm = allocate<JvmProperties>();
  // The lists exist before the walk because logJvm and this function's own appends read them
  // without a null test.
  jvm->options = newList<char>(4);
  jvm->classPath = newList<char>(4);
  jvm->properties = newList<JvmProperty>(4);
  bool accepted = forEachChild(element, [&](xmlNode* child) {
    if (named(child, "classpath")) {
      listAppend(jvm->classPath, Attribute(child, "path").take(), 4);
    } else if (named(child, "jvm-option")) {
      listAppend(jvm->options, reinterpret_cast<char*>(xmlNodeGetContent(child)), 4);
    } else if (named(child, "property")) {
      auto* property = allocate<JvmProperty>();
      // Appended before it is filled: from here on the list owns the property, and a refusal below
      // releases it together with the rest.
      listAppend(jvm->properties, property, 4);
      property->name = Attribute(child, "name").take();
      Attribute value(child, "value");
      // Registers the address of property->value when a transform is given. That field lies in its
      // own heap block, so it keeps its address while the list grows.
      if (!TransformXMLProperty(child, config, value.get(), &property->value)) return false;
    }
    return true;
  });
  if (!accepted) {
    // The registered entries point at value fields inside jvm. They have to go along with it, or
    // the register would keep addresses of freed memory.
    dropRewritesFrom(config->current.rewrites, rewritesBefore);
    JvmProperties_dtor(jvm);
    jvm = nullptr;
  }
  // Null after a refusal, and that is what vq_ConfigFile_getJvmProperties then returns.
  config->current.java = jvm;
  logJvm(config, jvm);
  return true;
}

// ---- transports and codecs ----

void logSpec(const ConfigFile* config, const TransportSpec* spec, bool codec) {
  VUD_LogDebug("%s", codec ? "*** Event Codec Properties ***" : "*** Event Transport Properties ***");
  VUD_LogDebug("name = %s", spec->properties->name);
  if (spec->library != nullptr) VUD_LogDebug("library = %s", spec->library);
  if (spec->jarName != nullptr) VUD_LogDebug("jarName = %s", spec->jarName);
  if (spec->className != nullptr) VUD_LogDebug("className = %s", spec->className);
  logTimestamps(spec->timestampConfig);
  VUD_LogDebug("properties:");
  // Runs after the values are stored, because the masking looks up the address of the value field
  // in the register.
  for (VQ_EventTransportProperty** p = spec->properties->properties; *p != nullptr; ++p) {
    logProperty(config, (*p)->name, &(*p)->value);
  }
  VUD_LogDebug(" ");
}

// One transport or codec element; null after logging why it fails.
TransportSpec* buildSpec(ConfigFile* config, xmlNode* element, bool codec) {
  Attribute library(element, "library");
  Attribute className(element, "className");
  Attribute jarName(element, "jarName");
  // The document type makes these attributes optional one by one and cannot express an either-or.
  // Exactly one of library and className must be given, and jarName goes with className: className
  // with jarName passes, library with jarName does not, and jarName alone already fails here.
  if (!library.present() && !className.present()) {
    logAt(kError, config, element, "\"%s\" element must include \"name\" and either \"library\" or \"className\" attributes",
          nameOf(element));
    return nullptr;
  }
  if (library.present() && className.present()) {
    logAt(kError, config, element, "\"%s\" element has both \"library\" and \"className\" attributes", nameOf(element));
    return nullptr;
  }
  if (library.present() && jarName.present()) {
    logAt(kError, config, element, "\"%s\" element has both \"library\" and \"jarName\" attributes", nameOf(element));
    return nullptr;
  }
  auto* spec = allocate<TransportSpec>();
  spec->timestampConfig = defaultTimestamps();
  applyTimestampAttributes(&spec->timestampConfig, element);
  // Must come before the take calls below, since present() is false once a value has been handed
  // over.
  spec->isLibrary = library.present() ? 1 : 0;
  spec->library = library.take();
  spec->className = className.take();
  spec->jarName = jarName.take();
  spec->properties = allocate<VQ_EventTransportProperties>();
  spec->properties->name = Attribute(element, "name").take();
  // The list is made before the children are read, so freeProperties and logSpec find a terminated
  // list even for an element without properties.
  spec->properties->properties = newList<VQ_EventTransportProperty>(4);
  bool accepted = forEachChild(element, [&](xmlNode* child) {
    auto* property = allocate<VQ_EventTransportProperty>();
    // The list owns the property before its attributes are read, so freeSpec reaches it when the
    // value is refused.
    listAppend(spec->properties->properties, property, 4);
    property->name = Attribute(child, "name").take();
    Attribute value(child, "value");
    return TransformXMLProperty(child, config, value.get(), &property->value);
  });
  if (!accepted) {
    freeSpec(spec);
    return nullptr;
  }
  logSpec(config, spec, codec);
  return spec;
}

TransportSpec** buildSpecs(ConfigFile* config, xmlNode* element, bool codec) {
  TransportSpec** specs = newList<TransportSpec>(4);
  // One refused child discards the specs built before it: the element yields a complete list or
  // null.
  bool accepted = forEachChild(element, [&](xmlNode* child) {
    TransportSpec* spec = buildSpec(config, child, codec);
    if (spec == nullptr) return false;
    listAppend(specs, spec, 4);
    return true;
  });
  if (!accepted) {
    freeSpecs(specs);
    return nullptr;
  }
  return specs;
}

bool buildTransports(ConfigFile* config, xmlNode* element) {
  TransportSpec** specs = buildSpecs(config, element, false);
  if (specs == nullptr) return false;
  // The manager record is attached after the whole list was accepted, so a refused element never
  // leaves a partial list in the set.
  config->current.transports = allocate<TransportManagerProperties>();
  config->current.transports->transports = specs;
  return true;
}

bool buildCodecs(ConfigFile* config, xmlNode* element) {
  TransportSpec** specs = buildSpecs(config, element, true);
  if (specs == nullptr) return false;
  config->current.codecs = allocate<CodecManagerProperties>();
  config->current.codecs->codecs = specs;
  return true;
}

// ---- mapping ----

struct IDTest {
  const char* name;
  // True when the test compares with a value: the "value" attribute must then be present, and must
  // be absent otherwise.
  bool needsValue;
};
// The position in this table is the number stored in the rule: "exists" is 0, "==" is 4,
// "contains" is 8. Reordering the entries would change what the records carry, and the loop in
// buildIDRule runs over exactly these 9.
constexpr IDTest kIDTests[] = {{"exists", false}, {"notExists", false}, {"anyExists", false},
                               {"hasValue", false}, {"==", true},       {"!=", true},
                               {"~==", true},       {"~!=", true},      {"contains", true}};

SemanticMapperIDRule* buildIDRule(ConfigFile* config, xmlNode* element) {
  auto* rule = allocate<SemanticMapperIDRule>();
  Attribute fields(element, "fields");
  Attribute test(element, "test");
  Attribute value(element, "value");
  rule->fields = parseStringList(fields.get());
  // allocate left 0 here, which is the number of "exists"; -1 marks a name that is not in the
  // table.
  rule->test = -1;
  for (int i = 0; i < 9; ++i) {
    if (test.is(kIDTests[i].name)) rule->test = i;
  }
  bool ok = true;
  // The order of this chain matters: an unknown test is turned away before rule->test is used as
  // an index into kIDTests. The first failing check decides the message. For example, test="=="
  // without a value attribute ends at the last branch.
  if (rule->fields[0] == nullptr) {
    logAt(kError, config, element, "Empty \"fields\" attribute");
    ok = false;
  } else if (rule->test < 0) {
    logAt(kError, config, element, "Unknown value for \"test\" attribute: \"%s\"", test.get());
    ok = false;
  } else if (value.present() && !TransformXMLProperty(element, config, value.get(), &rule->value)) {
    ok = false;
  } else if (value.present() && !kIDTests[rule->test].needsValue) {
    logAt(kError, config, element, "The \"value\" attribute should not be present for tests of this type");
    ok = false;
  } else if (!value.present() && kIDTests[rule->test].needsValue) {
    logAt(kError, config, element, "Missing \"value\" attribute");
    ok = false;
  }
  if (ok) return rule;
  // Follows the specific message, so the log shows both the cause and the rule that was given up.
  logAt(kError, config, element, "Unable to parse ID rule");
  freeStringList(rule->fields);
  xmlFree(rule->value);
  xmlFree(rule);
  return nullptr;
}

// Null means that a rule was refused. An element without id children gives a record with an empty
// list, which stays distinct from the null a type keeps when the element is absent.
SemanticMapperIDRules* SemanticMapperIDRules_ctor(ConfigFile* config, xmlNode* element) {
  auto* rules = allocate<SemanticMapperIDRules>();
  rules->rules = newList<SemanticMapperIDRule>(4);
  bool accepted = forEachChild(element, [&](xmlNode* child) {
    SemanticMapperIDRule* rule = buildIDRule(config, child);
    if (rule == nullptr) return false;
    listAppend(rules->rules, rule, 4);
    return true;
  });
  if (accepted) return rules;
  freeIDRules(rules);
  return nullptr;
}

// The attribute's value with trailing white space removed; null when absent
// or nothing is left.
char* trimmedAttribute(xmlNode* element, const char* name) {
  // The string is trimmed in place, so the pointer still owns the whole allocation.
  char* value = Attribute(element, name).take();
  if (value == nullptr) return nullptr;
  vq_rtrim(value);
  if (*value != '\0') return value;
  xmlFree(value);
  return nullptr;
}

SemanticMapperMapRule* buildMapRule(ConfigFile* config, xmlNode* element, bool inject) {
  auto* rule = allocate<SemanticMapperMapRule>();
  rule->veloqField = trimmedAttribute(element, "veloq");
  Attribute transport(element, "transport");
  if (transport.present()) {
    rule->transportFields = parseStringList(transport.get());
    // A text made of separators alone, such as " , ", parses to an empty list. It is turned into
    // null so that having no fields has a single form, the one tested just below and in
    // logEventType.
    if (rule->transportFields[0] == nullptr) {
      freeStringList(rule->transportFields);
      rule->transportFields = nullptr;
    }
  }
  bool ok = true;
  if (rule->veloqField == nullptr && rule->transportFields == nullptr) {
    logAt(kError, config, element, "At least one of \"transport\" and \"veloq\" must have a value");
    ok = false;
  }
  Attribute type(element, "type");
  // The stored type is the index into SemanticMapperFieldTypeNames: "integer" is 0, "location" is
  // 7, "reference" is 8. The document type requires the attribute and limits its words, so the
  // loop finds a match for a validated element.
  for (int i = 0; i < 9; ++i) {
    if (type.is(SemanticMapperFieldTypeNames[i])) rule->type = i;
  }
  // 8 is the index of "reference" in SemanticMapperFieldTypeNames and has to follow that table.
  if (ok && rule->type == 8) {
    Attribute upper(element, "referenceType");
    // Both spellings are taken. If referenceType is present it decides alone, even when it is
    // blank, and referencetype is then not read.
    rule->referenceType = trimmedAttribute(element, upper.present() ? "referenceType" : "referencetype");
    // For a type that is not injected, a missing reference type is accepted and stays null in the
    // record.
    if (rule->referenceType == nullptr && inject) {
      logAt(kError, config, element, "Reference type not specified for an event type that is to be injected.");
      ok = false;
    }
  }
  // The defaults are kept untrimmed, because white space in them may be meant.
  rule->defaultValue = Attribute(element, "default").take();
  rule->defaultIfEmpty = Attribute(element, "defaultIfEmpty").take();
  if (ok) return rule;
  freeMapRule(rule);
  return nullptr;
}

// Applies "true"/"false" of attribute name to flag; absent keeps it.
void flagAttribute(xmlNode* element, const char* name, unsigned char* flag) {
  Attribute value(element, name);
  if (value.is("true")) *flag = 1;
  if (value.is("false")) *flag = 0;
}

int32_t directionOf(xmlNode* element) {
  Attribute direction(element, "direction");
  // Stored as 1 for downstream, 2 for upstream and 0 for "both" or no attribute.
  return direction.is("downstream") ? 1 : direction.is("upstream") ? 2 : 0;
}

char* fullName(const char* package, const char* name) {
  if (name == nullptr) return nullptr;
  if (package == nullptr) return copy(name);
  // Package "a.b" and name "C" give "a.b.C". Without a package the name is still copied, since the
  // type frees name and fullName separately.
  std::string full = std::string(package) + "." + name;
  return copy(full.c_str());
}

// encoder, transportChannel and presetChannel, shared by event and unmapped.
bool commonEventAttributes(ConfigFile* config, xmlNode* element, SemanticMapperEventType* type) {
  // Read first because the next check needs it: the encoder may be missing only for a type that is
  // downstream alone, direction 1.
  type->direction = directionOf(element);
  type->encoder = Attribute(element, "encoder").take();
  if (type->encoder == nullptr && type->direction != 1) {
    logAt(kError, config, element, "Missing \"encoder\" attribute");
    return false;
  }
  type->transportChannel = Attribute(element, "transportChannel").take();
  type->presetChannel = Attribute(element, "presetChannel").take();
  return true;
}

bool eventChildren(ConfigFile* config, xmlNode* element, SemanticMapperEventType* type) {
  // Reads type->inject and appends to type->mapRules, so buildEvent must have set both before the
  // call. Per the document type the children are id-rules and mapping-rules, hence no name test
  // for the second.
  return forEachChild(element, [&](xmlNode* child) {
    if (named(child, "id-rules")) {
      return forEachChild(child, [&](xmlNode* rules) {
        // The slot is a reference into the type, so rules built before a refusal are already owned
        // by it and go with its destructor.
        SemanticMapperIDRules*& slot = named(rules, "upstream") ? type->upstreamIDRules : type->downstreamIDRules;
        slot = SemanticMapperIDRules_ctor(config, rules);
        return slot != nullptr;
      });
    }
    return forEachChild(child, [&](xmlNode* map) {
      SemanticMapperMapRule* rule = buildMapRule(config, map, type->inject != 0);
      if (rule == nullptr) {
        logAt(kError, config, map, "Unable to parse mapping rule");
        return false;
      }
      listAppend(type->mapRules, rule, 4);
      return true;
    });
  });
}

SemanticMapperEventType* buildEvent(ConfigFile* config, xmlNode* element) {
  auto* type = allocate<SemanticMapperEventType>();
  type->kind = 0;
  // Both break flags default to on, unlike the other flags, which start at 0. They are set before
  // flagAttribute runs, because an absent attribute keeps what is there.
  type->breakUpstream = 1;
  type->breakDownstream = 1;
  type->name = Attribute(element, "name").take();
  type->package = Attribute(element, "package").take();
  type->fullName = fullName(type->package, type->name);
  type->mapRules = newList<SemanticMapperMapRule>(4);
  // A warning only: the old option is still read and stored below, beside the newer one.
  if (xmlHasProp(element, BAD_CAST "copyUnmappedToPayload") != nullptr) {
    logAt(kWarn, config, element,
          "Deprecated option copyUnmappedToPayload used. Please use copyUnmappedToDictionaryPayload instead.");
  }
  flagAttribute(element, "copyUnmappedToPayload", &type->copyUnmappedToPayload);
  flagAttribute(element, "copyUnmappedToDictionaryPayload", &type->copyUnmappedToDictionaryPayload);
  flagAttribute(element, "copyTimestamps", &type->copyTimestamps);
  flagAttribute(element, "inject", &type->inject);
  flagAttribute(element, "breakDownstream", &type->breakDownstream);
  flagAttribute(element, "breakUpstream", &type->breakUpstream);
  if (type->inject != 0) {
    logAt(kWarn, config, element,
          "Injecting event definitions is deprecated, and may not be supported in the future (It is recommended that "
          "event definitions and vuzezezovuver are injected by the same tool that starts the zavuvivivu, so that all "
          "monitors are available before applications are injected)");
  }
  // The attributes come first and a refusal there skips the children; the children in turn rely on
  // the inject flag read above.
  if (commonEventAttributes(config, element, type) && eventChildren(config, element, type)) return type;
  SemanticMapperEventType_dtor(type);
  return nullptr;
}

SemanticMapperEventType* buildUnmapped(ConfigFile* config, xmlNode* element) {
  auto* type = allocate<SemanticMapperEventType>();
  // 1 marks an unmapped entry, 0 an event. No map rule list is created for it.
  type->kind = 1;
  type->breakUpstream = 1;
  type->breakDownstream = 1;
  type->name = Attribute(element, "name").take();
  type->package = Attribute(element, "package").take();
  bool ok = true;
  if (type->package != nullptr && type->name == nullptr) {
    logAt(kError, config, element, "Cannot specify \"package\" with no \"name\" attribute");
    ok = false;
  }
  if (ok) {
    type->fullName = fullName(type->package, type->name);
    type->transport = Attribute(element, "transport").take();
    flagAttribute(element, "breakDownstream", &type->breakDownstream);
    flagAttribute(element, "breakUpstream", &type->breakUpstream);
    ok = commonEventAttributes(config, element, type);
  }
  // Skipped when an attribute was already refused, so the log names the first cause alone.
  ok = ok && forEachChild(element, [&](xmlNode* idRules) {
    return forEachChild(idRules, [&](xmlNode* rules) {
      // The document type shares id-rules between event and unmapped and so admits upstream here;
      // the refusal has to come from this check.
      if (!named(rules, "downstream")) {
        logAt(kError, config, rules, "Expecting \"downstream\" element, got \"%s\"", nameOf(rules));
        logAt(kInfo, config, rules,
              "(\"upstream\" elements not permitted inside unmapped element, as there is no mapping to use for tests");
        return false;
      }
      type->downstreamIDRules = SemanticMapperIDRules_ctor(config, rules);
      return type->downstreamIDRules != nullptr;
    });
  });
  if (ok) return type;
  SemanticMapperEventType_dtor(type);
  return nullptr;
}

void logIDRules(const char* title, const SemanticMapperIDRules* rules) {
  VUD_LogDebug("%s", title);
  if (rules == nullptr) {
    VUD_LogDebug("    *NULL*");
    return;
  }
  for (SemanticMapperIDRule** r = rules->rules; *r != nullptr; ++r) {
    VUD_LogDebug("    test = %d", (*r)->test);
    VUD_LogDebug("    fields =");
    for (char** f = (*r)->fields; *f != nullptr; ++f) VUD_LogDebug("        %s", *f);
  }
}

void logEventType(const SemanticMapperEventType* type) {
  VUD_LogDebug("*** Semantic Mapper Event Type ***");
  VUD_LogDebug("name = %s", orNull(type->fullName, "<none>"));
  VUD_LogDebug("encoder = %s", orNull(type->encoder, "<none>"));
  VUD_LogDebug("payload = %s", flagText(type->copyUnmappedToPayload));
  logIDRules("upstream id rules:", type->upstreamIDRules);
  logIDRules("downstream id rules:", type->downstreamIDRules);
  // Null for an unmapped type, which is why the block is guarded.
  if (type->mapRules != nullptr) {
    VUD_LogDebug("map rules:");
    for (SemanticMapperMapRule** r = type->mapRules; *r != nullptr; ++r) {
      VUD_LogDebug("    field = %s, type = %u, default = %s", orNull((*r)->veloqField, "*NULL*"),
                   static_cast<unsigned>((*r)->type), orNull((*r)->defaultValue, "*NULL*"));
      VUD_LogDebug("    sources =");
      if ((*r)->transportFields == nullptr) {
        VUD_LogDebug("        *NULL*");
      } else {
        for (char** f = (*r)->transportFields; *f != nullptr; ++f) VUD_LogDebug("        %s", *f);
      }
    }
  }
  VUD_LogDebug(" ");
}

bool buildMapping(ConfigFile* config, xmlNode* element) {
  auto* mapper = allocate<SemanticMapperProperties>();
  // Created before the walk, since freeSemanticMapper reads the list without a null test.
  mapper->eventTypes = newList<SemanticMapperEventType>(4);
  mapper->timestampConfig = defaultTimestamps();
  applyTimestampAttributes(&mapper->timestampConfig, element);
  bool accepted = forEachChild(element, [&](xmlNode* child) {
    bool downstream = named(child, "logUnmappedDownstream");
    if (downstream || named(child, "logUnmappedUpstream")) {
      char*& file = downstream ? mapper->unmappedDownstreamLogFile : mapper->unmappedUpstreamLogFile;
      int32_t& level = downstream ? mapper->unmappedDownstreamLogLevel : mapper->unmappedUpstreamLogLevel;
      file = Attribute(child, "file").take();
      level = static_cast<int32_t>(FileLogger_StringToLogLevel(Attribute(child, "level").get()));
      // When reading the level yields 0, 8 is stored instead, so a configured log file does not
      // end up with level 0.
      if (level == 0) level = 8;
      return true;
    }
    bool event = named(child, "event");
    SemanticMapperEventType* type = event ? buildEvent(config, child) : buildUnmapped(config, child);
    if (type == nullptr) {
      logAt(kError, config, child, event ? "Unable to parse event type" : "Unable to parse unmapped event entry");
      return false;
    }
    // Appending keeps the event and unmapped entries mixed in document order.
    listAppend(mapper->eventTypes, type, 4);
    logEventType(type);
    return true;
  });
  if (!accepted) {
    freeSemanticMapper(mapper);
    return false;
  }
  // Attached just after the complete mapping was accepted; a refused one is released above and
  // never reaches the set.
  config->current.semanticMapper = mapper;
  return true;
}

// ---- engines ----

// A port is a whole number below 65536, read by the one rule of numbers;
// a refusal says what is wrong with the text.
bool readPort(ConfigFile* config, xmlNode* element, uint16_t* port) {
  Attribute text(element, "port");
  const char* value = text.present() ? text.get() : "";
  // Both bounds are inclusive: 0 and 65535 pass, 65536 does not. The port is written only on
  // success, so the caller's variable is untouched by a refusal.
  const std::optional<unsigned long long> number = com::veloq::wholeUnsigned(value, 0, 65535);
  if (!number) {
    logAt(kError, config, element, "Illegal value \"%s\" for \"port\" attribute: %s", value,
          com::veloq::wholeUnsignedFault(value, 0, 65535).c_str());
    return false;
  }
  *port = static_cast<uint16_t>(*number);
  return true;
}

// 1 to 1024 connections: "0" would make a sink with no connection and a
// negative text would wrap to an enormous count.
bool readConnectionLimit(ConfigFile* config, xmlNode* element, uint32_t* limit) {
  Attribute text(element, "parallelConnectionLimit");
  // Leaves the limit that buildVeloq derived from the number of processors.
  if (!text.present()) return true;
  const char* value = text.get();
  const std::optional<unsigned long long> number = com::veloq::wholeUnsigned(value, 1, kMaxParallelConnections);
  if (!number) {
    logAt(kError, config, element, "Illegal value \"%s\" for \"parallelConnectionLimit\" attribute: %s", value,
          com::veloq::wholeUnsignedFault(value, 1, kMaxParallelConnections).c_str());
    return false;
  }
  *limit = static_cast<uint32_t>(*number);
  return true;
}

bool startsDisconnectable(const char* text) {
  if (text == nullptr) return false;
  for (const char* prefix : {"true", "TRUE", "True", "Yes", "yes", "YES"}) {
    // Compares just the beginning of the text, in these spellings: "yes" and "true1" count, "tRUE"
    // does not. An absent attribute means not disconnectable.
    if (strncmp(text, prefix, strlen(prefix)) == 0) return true;
  }
  return false;
}

bool buildSinks(ConfigFile* config, xmlNode* element, VeloqTransportProperties* veloq) {
  if (!readConnectionLimit(config, element, &veloq->parallelConnectionLimit)) return false;
  return forEachChild(element, [&](xmlNode* child) {
    uint16_t port = 0;
    // The port is checked before arrayAppend, so a refused sink adds no entry to the counted
    // array.
    if (!readPort(config, child, &port)) return false;
    EngineSpec* sink = arrayAppend(veloq->sinks, veloq->sinkCount);
    sink->host = Attribute(child, "host").take();
    sink->port = port;
    Attribute sendEvents(child, "sendEvents");
    // An absent attribute means yes. Otherwise only the exact word "true" does, so "TRUE" gives 0.
    sink->sendEvents = !sendEvents.present() || sendEvents.is("true") ? 1 : 0;
    return true;
  });
}

bool buildSources(ConfigFile* config, xmlNode* element, VeloqTransportProperties* veloq) {
  return forEachChild(element, [&](xmlNode* child) {
    uint16_t port = 0;
    if (!readPort(config, child, &port)) return false;
    Attribute channels(child, "channels");
    if (!channels.present()) {
      logAt(kError, config, child, "Missing \"channels\" attribute");
      return false;
    }
    ReceiveEngineSpec* source = arrayAppend(veloq->sources, veloq->sourceCount);
    source->host = Attribute(child, "host").take();
    source->port = port;
    source->disconnectable = startsDisconnectable(Attribute(child, "disconnectable").get()) ? 1 : 0;
    source->channels = parseStringList(channels.get());
    // A text that names no channel gets one entry here, so an accepted source has at least one.
    // The room of 1 must match the one parseStringList creates its lists with.
    if (source->channels[0] == nullptr) listAppend(source->channels, copy(""), 1);
    return true;
  });
}

void logVeloq(const VeloqTransportProperties* veloq) {
  VUD_LogDebug("*** Veloq Transport Properties ***");
  VUD_LogDebug("event engines:");
  for (int32_t i = 0; i < veloq->sinkCount; ++i) {
    VUD_LogDebug("    %s:%u sendEvents=%s", veloq->sinks[i].host, static_cast<unsigned>(veloq->sinks[i].port),
                 flagText(veloq->sinks[i].sendEvents));
  }
  VUD_LogDebug("receive engines:");
  for (int32_t i = 0; i < veloq->sourceCount; ++i) {
    const ReceiveEngineSpec& s = veloq->sources[i];
    VUD_LogDebug("    %s:%u, disconnectable = %s, channels =", s.host, static_cast<unsigned>(s.port),
                 flagText(s.disconnectable));
    for (char** c = s.channels; *c != nullptr; ++c) VUD_LogDebug("        %s", *c);
  }
  VUD_LogDebug(" ");
}

// false after logging invalidMessage when enabled is neither "true" nor
// "false"; *disabled tells "false".
bool readEnabled(ConfigFile* config, xmlNode* element, bool* disabled, const char* invalidMessage) {
  // The comparison is exact, so "True" is refused, while an absent attribute passes and counts as
  // enabled.
  Attribute enabled(element, "enabled");
  *disabled = enabled.is("false");
  if (enabled.present() && !enabled.is("true") && !enabled.is("false")) {
    logAt(kError, config, element, "%s", invalidMessage);
    return false;
  }
  return true;
}

bool buildVeloq(ConfigFile* config, xmlNode* element) {
  VeloqTransportProperties* veloq = &config->current.veloq;
  bool disabled = false;
  if (!readEnabled(config, element, &disabled,
                   "Invalid value given for attribute \"enabled\" in <veloq> element, must be true or false")) {
    return false;
  }
  if (disabled) {
    logAt(kInfo, config, element, "Attribute \"enabled\" for <veloq> element is set to false");
    // A disabled element is not an error, but the record stays with enabled at 0. The load then
    // succeeds only if the orventis element is enabled.
    VeloqTransportProperties_dtor(veloq);
    return true;
  }
  int cpus = vq_numberOfCPUs();
  // Half the processors, at least 1: 8 give 4, 3 give 1, and 1 gives 1. It is set before the
  // children are read because a parallelConnectionLimit on sinks replaces it.
  veloq->parallelConnectionLimit = cpus >= 2 ? static_cast<uint32_t>(cpus / 2) : 1;
  bool accepted = forEachChild(element, [&](xmlNode* child) {
    bool sinks = named(child, "sinks");
    if (sinks ? buildSinks(config, child, veloq) : buildSources(config, child, veloq)) return true;
    logAt(kError, config, child, sinks ? "Unable to parse sink definitions" : "Unable to parse source definitions");
    return false;
  });
  if (!accepted) {
    // Sinks and sources read before the refusal are released, and the limit goes back to 0 with
    // them.
    VeloqTransportProperties_dtor(veloq);
    return false;
  }
  // Set last, so a record marked enabled has been read completely.
  veloq->enabled = 1;
  logVeloq(veloq);
  return true;
}

bool buildOV(ConfigFile* config, xmlNode* element) {
  OVTransportProperties* ov = &config->current.ov;
  bool disabled = false;
  if (!readEnabled(config, element, &disabled,
                   "Invalid value given for attribute \"enabled\" in <orventis> element, must be true or false")) {
    return false;
  }
  if (disabled) {
    logAt(kInfo, config, element, "Attribute \"enabled\" for <orventis> element is set to false");
    // Nothing has been stored in the record yet, so there is nothing to release.
    return true;
  }
  Attribute realms(element, "realms");
  Attribute properties(element, "ov-properties");
  if (realms.is("")) {
    logAt(kError, config, element, "Must specify ovRealms attributes");
    return false;
  }
  if (properties.is("")) {
    logAt(kError, config, element, "Must specify ovProperties attributes");
    return false;
  }
  // The two attributes exclude each other, but both may be missing; the document type cannot
  // express that.
  if (realms.present() && properties.present()) {
    logAt(kError, config, element, "Cannot provide both realms and ov-properties conifguration attributes in config file");
    return false;
  }
  // The values are taken over only after the checks, so the refusals above leave the record
  // untouched.
  ov->realms = realms.take();
  ov->propertiesFile = properties.take();
  ov->defaultChannel = Attribute(element, "defaultChannel").take();
  bool accepted = forEachChild(element, [&](xmlNode* subscriber) {
    freeStringList(ov->channels);
    // The temporary Attribute lives until the end of this statement, long enough for
    // parseStringList to copy the words out of it.
    ov->channels = parseStringList(Attribute(subscriber, "channels").get());
    // Stricter than for a veloq source: here a text that names no channel refuses the element.
    if (ov->channels[0] != nullptr) return true;
    logAt(kError, config, subscriber, "Must specify at least one channel to subscribe to");
    return false;
  });
  if (!accepted) {
    freeOV(ov);
    return false;
  }
  ov->enabled = 1;
  VUD_LogDebug("*** Orventis Transport Properties ***");
  VUD_LogDebug("    Realms: %s", orNull(ov->realms, "(null)"));
  VUD_LogDebug("subscribers:");
  for (char** c = ov->channels; *c != nullptr; ++c) VUD_LogDebug("        %s", *c);
  VUD_LogDebug(" ");
  return true;
}

// Pairs an element name with the function that reads it; that function returns false to fail the
// whole load.
struct ElementBuilder {
  const char* name;
  bool (*build)(ConfigFile* config, xmlNode* element);
};

// The names are those the document type allows below adapter-config. The order here has no effect,
// because the elements are built in document order; an element without an entry would be passed
// over without a message.
constexpr ElementBuilder kBuilders[] = {
    {"logging", &buildLogging},       {"plugin-logging", &buildPluginLogging}, {"java", &buildJava},
    {"transports", &buildTransports}, {"codecs", &buildCodecs},                {"mapping", &buildMapping},
    {"veloq", &buildVeloq},           {"orventis", &buildOV},
};

// "<file>:<line>: " and the formatted message into text.
void placeMessage(CStringBuffer* text, const ConfigFile* config, xmlNode* element, const char* format, va_list args) {
  // Initialises the buffer, which the caller has to destroy. The caller also starts and ends args.
  vq_strbufInit(text, 128);
  // Without an element the line is -1, as in "adapter.xml:-1: " for a fault of the document as a
  // whole.
  vq_strbufAppendFormat(text, "%s:%ld: ", orNull(config->fileName, ""), element != nullptr ? xmlGetLineNo(element) : -1L);
  vq_strbufAppendVA(text, format, args);
}

}  // namespace

void freeStringList(char** list) {
  if (list == nullptr) return;
  for (char** s = list; *s != nullptr; ++s) xmlFree(*s);
  xmlFree(list);
}

std::string loggableProperty(const char* name, const char* value, bool isTransformed) {
  // Either reason is enough to mask: a registered transform or a name that reads as a secret. The
  // second return tests for null because a std::string cannot be built from it.
  if (isTransformed || (name != nullptr && com::veloq::isSecretName(name))) return com::veloq::kMaskedValue;
  return value != nullptr ? value : "";
}

std::string loggableJvmOption(const char* option) {
  return com::veloq::maskedArgument(option != nullptr ? option : "", com::veloq::kMaskedValue);
}

char* ConfigFile_xmlMsg(const ConfigFile* config, xmlNode* element, const char* format, ...) {
  CStringBuffer text;
  va_list args;
  va_start(args, format);
  placeMessage(&text, config, element, format, args);
  va_end(args);
  // The buffer's text goes away with the buffer, so the caller gets a copy of its own, to be
  // released with xmlFree.
  char* message = copy(vq_strbufGetString(&text));
  vq_strbufDestroy(&text, true);
  return message;
}

void logAt(int level, const ConfigFile* config, xmlNode* element, const char* format, ...) {
  CStringBuffer text;
  va_list args;
  va_start(args, format);
  placeMessage(&text, config, element, format, args);
  va_end(args);
  // The message is passed as an argument and not as the format, because it can contain attribute
  // text, and a percent sign in it would be read as a conversion.
  VUD_DoLogV(level, "%s", vq_strbufGetString(&text));
  vq_strbufDestroy(&text, true);
}

bool TransformXMLProperty(xmlNode* element, ConfigFile* config, const char* value, char** slot) {
  Attribute transformClass(element, "transformClass");
  // A transformClass wins: transformLibrary is not looked at when both are given.
  if (transformClass.present()) {
    Attribute options(element, "transformOptions");
    // Registers the address of the slot, while the slot itself receives the text as written. The
    // slot has to stay in place as long as the register holds it; see dropRewritesFrom for a
    // record that is discarded earlier.
    addXMLTransform(config, transformClass.get(), nullptr, options.present() ? options.get() : "", nullptr, slot);
    *slot = copy(value);
    return true;
  }
  if (xmlHasProp(element, BAD_CAST "transformLibrary") != nullptr) {
    logAt(kError, config, element, "\"transformLibrary\" not implemented");
    return false;
  }
  *slot = copy(value);
  return true;
}

void deleteAllProperties(ConfigPropertySet* set) {
  // Works on a partly built set too: the destructors called with pointers accept null, and the two
  // embedded records are emptied in place.
  TransportManagerProperties_dtor(set->transports);
  CodecManagerProperties_dtor(set->codecs);
  freeSemanticMapper(set->semanticMapper);
  VeloqTransportProperties_dtor(&set->veloq);
  freeOV(&set->ov);
  freeLogging(set->logging);
  freeLogging(set->pluginLogging);
  freeLogging(set->upstreamEventLogging);
  freeLogging(set->downstreamEventLogging);
  JvmProperties_dtor(set->java);
  PropertyRewrites_dtor(set->rewrites);
  // Clears the pointers just freed, so the set can be filled or deleted again.
  memset(set, 0, sizeof *set);
}

int ConfigFile_generateProperties(ConfigFile* config, xmlNode* root) {
  ConfigPropertySet& set = config->current;
  // Start from empty engine records, so that enabled reflects this document alone when it is
  // tested at the end.
  VeloqTransportProperties_dtor(&set.veloq);
  freeOV(&set.ov);
  set.java = nullptr;
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    for (const ElementBuilder& builder : kBuilders) {
      if (!named(child, builder.name)) continue;
      // The first refused element ends the load. What earlier elements built stays in
      // config->current until deleteAllProperties releases it.
      if (!builder.build(config, child)) {
        // lastError owns its text, so the previous message is released before the new one replaces
        // it.
        xmlFree(config->lastError);
        config->lastError =
            ConfigFile_xmlMsg(config, child, "Couldn't parse \"%s\" element -- see log file for details", nameOf(child));
        return 3;
      }
    }
  }
  // The document type lets both elements be absent, and either can be switched off with
  // enabled="false". If neither ends up enabled, the load fails even though each builder
  // succeeded.
  if (set.veloq.enabled == 0 && set.ov.enabled == 0) {
    logAt(kError, config, nullptr, "Missing \"veloq\" or \"ov\" element");
    xmlFree(config->lastError);
    config->lastError = ConfigFile_xmlMsg(config, nullptr, "Missing \"veloq\" or \"ov\" element");
    return 3;
  }
  return 0;
}

}  // namespace vud

extern "C" {

char** parseStringList(const char* text) {
  // The result is never null, not even for null text; the caller releases it with freeStringList.
  char** list = vud::newList<char>(1);
  if (text == nullptr) return list;
  std::string token;
  bool inQuotes = false;
  auto endToken = [&] {
    // Empty words are dropped, so "a,,b" and "a, b" both give a and b.
    if (!token.empty()) vud::listAppend(list, vud::copy(token.c_str()), 1);
    token.clear();
  };
  // The loop has no condition of its own because the terminating zero must still close the last
  // word before the break.
  for (const char* c = text;; ++c) {
    // A tab ends a word even between quotes, unlike a space or a comma.
    if (*c == '\0' || *c == '\t') {
      endToken();
      if (*c == '\0') break;
    } else if (*c == '"' || *c == 0x27) {
      // Either kind of quote switches the state, and the mark itself is not kept: "a b",c gives
      // the words a b and c. The two kinds are not matched against each other, so one can close
      // what the other opened.
      inQuotes = !inQuotes;
    } else if ((*c == ' ' || *c == ',') && !inQuotes) {
      endToken();
    } else {
      token += *c;
    }
  }
  return list;
}

void setTimestampLoggingConfig(VUD_TimestampConfig* config, const char* text) {
  // 0 stands for "no level named yet" during the loop and is replaced at the end.
  config->logLevel = 0;
  char** words = parseStringList(text);
  for (char** w = words; *w != nullptr; ++w) {
    uint32_t level = VQ_StringToLogLevel(*w);
    // The three direction words are tested before the level is looked at. For "upstream roundtrip"
    // two flags are set and the level falls back to 7; of several level words the last one counts.
    if (vq_strcasecmp(*w, "upstream") == 0) {
      config->logUpstream = 1;
    } else if (vq_strcasecmp(*w, "downstream") == 0) {
      config->logDownstream = 1;
    } else if (vq_strcasecmp(*w, "roundtrip") == 0) {
      config->logRoundtrip = 1;
    } else if (level != 0) {
      config->logLevel = static_cast<int32_t>(level);
    } else {
      VUD_LogError("Ignoring unknown timestamp logging configuration keyword: %s", *w);
    }
  }
  vud::freeStringList(words);
  if (config->logLevel == 0) config->logLevel = 7;
}

// The generated functions lend a pointer that stays owned by the set, so it must not be freed or
// kept past deleteAllProperties. It is null when no such record was built. The handle and the
// pointer it refers to must not be null.
#define VQ_CONFIG_ACCESSOR(type, function, field) \
  type* function(ConfigFile** handle) { return (*handle)->current.field; }

VQ_CONFIG_ACCESSOR(TransportManagerProperties, vq_ConfigFile_getTransportManagerProperties, transports)
VQ_CONFIG_ACCESSOR(CodecManagerProperties, vq_ConfigFile_getCodecManagerProperties, codecs)
VQ_CONFIG_ACCESSOR(SemanticMapperProperties, vq_ConfigFile_getSemanticMapperProperties, semanticMapper)
VQ_CONFIG_ACCESSOR(LoggingProperties, vq_ConfigFile_getVUDLoggingProperties, logging)
VQ_CONFIG_ACCESSOR(LoggingProperties, vq_ConfigFile_getPluginLoggingProperties, pluginLogging)
VQ_CONFIG_ACCESSOR(LoggingProperties, vq_ConfigFile_getUpstreamEventLoggingProperties, upstreamEventLogging)
VQ_CONFIG_ACCESSOR(LoggingProperties, vq_ConfigFile_getDownstreamEventLoggingProperties, downstreamEventLogging)
VQ_CONFIG_ACCESSOR(JvmProperties, vq_ConfigFile_getJvmProperties, java)

#undef VQ_CONFIG_ACCESSOR

VeloqTransportProperties* vq_ConfigFile_getVeloqTransportProperties(ConfigFile** handle) {
  // The record is part of the set, so this is not null even without a veloq element; the caller
  // has to look at enabled.
  return &(*handle)->current.veloq;
}

OVTransportProperties* vq_ConfigFile_getOVTransportProperties(ConfigFile** handle) {
  // Unlike the veloq accessor, this one answers null for a record that is not enabled.
  return (*handle)->current.ov.enabled != 0 ? &(*handle)->current.ov : nullptr;
}

}  // extern "C"
