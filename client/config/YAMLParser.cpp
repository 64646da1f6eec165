#include "config/YAMLParser.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "config/SecretMask.h"
#include "config/TagSubstitution.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq {

using logging::LoggingService;
using tarnwell::connectivity::Data_tToString;
using tarnwell::connectivity::get;
using tarnwell::connectivity::list_t;
using data_t = YAMLParser::data_t;
using map_t = YAMLParser::map_t;

namespace {

// The offset of the first byte of text that begins no well-formed UTF-8
// character (no overlong form, surrogate or code past U+10FFFF): the byte a
// user finds in the file, such as a Latin-1 letter.
std::optional<size_t> firstNonUTF8Byte(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t at = 0; at < size;) {
    const unsigned char lead = bytes[at];
    size_t length = 0;
    unsigned char least = 0x80, most = 0xBF;  // the bounds of the second byte
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) least = 0xA0;
      if (lead == 0xED) most = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) least = 0x90;
      if (lead == 0xF4) most = 0x8F;
    } else {
      return at;
    }
    if (at + length > size) return at;
    for (size_t i = 1; i < length; ++i) {
      const unsigned char next = bytes[at + i];
      if (next < (i == 1 ? least : 0x80) || next > (i == 1 ? most : 0xBF)) return at;
    }
    at += length;
  }
  return std::nullopt;
}

// The bytes of the configuration file at native, which must be UTF-8:
// another encoding (Latin-1, UTF-16) would be read on as garbled keys and
// values, so the file and the first byte that is no UTF-8 are named.
std::string utf8FileText(const std::string& native, const std::string& shown) {
  std::ifstream in(native, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    throw std::runtime_error("Failed to load the config file " + shown + ", it cannot be read.");
  }
  if (const std::optional<size_t> at = firstNonUTF8Byte(text)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[*at]));
    throw std::runtime_error("Failed to load the config file " + shown + ", it is not UTF-8: byte " + byte +
                             " at offset " + std::to_string(*at) + " begins no UTF-8 character");
  }
  return text;
}

// An allocated text from the code-page conversions of libvqcommon.
std::string takeText(char* text) {
  if (text == nullptr) throw std::runtime_error("Failed to allocate memory");
  std::string result(text);
  vq_free(text);
  return result;
}

std::string toNative(const std::string& utf8) { return takeText(vq_UTF8ToCstr(utf8.c_str())); }
std::string toUTF8(const std::string& native) { return takeText(vq_CstrToUTF8(native.c_str())); }

bool endsWith(const std::string& text, const char* suffix) {
  return std::string_view(text).ends_with(suffix);
}

std::string textOf(const data_t& value) { return value.apply_visitor(Data_tToString()); }

// The type name for merge errors: both string kinds read "string".
const char* typeName(const data_t& value) {
  unsigned tag = value.type();
  return tag < 11 ? data_t::type_names[tag] : "Unknown";
}

bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

bool sameType(const data_t& a, const data_t& b) {
  return a.type() == b.type() || (isString(a) && isString(b));
}

// Converts one document. Scalars are substituted against the property table
// with the file's directory as "${PARENT_DIR}", worked out once. Depth and
// value count are bounded so that a hostile file gives an error, not a
// crashed process.
class NodeConverter {
 public:
  NodeConverter(const std::string& file, map_t& properties) : file_(file), properties_(properties) {}

  data_t convert(const YAML::Node& node, int depth) {
    if (++values_ > YAMLParser::kMaxValuesPerFile) {
      throw std::runtime_error("Configuration in file " + file_ + " holds more than " +
                               std::to_string(YAMLParser::kMaxValuesPerFile) + " values");
    }
    if (depth > YAMLParser::kMaxNesting) {
      throw std::runtime_error("Configuration in file " + file_ + " is nested more than " +
                               std::to_string(YAMLParser::kMaxNesting) + " levels deep");
    }
    switch (node.Type()) {
      case YAML::NodeType::Scalar: {
        std::string text = substitute(node.Scalar());
        // Aliases repeat a scalar at no cost in the file, so the text, not
        // only the count of values, must be bounded.
        text_ += text.size();
        if (text_ > YAMLParser::kMaxTextPerFile) {
          throw std::runtime_error("Configuration in file " + file_ + " holds more than " +
                                   std::to_string(YAMLParser::kMaxTextPerFile) + " bytes of text");
        }
        return data_t(text);
      }
      case YAML::NodeType::Sequence: {
        list_t list;
        for (const YAML::Node& element : node) list.push_back(convert(element, depth + 1));
        return data_t(std::move(list));
      }
      case YAML::NodeType::Map: {
        map_t map;
        for (const auto& pair : node) {
          data_t key = convert(pair.first, depth + 1);
          data_t value = convert(pair.second, depth + 1);
          std::pair<data_t, data_t> entry(std::move(key), std::move(value));
          if (!map.maybe_insert(std::move(entry)).second) {
            throw std::runtime_error("Duplicate key in YAML dictionary: " + textOf(entry.first) +
                                     whereIs(pair.first.Mark()));
          }
        }
        return data_t(std::move(map));
      }
      default:
        return data_t(map_t());
    }
  }

 private:
  // " (in file F at line L, column C)" for a place in the document, with
  // the line and column counted from 1 as the YAML parser's errors count.
  std::string whereIs(const YAML::Mark& mark) const {
    std::string where = file_.empty() ? "" : "in file " + file_;
    if (!mark.is_null()) {
      where += (where.empty() ? "at line " : " at line ") + std::to_string(mark.line + 1) + ", column " +
               std::to_string(mark.column + 1);
    }
    return where.empty() ? where : " (" + where + ")";
  }

  std::string substitute(const std::string& text) {
    if (!hasTag(text, '$')) return text;
    if (!parentDirKnown_) {
      parentDir_ = canonicalParentDirectory(file_);
      parentDirKnown_ = true;
    }
    setParentDir(properties_, parentDir_);
    return substituteTags(text, file_, properties_, '$', YAMLParser::kMaxTextPerFile);
  }

  const std::string& file_;
  map_t& properties_;
  size_t values_ = 0;
  size_t text_ = 0;  // bytes of scalar text so far
  bool parentDirKnown_ = false;
  std::string parentDir_;
};

}  // namespace

data_t YAMLParser::convertYamlNodeToData(const YAML::Node& node, const std::string& file, ConfigLogger& /*logger*/,
                                         map_t& properties) {
  return NodeConverter(file, properties).convert(node, 0);
}

bool YAMLParser::checkForTabs(const char* path, ConfigLogger& /*logger*/) {
  try {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '\t') return true;
    }
  } catch (const std::exception&) {
    // A file that cannot be read has no tab lines.
  }
  return false;
}

data_t YAMLParser::parseString(const std::string& yamlText, ConfigLogger& logger) {
  map_t ownProperties;
  return convertYamlNodeToData(YAML::Load(yamlText), "", logger, ownProperties);
}

void YAMLParser::addSingleFile(std::string& path, std::vector<std::string>& yamlFiles,
                               std::vector<std::string>& propertiesFiles, ConfigLogger& logger) {
  std::string utf8 = toUTF8(path);
  if (endsWith(path, ".yaml")) {
    yamlFiles.push_back(utf8);
  } else if (endsWith(path, ".properties")) {
    propertiesFiles.push_back(utf8);
  } else {
    throw std::runtime_error("Invalid configuration (YAML or Properties) file \"" + path + "\"");
  }
  logger.log(LoggingService::INFO, "Reading configuration file \"%s\"", utf8.c_str());
}

void YAMLParser::addDirectory(const std::string& dir, std::vector<std::string>& yamlFiles,
                              std::vector<std::string>& propertiesFiles, ConfigLogger& logger) {
  std::string utf8Dir = toUTF8(dir);
  logger.log(LoggingService::DEBUG, "Scanning directory \"%s\" for configuration files", utf8Dir.c_str());
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("Not a valid directory \"" + utf8Dir + "\"");
  }
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) {
    throw std::runtime_error("Unable to open directory \"" + utf8Dir + "\", error =" + std::strerror(errno));
  }
  std::vector<std::string> localYaml;
  std::vector<std::string> localProperties;
  try {
    while (struct dirent* entry = readdir(listing)) {
      std::string path = dir + "/" + entry->d_name;
      if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      directoryFiles.insert(path);
      try {
        addSingleFile(path, localYaml, localProperties, logger);
      } catch (const std::runtime_error&) {
        logger.log(LoggingService::DEBUG, "Ignoring unsupported configuration file type \"%s\"",
                   toUTF8(path).c_str());
      }
    }
  } catch (...) {
    closedir(listing);
    throw;
  }
  if (closedir(listing) != 0) {
    throw std::runtime_error("Unable to close file search handle for directory \"" + utf8Dir +
                             "\", error =" + std::strerror(errno));
  }
  std::sort(localYaml.begin(), localYaml.end());
  std::sort(localProperties.begin(), localProperties.end());
  if (localYaml.empty() && localProperties.empty()) {
    logger.log(LoggingService::INFO, "No supported configuration files (property or yaml) found in the directory \"%s\"",
               utf8Dir.c_str());
    return;
  }
  yamlFiles.insert(yamlFiles.end(), localYaml.begin(), localYaml.end());
  propertiesFiles.insert(propertiesFiles.end(), localProperties.begin(), localProperties.end());
}

void YAMLParser::mergeIntoConfiguration(map_t& fileMap, const std::string& path) {
  for (auto& entry : fileMap) {
    const data_t& key = entry.first;
    data_t& value = entry.second;
    auto existing = configuration.find(key);
    const std::string keyPath = textOf(key);
    if (existing != configuration.end() && !sameType(existing->second, value)) {
      throw std::runtime_error(std::string("Inconsistent type ") + typeName(value) +
                               " for duplicate top-level configuration element " + keyPath + ", expected " +
                               typeName(existing->second) + " in file " + path);
    }
    if (value.type() == trw_list) {
      sources.record(keyPath, path);
      if (existing == configuration.end()) {
        configuration.maybe_insert(std::pair<data_t, data_t>(key.copy(), std::move(value)));
        continue;
      }
      list_t& target = get<list_t>(existing->second);
      for (data_t& element : get<list_t>(value)) target.push_back(std::move(element));
    } else if (value.type() == trw_map) {
      sources.record(keyPath, path);
      // Only a first definition names its file: a second one is equal.
      if (existing == configuration.end()) {
        for (const auto& sub : get<map_t>(value)) sources.record(keyPath + "/" + textOf(sub.first), path);
        configuration.maybe_insert(std::pair<data_t, data_t>(key.copy(), std::move(value)));
        continue;
      }
      map_t& target = get<map_t>(existing->second);
      for (auto& sub : get<map_t>(value)) {
        auto [position, inserted] = target.maybe_insert(std::pair<const data_t&, const data_t&>(sub.first, sub.second));
        if (inserted) sources.record(keyPath + "/" + textOf(sub.first), path);
        if (!inserted && !(position->second == sub.second)) {
          const std::string first = sources.fileOf(keyPath + "/" + textOf(sub.first));
          throw std::runtime_error("Redefinition of configuration element " + textOf(key) + "/" + textOf(sub.first) +
                                   " in file " + path + (first.empty() ? "" : " (first defined in file " + first + ")"));
        }
      }
    } else {
      throw std::runtime_error("Content of top-level configuration element " + textOf(key) +
                               " is not a map or list in file " + path);
    }
  }
}

void YAMLParser::loadYamlFiles(std::vector<std::string>& files, ConfigLogger& logger) {
  if (logger.isEnabled(LoggingService::DEBUG)) {
    std::string text = "{";
    for (const auto& property : properties) {
      std::string name = get<std::string>(property.first);
      text += name + ":" + loggableValue(name, get<std::string>(property.second)) + ", ";
    }
    text += "}";
    logger.log(LoggingService::DEBUG, "Parsing configuration with properties: %s", text.c_str());
  }
  for (const std::string& path : files) {
    logger.log(LoggingService::DEBUG, "Loading YAML file %s ", path.c_str());
    std::string native = toNative(path);
    struct stat info;
    if (stat(native.c_str(), &info) != 0) {
      throw std::runtime_error("Failed to load the config file " + path + ", file doesn't exist.");
    }
    const std::string text = utf8FileText(native, path);
    YAML::Node document;
    try {
      document = YAML::Load(text);
    } catch (const std::exception& e) {
      if (checkForTabs(native.c_str(), logger)) {
        throw std::runtime_error("Failed to load the config file " + path +
                                 ", file has tabs instead of spaces used for indents. " + e.what());
      }
      throw std::runtime_error("Failed to load the config file " + path + ", file is an invalid yaml file. " +
                               e.what());
    }
    logger.log(LoggingService::DEBUG, "Loaded YAML file %s ", path.c_str());
    if (document.IsNull()) continue;
    if (!document.IsMap()) {
      throw std::runtime_error(std::string("Configuration is expected to be in a dictionary, not a ") +
                               (document.IsSequence() ? "list" : "single value") + ", in file " + path);
    }
    data_t converted = convertYamlNodeToData(document, path, logger, properties);
    recordIncludes(get<map_t>(converted), path);
    mergeIntoConfiguration(get<map_t>(converted), path);
  }
  if (logger.isEnabled(LoggingService::DEBUG)) {
    logger.log(LoggingService::DEBUG, "YAML :: Config loaded. Configuration: %s",
               loggableText(data_t(configuration.copy())).c_str());
  }
}

namespace {

// The canonical path of a file or a directory, or empty when there is none.
std::string canonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> canonical(realpath(toNative(path).c_str(), nullptr), &free);
  struct stat info;
  if (canonical == nullptr || stat(canonical.get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    return "";
  }
  return canonical.get();
}

// A path as a loop's line shows it: a directory with a trailing '/'.
std::string shownInLoop(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? path + "/" : path;
}

// The file or directory canonical as a loop's line shows it when an include
// named it written: the canonical path, or, when written reaches it through
// a link, what the user wrote and where that leads.
std::string shownInLoop(const std::string& canonical, const std::string& written) {
  std::error_code failed;
  const std::filesystem::path plain = std::filesystem::absolute(toNative(written), failed).lexically_normal();
  std::string lexical = plain.string();
  while (lexical.size() > 1 && lexical.back() == '/') lexical.pop_back();
  if (failed || written.empty() || lexical == canonical) return shownInLoop(canonical);
  return written + " (a link to " + shownInLoop(canonical) + ")";
}

}  // namespace

void YAMLParser::addInclude(const std::string& includer, const std::string& included, const std::string& written) {
  if (includer.empty() || included.empty()) return;
  writtenAs_.emplace(std::make_pair(includer, included), written);
  // Up from the includer through every file and directory that includes
  // it: reaching the included one closes a loop. towards[x] is the one x
  // includes on the way back down to the includer.
  std::map<std::string, std::string> towards{{includer, ""}};
  std::deque<std::string> open{includer};
  while (!open.empty()) {
    const std::string at = open.front();
    open.pop_front();
    if (at == included) {
      const auto named = loadedAs_.find(at);
      std::string loop =
          "Configuration includes form a loop: " + shownInLoop(at, named == loadedAs_.end() ? "" : named->second);
      for (std::string step = at; !towards[step].empty(); step = towards[step]) {
        loop += " includes " + shownInLoop(towards[step], writtenAs_[{step, towards[step]}]);
      }
      throw std::runtime_error(loop + " includes " + shownInLoop(included, written));
    }
    const auto up = includersOf_.find(at);
    if (up == includersOf_.end()) continue;
    for (const std::string& includerOfAt : up->second) {
      if (towards.emplace(includerOfAt, at).second) open.push_back(includerOfAt);
    }
  }
  includersOf_[included].insert(includer);
}

void YAMLParser::recordIncludes(const map_t& document, const std::string& path) {
  auto includes = document.find(data_t("includes"));
  if (includes == document.end() || includes->second.type() != trw_list) return;
  const std::string includer = canonicalPath(path);
  loadedAs_.emplace(includer, path);
  for (const data_t& element : get<list_t>(includes->second)) {
    if (element.type() != trw_string && element.type() != trw_borrowed_string) continue;
    const std::string text = get<const char*>(element);
    for (size_t start = 0;;) {
      const size_t end = text.find_first_of(":;", start);
      const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      addInclude(includer, canonicalPath(part), part);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

bool YAMLParser::checkForIncludes() {
  auto includes = configuration.find(data_t("includes"));
  if (includes == configuration.end()) return false;
  if (includes->second.type() != trw_list) {
    throw std::runtime_error(std::string("Configuration error: includes must be a list not a ") +
                             typeName(includes->second));
  }
  bool queued = false;
  for (const data_t& element : get<list_t>(includes->second)) {
    const char* text = element.apply_visitor(tarnwell::connectivity::details::StringExtractor(
        "Configuration error: includes element must be a string not a %s"));
    if (seenConfigPaths.insert(text).second) {
      configPaths.push_back(text);
      includedBy[text] = sources.fileOf("includes");
      queued = true;
    }
  }
  return queued;
}

void YAMLParser::keepFirstLoads(std::vector<std::string>& files, ConfigLogger& logger) {
  std::vector<std::string> kept;
  for (std::string& file : files) {
    std::unique_ptr<char, decltype(&free)> canonical(realpath(toNative(file).c_str(), nullptr), &free);
    // A file that cannot be resolved is kept, so that loading it reports why.
    if (canonical != nullptr && !loadedFiles_.insert(canonical.get()).second) {
      logger.log(LoggingService::DEBUG, "Configuration file \"%s\" is already loaded; not loading it again",
                 file.c_str());
      continue;
    }
    kept.push_back(std::move(file));
  }
  files = std::move(kept);
}

std::pair<std::vector<std::string>, std::vector<std::string>> YAMLParser::loadQueuedPaths(ConfigLogger& logger) {
  std::vector<std::string> yamlFiles;
  std::vector<std::string> propertiesFiles;
  while (!configPaths.empty()) {
    std::string entry = configPaths.front();
    if (entry.empty()) {
      throw std::runtime_error("Failed to load the config file \"" + entry + "\", file doesn't exist");
    }
    std::string native = toNative(entry);
    seenConfigPaths.insert(entry);
    configPaths.pop_front();
    const auto includer = includedBy.find(entry);
    const std::string from =
        includer != includedBy.end() && !includer->second.empty() ? ", included by " + includer->second : "";
    size_t start = 0;
    for (;;) {
      size_t end = native.find_first_of(":;", start);
      std::string piece = native.substr(start, end == std::string::npos ? std::string::npos : end - start);
      struct stat info;
      if (stat(piece.c_str(), &info) != 0) {
        // A link that leads back to itself exists: it is a loop, not a name
        // of nothing.
        const std::string why = errno == ELOOP ? "it is a link that leads back to itself (a loop of links)"
                                               : "file or directory doesn't exist";
        throw std::runtime_error("Failed to load the config file or directory \"" + piece + "\", " + why + from);
      }
      if (S_ISDIR(info.st_mode)) {
        const size_t yamlBefore = yamlFiles.size();
        const size_t propertiesBefore = propertiesFiles.size();
        addDirectory(piece, yamlFiles, propertiesFiles, logger);
        // A directory includes its files: one of them that includes the
        // directory, or a file that includes it, closes a loop.
        const std::string folder = canonicalPath(toUTF8(piece));
        // Its files' names are the folder's, not written by the user: a loop
        // shows them by their canonical paths.
        for (size_t i = yamlBefore; i < yamlFiles.size(); ++i) addInclude(folder, canonicalPath(yamlFiles[i]), "");
        for (size_t i = propertiesBefore; i < propertiesFiles.size(); ++i) {
          addInclude(folder, canonicalPath(propertiesFiles[i]), "");
        }
      } else if (S_ISREG(info.st_mode)) {
        addSingleFile(piece, yamlFiles, propertiesFiles, logger);
      } else {
        // A device or a pipe (a link named "x.yaml" may lead to one) could
        // be read for ever or block for ever; the readers take whole files.
        throw std::runtime_error("Failed to load the config file \"" + piece +
                                 "\", it is neither a regular file nor a directory" + from);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  keepFirstLoads(propertiesFiles, logger);
  keepFirstLoads(yamlFiles, logger);
  loadProperties(propertiesFiles, logger);
  loadYamlFiles(yamlFiles, logger);
  return {std::move(propertiesFiles), std::move(yamlFiles)};
}

std::pair<std::vector<std::string>, std::vector<std::string>> YAMLParser::parseConfiguration(
    LoggingService* service) {
  ConfigLogger logger(service);
  std::pair<std::vector<std::string>, std::vector<std::string>> loaded;
  // Each pass loads what the previous one included; a loop rather than
  // recursion, so that a long chain of includes cannot exhaust the stack.
  for (int pass = 0;; ++pass) {
    if (pass > kMaxIncludeDepth) {
      throw std::runtime_error("Configuration includes are nested more than " + std::to_string(kMaxIncludeDepth) +
                               " levels deep, at \"" + configPaths.front() + "\"");
    }
    auto [propertiesFiles, yamlFiles] = loadQueuedPaths(logger);
    loaded.first.insert(loaded.first.end(), propertiesFiles.begin(), propertiesFiles.end());
    loaded.second.insert(loaded.second.end(), yamlFiles.begin(), yamlFiles.end());
    if (!checkForIncludes()) break;
  }
  configuration.erase(configuration.find(data_t("includes")));
  return loaded;
}

}  // namespace com::veloq
