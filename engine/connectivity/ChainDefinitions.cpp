#include "connectivity/ChainDefinitions.h"

#include <iterator>
#include <stdexcept>
#include <vector>

#include "config/ConfigLogger.h"
#include "config/TagSubstitution.h"
#include "config/YAMLParser.h"
#include "connectivity/CPluginBase.h"
#include "connectivity/EngineLoggingTree.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::tarnwell::connectivity10_11_1 {

const char* visitKindWord(const data_t& value, const char* unknownWord) {
  const auto tag = static_cast<unsigned>(value.type());
  return tag < std::size(data_t::type_names) ? data_t::type_names[tag] : unknownWord;
}

std::string GetStringOrKey::operator()() const { wrongKind("empty"); }

std::string GetStringOrKey::operator()(const char* const& text) const { return text; }

std::string GetStringOrKey::operator()(const map_t& map) const {
  auto entry = map.begin();
  if (entry == map.end()) throw std::runtime_error("Invalid format in YAML, empty map");
  std::string key = get<std::string>(entry->first);
  if (++entry != map.end()) throw std::runtime_error("Invalid format in YAML around the key '" + key + "'");
  return key;
}

void GetStringOrKey::wrongKind(const char* word) {
  throw std::runtime_error(std::string("Visit type error: ") + word);
}

void configVisitor::operator()(const map_t& map) const {
  auto entry = map.begin();
  if (entry == map.end()) {
    throw std::runtime_error("Connectivity plug-ins: Unexpected empty object in chain specification");
  }
  name = entry->first.apply_visitor(
      details::StringExtractor("Connectivity plug-ins: Invalid type %s for plugin name, expecting a string."));
  configuration = entry->second.apply_visitor(details::ConstMapExtractor(
      "Connectivity plug-ins: Invalid type %s for plugin configuration, expecting a dictionary. Plugin name : %s",
      name.c_str()));
  if (++entry != map.end()) {
    throw std::runtime_error("Connectivity plug-ins: Unexpected map of more than one element for a chain entry");
  }
}

void configVisitor::incorrectType() {
  throw std::runtime_error("Connectivity plug-ins: Incorrect type in yaml for plugin");
}

namespace details {

const data_t& findInConfigPath(const map_t& config, const std::string& chainName,
                               std::initializer_list<const data_t*> keys) {
  const map_t* level = &config;
  const data_t* found = nullptr;
  for (const data_t* key : keys) {
    if (found != nullptr) level = &get<const map_t&>(*found);
    auto entry = level->find(*key);
    if (entry == level->end()) {
      throw std::runtime_error("Unable to find plugin: " + get<std::string>(*key) + " for the chain: " + chainName);
    }
    found = &entry->second;
  }
  if (found == nullptr) throw std::invalid_argument("find_in_config needs at least one key");
  return *found;
}

}  // namespace details

namespace {

// Substitutes in place. Values change where they lie; a key whose text
// changes is renamed after the walk (taking the entry out and putting it
// back), so no iterator meets a map that the walk changed. Renames found
// before a failure still happen.
void substitute(map_t& properties, data_t& value, const std::string& chainName, com::veloq::ConfigLogger& log) {
  switch (value.type()) {
    case trw_string:
    case trw_borrowed_string: {
      // A text without a tag comes out as it went in.
      std::string text = get<std::string>(value);
      if (com::veloq::hasTag(text, '@')) {
        value = data_t(com::veloq::YAMLParser::replaceTags(text, chainName, log, properties, '@'));
      }
      return;
    }
    case trw_list: {
      list_t& list = get<list_t&>(value);
      for (size_t i = 0; i < list.size(); ++i) substitute(properties, list[i], chainName, log);
      return;
    }
    case trw_map: {
      map_t& map = get<map_t&>(value);
      std::vector<std::pair<data_t, data_t>> renames;
      auto rename = [&map, &renames] {
        for (auto& [from, to] : renames) {
          auto entry = map.find(from);
          data_t item = std::move(entry->second);
          map.erase(entry);
          map[std::move(to)] = std::move(item);
        }
      };
      try {
        for (auto& entry : map) {
          const bool taggedKey = (entry.first.type() == trw_string || entry.first.type() == trw_borrowed_string) &&
                                 com::veloq::hasTag(get<const char*>(entry.first), '@');
          data_t key = taggedKey ? entry.first.copy() : data_t();
          if (taggedKey) substitute(properties, key, chainName, log);
          substitute(properties, entry.second, chainName, log);
          if (taggedKey && !(key == entry.first)) renames.emplace_back(entry.first.copy(), std::move(key));
        }
      } catch (...) {
        rename();
        throw;
      }
      rename();
      return;
    }
    default:
      return;
  }
}

}  // namespace

void replaceTags(map_t& properties, data_t& value, const std::string& chainName) {
  com::veloq::ConfigLogger log(com::veloq::transport::logger);
  substitute(properties, value, chainName, log);
}

namespace {

std::string stringEntry(const map_t& entry, const char* key, const char* lead, const std::string& plugin) {
  auto value = entry.find(data_t(key));
  try {
    if (value == entry.end()) throw std::runtime_error(key);
    return get<std::string>(value->second);
  } catch (const std::exception&) {
    // "not declared" is also the text for a field that is there with a value
    // of another kind (a list of classes, say): the line before says so.
    com::veloq::logging::TreeLoggingService* log = internal::engineLoggingTree();
    if (value != entry.end() && log != nullptr) {
      log->logError("The %s field of the plugin %s is a %s, not a string", key, plugin.c_str(),
                    visitKindWord(value->second, "value of unknown kind"));
    }
    throw std::runtime_error(lead + plugin);
  }
}

}  // namespace

std::string pluginClassName(const map_t& entry, const std::string& plugin) {
  return stringEntry(entry, "class", "Class field not declared for the plugin: ", plugin);
}

std::string pluginLibraryPath(const map_t& entry, const std::string& plugin) {
  const std::string library =
      stringEntry(entry, "libraryName", "libraryName field not declared for the plugin: ", plugin);
  if (entry.find(data_t("directory")) == entry.end()) return CPluginBase::libraryPath(library, nullptr);
  const std::string directory = stringEntry(entry, "directory", "Bad directory for the plugin: ", plugin);
  return CPluginBase::libraryPath(library, directory.c_str());
}

}  // namespace com::tarnwell::connectivity10_11_1
