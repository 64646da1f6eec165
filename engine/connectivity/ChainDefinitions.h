// ChainDefinitions: reading chain definitions and plug-in declarations out of
// the connectivity configuration, and substituting a chain's values into a
// definition before the chain is built.
//
// A chain definition is a list of entries, host end first and transport
// last; an entry is a plug-in name (a string) or a map of exactly one entry,
// plug-in name to that plug-in's configuration for the chain. Tags "@{name}"
// may appear in any string of a definition, map keys included, and nest.
//
// Kinds are named in two word sets: extractor words ("null", "bool",
// "float", "int", ...) and visit words ("empty", "boolean", "double",
// "integer", ...).
//
// Thread safety: no state; the values must not change while they are read.
#ifndef VQENGINE_CONNECTIVITY_CHAINDEFINITIONS_H
#define VQENGINE_CONNECTIVITY_CHAINDEFINITIONS_H

#include <string>
#include <initializer_list>
#include <type_traits>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "connectivity/buffer_t.h"

namespace com::tarnwell::connectivity10_11_1 {

// The visit word of value's kind; unknownWord for a tag outside the data
// model (checkConfigIsMap says "Unknown", the visitors "empty").
const char* visitKindWord(const data_t& value, const char* unknownWord = "empty");

// The visit word of a held type, as apply_visitor passes it.
template <typename Held>
constexpr const char* visitWordOf() {
  using H = std::remove_cvref_t<Held>;
  if constexpr (std::is_same_v<H, bool>) return "boolean";
  else if constexpr (std::is_same_v<H, double>) return "double";
  else if constexpr (std::is_same_v<H, long>) return "integer";
  else if constexpr (std::is_same_v<H, trw_underlying_decimal_t>) return "decimal";
  else if constexpr (std::is_same_v<H, list_t>) return "list";
  else if constexpr (std::is_same_v<H, buffer_t>) return "buffer";
  else return "custom";
}

// The plug-in name of a chain entry, as a visitor: entry.apply_visitor(
// GetStringOrKey()). Throws std::runtime_error "Invalid format in YAML,
// empty map", "Invalid format in YAML around the key '<key>'" (a map of
// more than one entry) and "Visit type error: <visit word>" for entries of
// other kinds.
struct GetStringOrKey {
  using result_type = std::string;
  std::string operator()() const;
  std::string operator()(const char* const& text) const;
  std::string operator()(const map_t& map) const;
  template <typename Other>
  std::string operator()(const Other&) const {
    wrongKind(visitWordOf<Other>());
  }

 private:
  [[noreturn]] static void wrongKind(const char* word);
};

// Splits a chain entry into its plug-in name and its configuration (a
// copy), as a visitor: entry.apply_visitor(configVisitor{name, config}). A
// string sets only name; an empty entry changes nothing. Throws the
// "Connectivity plug-ins: ..." messages for empty maps, maps of more than one
// entry (outputs already hold the first), a non-string name, a non-map
// configuration and entries of any other kind.
struct configVisitor {
  using result_type = void;
  std::string& name;
  map_t& configuration;

  void operator()() const {}
  void operator()(const char* const& text) const { name = text; }
  void operator()(const map_t& map) const;
  template <typename Other>
  void operator()(const Other&) const {
    incorrectType();
  }

 private:
  [[noreturn]] static void incorrectType();
};

namespace details {
const data_t& findInConfigPath(const map_t& config, const std::string& chainName,
                               std::initializer_list<const data_t*> keys);
}  // namespace details

// The value found by looking up keys (character pointers or strings) one
// after another in nested maps. Throws "Unable to find plugin: <key> for the
// chain: <chainName>" naming the key that is missing, the typed-get messages
// for a level that is no map, and the data model's message for a null key.
template <typename... Keys>
const data_t& find_in_config(const map_t& config, const std::string& chainName, const Keys&... keys) {
  return details::findInConfigPath(config, chainName, {&static_cast<const data_t&>(data_t(keys))...});
}

// A C/C++ plug-in's registry entry (its chainLinkPlugins map): the class
// name, std::runtime_error "Class field not declared for the plugin:
// <plugin>" unless "class" is a string; the library path from "libraryName"
// and "directory" (CPluginBase::libraryPath), std::runtime_error
// "libraryName field not declared for the plugin: <plugin>" unless
// "libraryName" is a string.
std::string pluginClassName(const map_t& entry, const std::string& plugin);
std::string pluginLibraryPath(const map_t& entry, const std::string& plugin);

// Substitutes "@{name}" tags from properties in every string of value, keys
// included, innermost tags first; inserted values are not scanned again.
// Strings already processed stay substituted when a later one fails with
// "Replacement tag @{name} unknown in value \"<text>\", in chain
// \"<chainName>\"".
void replaceTags(map_t& properties, data_t& value, const std::string& chainName);

}  // namespace com::tarnwell::connectivity10_11_1

#endif
