// YAMLParser: loads the configuration named on the command line into one
// connectivity map whose top-level keys are the configuration sections, each
// read by the component that owns it.
//
// Inputs: YAML files (".yaml"), properties files (".properties"),
// directories of them (one level, files in byte order of their names),
// further paths listed under the top-level key "includes", and properties
// given as "-D<key>=<value>". Every configuration text may hold "${name}"
// tags, replaced by property values; the first definition of a property
// wins: built-ins, then "-D", then properties files in load order.
//
// Every YAML scalar arrives as a string (the sections' readers convert), a
// sequence as a list, a mapping as a map, a null as an empty map. Several
// files merge: lists under the same top-level key are concatenated, maps
// under the same top-level key are united, a second-level entry defined twice
// must have equal values. sources records the file each of those keys came
// from (ConfigurationSources.h).
//
// Use: construct; setProperty for each "-D"; append paths to configPaths;
// call parseConfiguration once; read configuration. Errors are
// std::runtime_error and leave the parser partly loaded.
//
// Limits against hostile or broken files: YAML nested deeper than
// kMaxNesting, a file expanding (through aliases) to more than
// kMaxValuesPerFile values, a file whose texts (YAML scalars, or properties
// keys and values) come to more than kMaxTextPerFile bytes once aliases and
// tags are expanded, one text expanding past that by its tags, and includes
// nested deeper than kMaxIncludeDepth are errors, and so is a path (given or
// included) that names neither a regular file nor a directory, such as a
// device or a pipe. A file is loaded at most once, however many paths name
// it (two files may include a third), but a file that includes itself, or
// any file or directory that includes it however many steps away (a
// directory includes its files), is an include loop and an error naming the
// chain; so is a link that leads back to itself.
//
// Logging goes to the category "configuration" of the service given to
// parseConfiguration. Values of properties and configuration entries whose
// names look secret are logged as "****" (see SecretMask.h).
//
// Thread safety: a parser is used by one thread. The static functions that
// take a property table write "PARENT_DIR" into it, so a table is used by
// one thread at a time.
#ifndef VQCLIENT_CONFIG_YAMLPARSER_H
#define VQCLIENT_CONFIG_YAMLPARSER_H

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigLogger.h"
#include "config/ConfigurationSources.h"
#include "connectivity/data_t.h"

namespace YAML {
class Node;
}

namespace com::veloq {

class YAMLParser {
 public:
  using data_t = tarnwell::connectivity::data_t;
  using map_t = tarnwell::connectivity::map_t;

  static constexpr int kMaxNesting = 200;
  static constexpr size_t kMaxValuesPerFile = size_t{1} << 21;
  static constexpr size_t kMaxTextPerFile = size_t{1} << 26;
  static constexpr int kMaxIncludeDepth = 64;

  // Empty configuration and paths; properties holds the built-ins: "$"
  // ("$", so "${$}" is a literal '$'), "PARENT_DIR" (the directory of the
  // file being substituted), "VELOQ_HOME" and "VELOQ_WORK" (from the
  // environment, when set), "ID", "START_TIME" and "ROTATION_TIME" (their own
  // tags, kept for log file names) and "PID".
  YAMLParser();

  YAMLParser(const YAMLParser&) = delete;
  YAMLParser& operator=(const YAMLParser&) = delete;

  // ---- Properties and tags ----

  // "key=value", split at the first '='. Throws "Properties must be set with
  // -Dkey=value" without '='; otherwise as setProperty(key, value).
  void setProperty(const std::string& keyAndValue);
  // Defines a property, stored as given. Throws "Cannot set property with
  // empty key" and "Cannot set property <key> because it is already
  // defined".
  void setProperty(const std::string& key, const std::string& value);
  // True for the built-ins a properties file may not define: "VELOQ_HOME",
  // "VELOQ_WORK", "PARENT_DIR" and "$".
  static bool isBuiltinProperty(const std::string& name);
  // value with every tagChar "{name}" tag replaced by the property name, inner
  // tags first; a replacement is not scanned again; unmatched openers and
  // closers stay as they are. With tagChar other than '@', first sets
  // properties["PARENT_DIR"] to the canonical directory of the file source
  // ("." when it cannot be resolved). Throws "Replacement tag ${name} unknown
  // in value \"<value>\", in file \"<source>\"" (with '@': "in chain"), and
  // "Replacement tags expand a value to more than <kMaxTextPerFile> bytes, in
  // file \"<source>\"".
  static std::string replaceTags(const std::string& value, const std::string& source, ConfigLogger& logger,
                                 map_t& properties, char tagChar);
  // Loads properties files in order into properties, substituting tags in
  // keys and values; an existing property is kept. A key or value holding a
  // NUL byte is kept, and checked, up to that byte. Throws on read errors,
  // undefined tags and over-long texts (" at line N" appended), built-in keys
  // and a file whose keys and values come to more than kMaxTextPerFile
  // bytes.
  void loadProperties(std::vector<std::string>& files, ConfigLogger& logger);

  // ---- Files ----

  // node as configuration data, scalars substituted with '$' against
  // properties (file names the source). Throws "Duplicate key in YAML
  // dictionary: <key> (in file <file> at line <l>, column <c>)" (the second
  // key's place) and the nesting and size limits.
  static data_t convertYamlNodeToData(const YAML::Node& node, const std::string& file, ConfigLogger& logger,
                                      map_t& properties);
  // Whether a non-empty line of the file (native path) begins with a tab;
  // false when it cannot be read.
  static bool checkForTabs(const char* path, ConfigLogger& logger);
  // A YAML text as data, with a property table of its own that only
  // "${PARENT_DIR}" (".") can be used against.
  static data_t parseString(const std::string& yamlText, ConfigLogger& logger);
  // Appends path (native) in UTF-8 to yamlFiles (".yaml") or propertiesFiles
  // (".properties"); throws "Invalid configuration (YAML or Properties) file
  // \"<path>\"" for any other name.
  void addSingleFile(std::string& path, std::vector<std::string>& yamlFiles, std::vector<std::string>& propertiesFiles,
                     ConfigLogger& logger);
  // Adds the regular files of dir (native) with a supported suffix, each list
  // sorted by byte order; other files are skipped, subdirectories not
  // entered.
  void addDirectory(const std::string& dir, std::vector<std::string>& yamlFiles,
                    std::vector<std::string>& propertiesFiles, ConfigLogger& logger);
  // Loads YAML files (UTF-8 paths) in order and merges them into
  // configuration.
  void loadYamlFiles(std::vector<std::string>& files, ConfigLogger& logger);
  // Queues the paths listed under "includes" that were not queued before;
  // true when it queued any. Throws "Configuration error: includes must be
  // a list not a <kind>" and "Configuration error: includes element must be
  // a string not a <kind>".
  bool checkForIncludes();
  // Loads everything in configPaths and everything included; returns the
  // properties files and the YAML files loaded, each in load order. service
  // may be null (nothing is logged).
  std::pair<std::vector<std::string>, std::vector<std::string>> parseConfiguration(logging::LoggingService* service);

  // ---- State, read and filled by the owner as described above ----

  // The merged configuration.
  map_t configuration;
  // The YAML file of each top-level key and of each entry under a map one.
  ConfigurationSources sources;
  // Paths still to load; an entry may hold several separated by ':' or ';'.
  std::deque<std::string> configPaths;
  // Every entry taken from configPaths and every include queued.
  std::set<std::string> seenConfigPaths;
  // For each include queued, the file (or files) whose "includes" named it,
  // so that one that cannot be loaded is named with where it was asked for.
  std::map<std::string, std::string> includedBy;
  // The property table, string to string.
  map_t properties;
  // Every regular file met while scanning a directory (dir + "/" + name).
  std::set<std::string> directoryFiles;
  // For each property first defined by a properties file: whether that file
  // was found by a directory scan.
  std::map<std::string, bool> propertyFromDirectory;

 private:
  // One pass: the queued paths, their properties files, then their YAML
  // files (each file at most once). Returns (properties, YAML) loaded.
  std::pair<std::vector<std::string>, std::vector<std::string>> loadQueuedPaths(ConfigLogger& logger);
  // Removes from files those already loaded, and records the rest.
  void keepFirstLoads(std::vector<std::string>& files, ConfigLogger& logger);
  void mergeIntoConfiguration(map_t& fileMap, const std::string& path);
  // Notes the files and directories that the includes of the YAML file
  // path (its document as data) name, each with path as an includer (see
  // addInclude).
  void recordIncludes(const map_t& document, const std::string& path);
  // Notes that includer (a canonical file or directory) includes included
  // (a directory its files), which the include wrote as written; throws
  // "Configuration includes form a loop: <a> includes <b> ... includes <a>"
  // (directories with a trailing '/'; one that an include reached through
  // a link as "<as written> (a link to <canonical>)") when included is
  // includer or reaches it through any chain of includes noted. Nothing
  // when either is empty.
  void addInclude(const std::string& includer, const std::string& included, const std::string& written);

  // Canonical paths of every file loaded.
  std::set<std::string> loadedFiles_;
  // Canonical path of each included file or directory to those of every
  // file or directory that included it.
  std::map<std::string, std::set<std::string>> includersOf_;
  // How the first include from a file or directory to another (both
  // canonical) wrote the other's path.
  std::map<std::pair<std::string, std::string>, std::string> writtenAs_;
  // How each file that holds includes was named when it was loaded (as
  // --config or an include wrote it), by its canonical path: a loop that
  // begins at it shows it so.
  std::map<std::string, std::string> loadedAs_;
};

}  // namespace com::veloq

#endif
