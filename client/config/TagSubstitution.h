// The steps of "${name}" tag substitution, shared by YAMLParser::replaceTags
// and the YAML conversion, which works out a file's directory once per file
// rather than once per text.
//
// Thread safety: no state of its own; a property table is used by one thread
// at a time.
#ifndef VQCLIENT_CONFIG_TAGSUBSTITUTION_H
#define VQCLIENT_CONFIG_TAGSUBSTITUTION_H

#include <cstddef>
#include <string>

#include "connectivity/data_t.h"

namespace com::veloq {

// Whether value holds tagChar directly followed by '{'.
bool hasTag(const std::string& value, char tagChar);

// The directory of the canonical absolute path of file (symbolic links
// resolved); "." when file cannot be resolved.
std::string canonicalParentDirectory(const std::string& file);

// properties["PARENT_DIR"] = directory.
void setParentDir(tarnwell::connectivity::map_t& properties, const std::string& directory);

// The substitution itself, without touching "PARENT_DIR"; see
// YAMLParser::replaceTags for the rules and the errors. A text that would
// grow past maxLength bytes throws "Replacement tags expand a value to more
// than <maxLength> bytes, in file \"<source>\"" (with '@': "in chain"),
// before it is built.
std::string substituteTags(const std::string& value, const std::string& source,
                           const tarnwell::connectivity::map_t& properties, char tagChar, size_t maxLength);

}  // namespace com::veloq

#endif
