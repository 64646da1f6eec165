/* vq_ConfigFile: the adapter's configuration, loaded from one XML file of
 * the document type "adapter-config" (with XML inclusions, validated
 * against the document type built into the library) and turned into plain
 * records that the adapter program hands to its parts.
 *
 * One ConfigFile per process, reached through the handle that
 * vq_ConfigFile_getConfig answers. It keeps the records in force (the
 * current set) and those in force before the last successful load (the
 * backup set), so that a reconfiguration can be undone with
 * vq_ConfigFile_swapBackups or made final with vq_ConfigFile_flushBackups.
 * A failed load keeps the current set; its reason is in the last error.
 *
 * Records and their strings belong to the set that holds them and live
 * until that set is freed (a later load frees the backup set, as do
 * vq_ConfigFile_flushBackups and vq_ConfigFile_closeConfig). A list is an
 * array of pointers ended by a null pointer. Flags are 0 or 1.
 *
 * Values of a property or id rule with a transformClass attribute are
 * rewritten by vq_ConfigFile_rewriteProperties, each once.
 *
 * Thread safety: none. Load, rewrite, swap, flush and close from one thread
 * at a time, and free no set while another thread reads its records. */
#ifndef VQIAF_VQ_CONFIGFILE_H
#define VQIAF_VQ_CONFIGFILE_H

#include <stdbool.h>
#include <stdint.h>

#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* Timestamp recording and logging of a transport, codec or the mapper. */
typedef struct VUD_TimestampConfig {
  unsigned char recordUpstream;
  unsigned char recordDownstream;
  unsigned char logUpstream;
  unsigned char logDownstream;
  unsigned char logRoundtrip;
  int32_t logLevel; /* a FileLogger level number; 7 by default */
} VUD_TimestampConfig;

typedef struct VQ_EventTransportProperty {
  char* name;
  char* value;
} VQ_EventTransportProperty;
typedef VQ_EventTransportProperty VQ_EventCodecProperty;

typedef struct VQ_EventTransportProperties {
  char* name;
  VQ_EventTransportProperty** properties; /* list, in document order */
} VQ_EventTransportProperties;
typedef VQ_EventTransportProperties VQ_EventCodecProperties;

/* A transport or codec to load: a shared library or a Java class. */
typedef struct TransportSpec {
  char* library;
  char* jarName;
  char* className;
  unsigned char isLibrary;
  VQ_EventTransportProperties* properties;
  VUD_TimestampConfig timestampConfig;
} TransportSpec;
typedef TransportSpec CodecSpec;

typedef struct TransportManagerProperties {
  TransportSpec** transports; /* list */
} TransportManagerProperties;

typedef struct CodecManagerProperties {
  CodecSpec** codecs; /* list */
} CodecManagerProperties;

/* test codes: 0 exists, 1 notExists, 2 anyExists, 3 hasValue, 4 "==",
 * 5 "!=", 6 "~==", 7 "~!=", 8 contains (4 to 8 have a value). */
typedef struct SemanticMapperIDRule {
  char** fields; /* list, never empty */
  int32_t test;
  char* value;
} SemanticMapperIDRule;

typedef struct SemanticMapperIDRules {
  SemanticMapperIDRule** rules; /* list */
} SemanticMapperIDRules;

/* type: an index of SemanticMapperFieldTypeNames. */
typedef struct SemanticMapperMapRule {
  char* veloqField;       /* null when absent or blank */
  char** transportFields; /* list, or null when absent or empty */
  int32_t type;
  char* defaultValue;
  char* defaultIfEmpty;
  char* referenceType; /* type 8 only */
} SemanticMapperMapRule;

/* "integer", "float", "decimal", "boolean", "string", "sequence",
 * "dictionary", "location", "reference". */
VQ_IAF_API extern const char* const SemanticMapperFieldTypeNames[9];

typedef struct SemanticMapperEventType {
  int32_t kind; /* 0 event, 1 unmapped */
  char* name;
  char* package;
  char* fullName;
  char* encoder;
  void* encoderObject; /* the mapper's, at run time */
  SemanticMapperIDRules* upstreamIDRules;
  SemanticMapperIDRules* downstreamIDRules;
  SemanticMapperMapRule** mapRules; /* list; null for unmapped */
  unsigned char copyUnmappedToPayload;
  unsigned char copyUnmappedToDictionaryPayload;
  int32_t direction; /* 0 both, 1 downstream, 2 upstream */
  char* transport;
  unsigned char inject;
  unsigned char breakUpstream;
  unsigned char breakDownstream;
  unsigned char copyTimestamps;
  char* transportChannel;
  char* presetChannel;
} SemanticMapperEventType;

typedef struct SemanticMapperProperties {
  SemanticMapperEventType** eventTypes; /* list */
  char* unmappedDownstreamLogFile;
  int32_t unmappedDownstreamLogLevel;
  char* unmappedUpstreamLogFile;
  int32_t unmappedUpstreamLogLevel;
  VUD_TimestampConfig timestampConfig;
} SemanticMapperProperties;

typedef struct EngineSpec {
  char* host;
  uint16_t port;
  unsigned char sendEvents;
  unsigned char disconnectable;
} EngineSpec;

typedef struct ReceiveEngineSpec {
  char* host;
  uint16_t port;
  unsigned char sendEvents;
  unsigned char disconnectable;
  char** channels; /* list */
} ReceiveEngineSpec;

typedef struct VeloqTransportProperties {
  EngineSpec* sinks;
  int32_t sinkCount;
  ReceiveEngineSpec* sources;
  int32_t sourceCount;
  uint32_t parallelConnectionLimit; /* 1 to 1024 */
  unsigned char enabled;
} VeloqTransportProperties;

typedef struct OVTransportProperties {
  char* realms;
  char* propertiesFile;
  char** channels; /* list */
  char* defaultChannel;
  unsigned char enabled;
} OVTransportProperties;

typedef struct LoggingProperties {
  int32_t level; /* FileLogger level number; 0 when not given */
  char* file;
} LoggingProperties;

typedef struct JvmProperty {
  char* name;
  char* value;
} JvmProperty;

typedef struct JvmProperties {
  char** options;
  char** classPath;
  JvmProperty** properties; /* list */
} JvmProperties;

/* A value to rewrite: slot is the address of the record's string. */
typedef struct PropertyRewrite {
  char** slot;
  char* transformClass;
  char* transformLibrary; /* always null */
  char* transformOptions; /* "" when not given */
  unsigned char applied; /* 0 not yet, 1 rewritten, 2 the transform failed */
} PropertyRewrite;

typedef struct PropertyRewrites {
  PropertyRewrite* entries;
  uint64_t count;
  uint64_t capacity; /* grows by 10 */
} PropertyRewrites;

typedef struct ConfigPropertySet {
  TransportManagerProperties* transports;
  CodecManagerProperties* codecs;
  SemanticMapperProperties* semanticMapper;
  VeloqTransportProperties veloq;
  OVTransportProperties ov;
  LoggingProperties* logging;
  LoggingProperties* pluginLogging;
  LoggingProperties* upstreamEventLogging;
  LoggingProperties* downstreamEventLogging;
  JvmProperties* java;
  PropertyRewrites* rewrites;
} ConfigPropertySet;

typedef struct ConfigFile {
  char* fileName;
  ConfigPropertySet current;
  ConfigPropertySet backup;
  char* lastError;
} ConfigFile;

/* The process's handle; the first call makes the ConfigFile and installs
 * the library's XML error handler. */
VQ_IAF_API ConfigFile** vq_ConfigFile_getConfig(void);
/* Frees both sets and the ConfigFile; the next getConfig starts afresh. */
VQ_IAF_API void vq_ConfigFile_closeConfig(void);
/* Loads path (UTF-8): 0 success, 1 internal error, 2 the file could not be
 * opened, parsed, included or validated, 3 its content was rejected. */
VQ_IAF_API int vq_ConfigFile_load(ConfigFile** handle, const char* path);
VQ_IAF_API const char* vq_ConfigFile_getLastError(ConfigFile** handle);
/* After a load whose file could not be parsed or does not match the DTD:
 * the parser's or the validator's first error, "<file>:<line>: <text>",
 * which names the cause; null otherwise. The text lives until the next
 * load. */
VQ_IAF_API const char* vq_ConfigFile_getParseCause(void);
VQ_IAF_API const char* vq_ConfigFile_getConfigFileName(ConfigFile** handle);
VQ_IAF_API void vq_ConfigFile_flushBackups(ConfigFile** handle);
VQ_IAF_API void vq_ConfigFile_swapBackups(ConfigFile** handle);
/* Applies each registered transform not applied yet; true when all
 * succeeded or there were none. */
VQ_IAF_API bool vq_ConfigFile_rewriteProperties(ConfigFile** handle);

VQ_IAF_API PropertyRewrites* PropertyRewrites_ctor(void);
VQ_IAF_API void PropertyRewrites_dtor(PropertyRewrites* rewrites);
/* Registers slot for rewriting with transformClass and transformOptions
 * (copied) in the current set; unused is ignored. */
VQ_IAF_API void addXMLTransform(ConfigFile* config, const char* transformClass, const char* transformLibrary,
                                const char* transformOptions, void* unused, char** slot);

VQ_IAF_API TransportManagerProperties* vq_ConfigFile_getTransportManagerProperties(ConfigFile** handle);
VQ_IAF_API CodecManagerProperties* vq_ConfigFile_getCodecManagerProperties(ConfigFile** handle);
VQ_IAF_API SemanticMapperProperties* vq_ConfigFile_getSemanticMapperProperties(ConfigFile** handle);
/* Never null; its enabled flag tells whether engines are configured. */
VQ_IAF_API VeloqTransportProperties* vq_ConfigFile_getVeloqTransportProperties(ConfigFile** handle);
/* Null unless an enabled orventis element was read. */
VQ_IAF_API OVTransportProperties* vq_ConfigFile_getOVTransportProperties(ConfigFile** handle);
VQ_IAF_API LoggingProperties* vq_ConfigFile_getVUDLoggingProperties(ConfigFile** handle);
VQ_IAF_API LoggingProperties* vq_ConfigFile_getPluginLoggingProperties(ConfigFile** handle);
VQ_IAF_API LoggingProperties* vq_ConfigFile_getUpstreamEventLoggingProperties(ConfigFile** handle);
VQ_IAF_API LoggingProperties* vq_ConfigFile_getDownstreamEventLoggingProperties(ConfigFile** handle);
VQ_IAF_API JvmProperties* vq_ConfigFile_getJvmProperties(ConfigFile** handle);

VQ_IAF_END_DECLS

#endif
