// ConfigRecords: the builder that turns a validated "adapter-config"
// document into the records of a ConfigPropertySet, the records'
// destructors, and the helpers the loader shares with it (messages that
// name a place in the file, transforms of configured values, the masking of
// secret values in log lines).
//
// Internal to libvqiaf: it names libxml2 types, which the public header
// keeps out.
//
// Thread safety: none; runs on the thread that loads the configuration.
#ifndef VUD_CONFIGRECORDS_H
#define VUD_CONFIGRECORDS_H

#include <libxml/tree.h>

#include <string>

#include "vqiaf/vq_ConfigFile.h"

namespace vud {

// Fills the (emptied) current set from root: 0, or 3 with the last error set.
int ConfigFile_generateProperties(ConfigFile* config, xmlNode* root);
// Frees every record of set, its rewrites included, and clears it.
void deleteAllProperties(ConfigPropertySet* set);

// Registers value (copied into *slot) for rewriting when element has
// transformClass; refuses transformLibrary (false, nothing stored).
bool TransformXMLProperty(xmlNode* element, ConfigFile* config, const char* value, char** slot);

// "<file>:<line>: " followed by the formatted message; line -1 for a null
// element. Allocated with xmlMalloc.
char* ConfigFile_xmlMsg(const ConfigFile* config, xmlNode* element, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Logs "<file>:<line>: message" at level.
void logAt(int level, const ConfigFile* config, xmlNode* element, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The value of a property (or a jvm-option's text) as the log may show it:
// "****" when its name looks secret or when it is to be transformed.
std::string loggableProperty(const char* name, const char* value, bool transformed);
std::string loggableJvmOption(const char* option);

// Frees a null-terminated list of xmlMalloc'ed strings.
void freeStringList(char** list);

}  // namespace vud

// A list of the tokens of text: blanks, commas, tabs and the end separate
// them outside quotes; either quote character toggles quoting and is
// dropped; empty tokens are skipped. Never null.
extern "C" char** parseStringList(const char* text);
// Applies a logTimestamps value ("upstream", "downstream", "roundtrip" and
// a level name, in any case) to config; the level is 7 unless named.
extern "C" void setTimestampLoggingConfig(VUD_TimestampConfig* config, const char* text);

#endif
