// The YAML side of the configuration record: the engine's sections read into
// the record, and the final check that every section was consumed.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <stdexcept>
#include <tuple>

#include "config/SecretMask.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "logging/LoggingService.h"
#include "net/SocketConnectionDispatcher.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "core/ConfigurationNames.h"
#include "core/ZavuvivivuConfig.h"
#include "core/ZavuvivivuConfigVisitors.h"

namespace com::veloq::zavuvivivu {

namespace connectivity = com::tarnwell::connectivity10_11_1;
namespace extract = connectivity::details;
using connectivity::data_t;
using connectivity::Data_tToString;
using connectivity::list_t;
using connectivity::map_t;

// ---- visitors ----

void ZavuvivivuConfig::CheckEmpty::operator()(const map_t& map) const {
  // The readers erase each entry they have understood, so a fully read section arrives here as an
  // empty map. Returning now also keeps fail from looping over nothing and throwing an empty
  // message.
  if (map.empty()) return;
  fail(&map);
}

// A list has no inner keys to name, so a non-empty one is refused by its own key alone, through
// the null argument.
void ZavuvivivuConfig::CheckEmpty::operator()(const list_t& list) const {
  if (list.empty()) return;
  fail(nullptr);
}

// Throws once for everything: with a null inner the key itself is refused, otherwise one refusal
// per inner key is joined into a single message. message is empty only on the first pass, which is
// how just the first refusal gets the configuration's text.
void ZavuvivivuConfig::CheckEmpty::fail(const map_t* inner) const {
  if (inner == nullptr) throw std::runtime_error(refusalOf(nullptr, true));
  std::string message;
  for (const auto& entry : *inner) {
    connectivity::get_config_options_details::append_refusal(message, refusalOf(&entry.first, message.empty()));
  }
  throw std::runtime_error(message);
}

// Example: parent "zavuvivivu", key "initialization" and inner key "lst" give the path
// "initialization/lst" in the message, while the file is looked up under
// "zavuvivivu/initialization/lst".
std::string ZavuvivivuConfig::CheckEmpty::refusalOf(const data_t* innerKey, bool first) const {
  const std::string key = key_.apply_visitor(Data_tToString());
  std::string path = key;
  // The misspelt name is the key, or, where the key is a name its level
  // takes, the inner key.
  std::string meant = ConfigurationNames::nearestTo(parent_, key);
  if (innerKey != nullptr) {
    const std::string inner = innerKey->apply_visitor(Data_tToString());
    path += "/" + inner;
    // The inner key is compared with the names of its own level: "server" for a top-level section,
    // "zavuvivivu/initialization" for a nested one. The inner parentheses make "/" + key a
    // std::string first; without them two character pointers would be added, which does not
    // compile.
    if (meant.empty()) meant = ConfigurationNames::nearestTo(*parent_ == '\0' ? key : parent_ + ("/" + key), inner);
  }
  // The text of the whole section goes into a log line: secrets stay out.
  std::string message = "Unknown configuration element " + path;
  if (first && withText_) message += " in config: " + loggableText(data_t(configuration_.copy()));
  if (!meant.empty()) message += "; did you mean " + meant + "?";
  if (sources_ != nullptr) {
    // fileOf wants the path from the top of the configuration, whereas the message shows it from
    // the key on, so the parent is put in front here only.
    const std::string file = sources_->fileOf(*parent_ == '\0' ? path : std::string(parent_) + "/" + path);
    if (!file.empty()) message += " (set in " + file + ")";
  }
  return message;
}

// The parameter is an lvalue reference, so a plain return would not move from it; the explicit
// std::move is what empties the visited value.
list_t HostNameExtractor::operator()(list_t& list) const { return std::move(list); }

// Wrapping the single name lets readServerSection run the same loop over both forms of the
// setting.
list_t HostNameExtractor::operator()(const char*& text) const {
  list_t one;
  one.emplace_back(text);
  return one;
}

list_t HostNameExtractor::operator()() const { fail(trw_empty); }

// kind indexes data_t::type_names, so callers pass one of the trw_ constants, as kindOf does for
// the templated overload.
void HostNameExtractor::fail(int kind) {
  throw std::runtime_error(std::string("server configuration permittedRootURIs must be a list of strings not ") +
                           data_t::type_names[kind]);
}

namespace {

// ---- scalar texts ----

std::string lowered(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
  // be negative; the cast to unsigned char keeps non-ASCII text within its domain.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

map_t::iterator findKey(map_t& map, const char* key) { return map.find(data_t(key)); }

// "true" or "false" in any case; otherwise the caller's message + the
// lowered text.
bool booleanText(const char* text, const std::string& badPrefix) {
  // "TRUE" and "True" are accepted, but "yes", "on" and "1" are not: "Yes" ends the message as
  // "yes".
  std::string value = lowered(text);
  if (value == "true") return true;
  if (value == "false") return false;
  throw std::runtime_error(badPrefix + value);
}

// An integer of [least, most] read as every number of the settings is
// (WholeNumber); refused with badPrefix, the text and what is wrong with it.
long long integerText(const char* text, long long least, long long most, const std::string& badPrefix, int base = 10) {
  // The condition tests whether a value is present, not whether it is non-zero, so a valid 0 is
  // returned and not taken for a failure.
  if (const std::optional<long long> value = wholeInteger(text, least, most, base)) return *value;
  throw std::runtime_error(badPrefix + text + ": " + wholeIntegerFault(text, least, most, base));
}

// The text of a string entry, or the format's error with the kind found.
const char* stringValue(const data_t& value, const char* format) {
  // format carries one %s, which the extractor fills with the kind it found in place of a string.
  return value.apply_visitor(extract::StringExtractor(format));
}

// A numeric setting of a section, read whole: a number, or text that is one
// number from end to end, within [least, most]; nullopt when absent. The key
// is taken out of the section. Anything else fails naming the key, the value
// as written and the file that set it.
template <typename Number>
std::optional<Number> numberSetting(map_t& section, const char* sectionName, const char* key, Number least,
                                    Number most, const char* expected, const ConfigurationSources& sources) {
  auto it = findKey(section, key);
  // Absence is nullopt and not a default, so a caller can leave the option untouched and an
  // earlier value or the record's own default stands.
  if (it == section.end()) return std::nullopt;
  // This refers into the section's entry, so it is valid only until the erase at the end; shown,
  // fault and number hold their own data.
  const data_t& value = it->second;
  std::optional<Number> number;
  std::string shown;
  std::string fault;
  if (value.type() == trw_integer) {
    const long held = connectivity::get<long>(value);
    shown = std::to_string(held);
    if (held >= least && held <= most) {
      // The cast comes after the range test, so it cannot push the result outside [least, most].
      number = static_cast<Number>(held);
    } else if constexpr (std::is_integral_v<Number>) {
      // The choice is made at compile time because the bounds have the type Number, and each fault
      // function describes its own sort of number.
      fault = wholeIntegerFault(shown, least, most);
    } else {
      fault = wholeRealFault(shown, least, most);
    }
  } else if (value.type() == trw_float) {
    const double held = connectivity::get<double>(value);
    char text[32];
    // At 15 significant digits a double such as 0.1 prints as "0.1" and not with its binary tail;
    // the longest result, with sign, point and exponent, fits in 32 characters.
    std::snprintf(text, sizeof text, "%.15g", held);
    shown = text;
    // A float is no whole number.
    if (std::is_integral_v<Number>) {
      // Even a float with a whole value is refused for an integral setting: 5.0 for inputQueueSize
      // fails here, while the integer 5 passes.
      fault = "it is not a whole number";
    } else if (held >= least && held <= most) {
      number = static_cast<Number>(held);
    } else {
      // A NaN also ends here, since both comparisons with it are false. This branch is compiled
      // for integral Numbers too, being under a plain if, hence the casts of the bounds.
      fault = wholeRealFault(shown, static_cast<double>(least), static_cast<double>(most));
    }
  } else if (value.type() == trw_string || value.type() == trw_borrowed_string) {
    const char* text = connectivity::get<const char*>(value);
    // The quotes tell the reader of the message that the value was written as text; the conversion
    // and the fault work on the bare text.
    shown = std::string("\"") + text + "\"";
    if constexpr (std::is_integral_v<Number>) {
      if (auto whole = wholeInteger(text, least, most)) {
        number = static_cast<Number>(*whole);
      } else {
        fault = wholeIntegerFault(text, least, most);
      }
    } else {
      number = wholeReal(text, least, most);
      if (!number) fault = wholeRealFault(text, least, most);
    }
  } else {
    // Booleans, lists, maps and the other kinds leave fault empty, so the message stops after the
    // value. That value goes through loggableText because it may be a whole nested structure.
    shown = std::string("the ") + data_t::type_names[value.type()] + " " + loggableText(value.copy());
  }
  const std::string path = std::string(sectionName) + "/" + key;
  if (!number) {
    // inputQueueSize set to 0 gives "Configuration error: zavuvivivu/inputQueueSize must be a
    // whole number from 1 to 2147483647, not 0: ", then the fault and the file.
    throw std::runtime_error("Configuration error: " + path + " must be " + expected + ", not " + shown +
                             (fault.empty() ? "" : ": " + fault) + sources.inFile(path));
  }
  // Only an accepted value is removed. The removal matters to readers that go on to call
  // getConfigOptions on the same section, which then no longer meets this key.
  section.erase(it);
  return number;
}

// read's result; when read refuses a key of section it does not know
// ("Unknown configuration element <key>[/...] in <name>"), the refusal goes
// on with " (set in <file>)" naming the file that set the key.
template <typename Read>
auto withFileOfUnknownKey(Read read, const map_t& section, const char* name, const ConfigurationSources& sources) {
  try {
    // The reader runs inside this try, so callers pass it as a lambda; calling it beforehand would
    // let its exception escape without the file.
    return read();
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    for (const auto& entry : section) {
      // Keys in YAML need not be strings; others are skipped because the text comparison below
      // reads the key as a C string.
      if (entry.first.type() != trw_string && entry.first.type() != trw_borrowed_string) continue;
      const std::string key = connectivity::get<const char*>(entry.first);
      const std::string lead = "Unknown configuration element " + key;
      // The character after the key must end it, or a key "log" would match a refusal of "logFle"
      // and the wrong file might be named. If the message ends right after the lead, operator[]
      // yields a null character and nothing matches.
      if (message.rfind(lead, 0) == 0 && (message[lead.size()] == '/' || message[lead.size()] == ' ')) {
        const std::string file = sources.fileOf(std::string(name) + "/" + key);
        // With no file to add, the bare throw passes on the original exception object, its type
        // included.
        if (file.empty()) throw;
        throw std::runtime_error(message + " (set in " + file + ")");
      }
    }
    throw;
  }
}

// The set-once rule, logging a conflict instead of failing.
template <typename T, typename V>
void assignOrLog(SetOnceOption<T>& option, V&& value, logging::LoggingService* logger, const char* name) {
  try {
    // The value is moved into the temporary T before the option decides, so an argument passed
    // with std::move is used up even when the earlier value stands.
    option = T(std::forward<V>(value));
  } catch (const already_set_exception&) {
    ZavuvivivuConfig::logOverridden(logger, name);
  }
}

}  // namespace

// ---- parseConfiguration ----

void ZavuvivivuConfig::parseConfiguration(logging::LoggingService* logger) {
  // The load comes first because the readers below work on the configuration and sources it
  // leaves. They take out what they read, and what remains is judged later by
  // ensureConfigurationRead.
  configFiles = YAMLParser::parseConfiguration(logger);
  persistenceConfig.parseConfiguration(configuration, logger, &sources);
  readEngineSection(logger);
  readServerSection(logger);
  readJvmOptions();
  readEngineConnections();
}

void ZavuvivivuConfig::readEngineSection(logging::LoggingService* logger) {
  auto section = findKey(configuration, "zavuvivivu");
  // Without the section nothing is assigned, so command-line values and the record's defaults stay
  // as they are.
  if (section == configuration.end()) return;
  map_t& engine =
      section->second.apply_visitor(extract::MapExtractor("Configuration error: zavuvivivu must contain a map not a %s"));
  // A misspelt key is named as such, with the key it is nearest, before any
  // value is read.
  withFileOfUnknownKey(
      [&] {
        // This runs before any entry is erased, so the names from keysOf must cover the settings
        // read one by one below as well as those in the getConfigOptions call; a new setting
        // missing from them would be refused here.
        connectivity::get_config_options_details::refuse_unknown_keys("zavuvivivu", engine,
                                                                      *ConfigurationNames::keysOf("zavuvivivu"));
        return 0;
      },
      engine, "zavuvivivu", sources);

  if (auto it = findKey(engine, "javaApplicationSupport"); it != engine.end()) {
    bool on = booleanText(
        stringValue(it->second, "Configuration error: javaApplicationSupport must be a boolean not a %s"),
        "Configuration error: javaApplicationSupport must be a boolean not ");
    try {
      // The setter is called and not assignOrLog because it also updates javaRequired, and only
      // when the value was taken.
      setJavaSupport(on);
    } catch (const already_set_exception&) {
      logOverridden(logger, "javaApplicationSupport");
    }
    engine.erase(it);
  }
  if (auto it = findKey(engine, "pythonSupport"); it != engine.end()) {
    bool on = booleanText(stringValue(it->second, "Configuration error: pythonSupport must be a boolean not a %s"),
                          "Configuration error: pythonSupport must be a boolean not ");
    // An explicit false is stored too: it differs from leaving the key out, which keeps the option
    // unset and the choice automatic.
    assignOrLog(pythonSupport, on, logger, "pythonSupport");
    engine.erase(it);
  }
  if (auto it = findKey(engine, "randomSeed"); it != engine.end()) {
    // As -XsetRandomSeed reads it: decimal, "0x" or "0b", and refused when it
    // does not fit; a refusal names the file that set it.
    uint32_t seed = 0;
    try {
      // The bounds 0 and UINT32_MAX make the cast lossless: -1 is refused and does not wrap round
      // to 4294967295. The final 0 is the base, which lets the prefix of the text decide.
      seed = static_cast<uint32_t>(
          integerText(stringValue(it->second, "Configuration error: randomSeed must be an integer not a %s"), 0,
                      UINT32_MAX, "Configuration error: randomSeed must be an integer, not ", 0));
    } catch (const std::runtime_error& refusal) {
      // integerText knows neither the key's path nor its file, so the file is added to its message
      // here.
      throw std::runtime_error(refusal.what() + sources.inFile("zavuvivivu/randomSeed"));
    }
    assignOrLog(randomSeed, seed, logger, "randomSeed");
    engine.erase(it);
  }
  // This takes the whole initialization entry out of the section, as that key is not among the
  // names given to getConfigOptions below.
  readInitialization(engine, logger);

  // The numbers are read whole and within the ranges the command line
  // takes, and the periods no longer than a sleep can take; a status
  // interval at or below 0 is warned of and ignored, as on the command line.
  const auto frequency =
      numberSetting<double>(engine, "zavuvivivu", "timerFrequency", kLowestTimerFrequency, kHighestTimerFrequency,
                            "a number of ticks per second from one a year to 1000", sources);
  // The lower bound is -DBL_MAX, the most negative double, so that 0 and negative values get
  // through the read and reach the warning further down; a bound of 0 would turn -5 into a
  // start-up failure.
  const auto statusInterval = numberSetting<double>(engine, "zavuvivivu", "statusLogIntervalSecs", -DBL_MAX,
                                                    kLongestPeriodSeconds, "a number of seconds up to a year (31536000)",
                                                    sources);
  // The range equals the one setInputQueueSize checks, so a bad value is reported here with its
  // key and file and not by the setter.
  const auto queueSize = numberSetting<long>(engine, "zavuvivivu", "inputQueueSize", 1, INT32_MAX,
                                             "a whole number from 1 to 2147483647", sources);
  const auto shutdownTimeout = numberSetting<long>(engine, "zavuvivivu", "shutdownTimeoutSecs", 1, LONG_MAX,
                                                   kShutdownTimeoutExpected, sources);
  // The types, names, required flags and defaults match by position, twelve of each, and the
  // bindings that receive the result follow the same order; a new setting has to be inserted at
  // the same place in all five. The boolean defaults are the values that trigger nothing below:
  // false for the first three, true for includeDatabaseInInputLog.
  const auto read = [&] {
    return connectivity::getConfigOptions<std::string, std::string, std::string, std::string, std::string,
                                          std::string, bool, bool, bool, bool, std::string, std::string>(
        "zavuvivivu", engine,
        {"runtime", "runtime-cache", "runtimeCacheDir", "jmsConfigDir", "distMemStoreConfigDir", "inputLogFile",
         "externalClock", "truncateLogFile", "disableOptimizations", "includeDatabaseInInputLog", "logFile",
         "configLogFile"},
        {false, false, false, false, false, false, false, false, false, false, false, false},
        {"", "", "", "", "", "", false, false, false, true, "", ""});
  };
  auto [runtime, runtimeCache, runtimeCacheDirectory, jmsDir, distMemStoreDir, inputLog, externalClock, truncate,
        noOptimise, includeDatabase, mainLog, configLog] = withFileOfUnknownKey(read, engine, "zavuvivivu", sources);

  if (shutdownTimeout) trySet(&ZavuvivivuConfig::setShutdownTimeoutSecs, logger, "shutdownTimeoutSecs", *shutdownTimeout);
  if (!runtime.empty()) {
    // The comparison is exact, so "Compiled" is refused, unlike the boolean settings, which ignore
    // case.
    if (runtime != "compiled" && runtime != "interpreted") {
      throw std::runtime_error("Configuration error: invalid runtime value specified: '" + runtime +
                               "' must be 'interpreted' or 'compiled'" + sources.inFile("zavuvivivu/runtime"));
    }
    assignOrLog(runtimeCompiled, runtime == "compiled", logger, "runtime");
  }
  // Two spellings feed the same option. When both are present this one is assigned first and
  // stands, and runtimeCacheDir meets the set-once rule.
  if (!runtimeCache.empty()) assignOrLog(runtimeCacheDir, std::move(runtimeCache), logger, "runtime-cache");
  if (!runtimeCacheDirectory.empty()) {
    assignOrLog(runtimeCacheDir, std::move(runtimeCacheDirectory), logger, "runtimeCacheDir");
  }
  if (!jmsDir.empty()) {
    try {
      jmsConfigDir = std::move(jmsDir);
      // This must follow the assignment: when the directory is refused as already set, the
      // exception skips this line and the ignored file value does not make Java required. The
      // distMemStoreConfigDir block below keeps the same order.
      javaRequired = true;
    } catch (const already_set_exception&) {
      logOverridden(logger, "jmsConfigDir");
    }
  }
  if (!distMemStoreDir.empty()) {
    try {
      distMemStoreConfigDir = std::move(distMemStoreDir);
      javaRequired = true;
    } catch (const already_set_exception&) {
      logOverridden(logger, "distMemStoreConfigDir");
    }
  }
  if (!inputLog.empty()) assignOrLog(inputLogFile, std::move(inputLog), logger, "inputLogFile");
  if (!configLog.empty()) assignOrLog(configLogFile, std::move(configLog), logger, "configLogFile");
  if (!mainLog.empty()) assignOrLog(logFile, std::move(mainLog), logger, "logFile");
  // Only true has an effect here, as for the other switches below that default to false; a false
  // in the file neither sets the option nor undoes one set earlier.
  if (externalClock) trySet(&ZavuvivivuConfig::setExternallyClocked, logger, "externalClock");
  if (frequency) trySet(&ZavuvivivuConfig::setTimerFrequency, logger, "timerFrequency", *frequency);
  if (truncate) trySet(&ZavuvivivuConfig::setTruncateLog, logger, "truncateLogFile");
  if (noOptimise) trySet(&ZavuvivivuConfig::setDisableOptimizations, logger, "disableOptimizations");
  // The sense is inverted: the file's setting says what to include, the record's option what to
  // leave out, so includeDatabaseInInputLog: false turns noDatabaseInReplay on.
  if (!includeDatabase) trySet(&ZavuvivivuConfig::setNoDatabaseInReplay, logger, "includeDatabaseInInputLog");
  // 2.5 is applied, 0 and -5 go to the warning, and an absent key does neither, which is why the
  // optional is tested in both branches.
  if (statusInterval && *statusInterval > 0) {
    trySet(&ZavuvivivuConfig::setLogQueueSizePeriod, logger, "statusLogIntervalSecs", *statusInterval);
  } else if (statusInterval && logger != nullptr) {
    // Said, as the command line's value below 0 is: a sign slip would
    // otherwise pass unseen.
    logger->logWarn("Configuration: zavuvivivu/statusLogIntervalSecs %.15g%s is not above 0: ignored",
                    *statusInterval, sources.inFile("zavuvivivu/statusLogIntervalSecs").c_str());
  }
  if (queueSize) trySet(&ZavuvivivuConfig::setInputQueueSize, logger, "inputQueueSize", *queueSize);

  // Unknown keys were refused at the top, so the section can go as a whole. The reference engine
  // ends with it and must not be used after this.
  configuration.erase(section);
}

void ZavuvivivuConfig::readInitialization(map_t& engine, logging::LoggingService* logger) {
  auto it = findKey(engine, "initialization");
  if (it == engine.end()) return;
  map_t& init =
      it->second.apply_visitor(extract::MapExtractor("Configuration error: initialization must contain a map not a %s"));
  if (auto encoding = findKey(init, "encoding"); encoding != init.end()) {
    initialEncoding =
        std::string(stringValue(encoding->second, "Configuration error: initialization/encoding must be a string not a %s"));
    init.erase(encoding);
  }
  if (auto list = findKey(init, "list"); list != init.end()) {
    data_t& value = list->second;
    if (value.empty()) connectivity::get_details::get_from_empty();
    if (value.type() != trw_list) {
      // The typed access's text names neither the key nor where it was set.
      if (logger != nullptr) {
        logger->logError("Configuration error: zavuvivivu/initialization/list%s must be a list of files, not the %s %s",
                         sources.inFile("zavuvivivu/initialization/list").c_str(), data_t::type_names[value.type()],
                         loggableText(value.copy()).c_str());
      }
      connectivity::get_details::wrong_kind("list", data_t::type_names[value.type()], nullptr);
    }
    // The list is moved out of the configuration tree and not duplicated; the entry it leaves
    // behind is erased next.
    initialInjections = std::move(connectivity::get<list_t>(value));
    init.erase(list);
  }
  const data_t key("initialization");
  // With encoding and list erased, anything left is a key this section does not take. The engine
  // map is passed as the configuration whose text is shown, and the parent "zavuvivivu" completes
  // the path used to find the file.
  it->second.apply_visitor(CheckEmpty(key, engine, &sources, "zavuvivivu"));
  engine.erase(it);
}

// Unlike the engine section, this one is not checked for unknown names up front and is not erased.
// Each understood entry is removed, so a complete read leaves an empty map, which
// ensureConfigurationRead accepts; a slip such as "prot" remains and is refused there as
// "server/prot".
void ZavuvivivuConfig::readServerSection(logging::LoggingService* logger) {
  auto section = findKey(configuration, "server");
  if (section == configuration.end()) return;
  map_t& server =
      section->second.apply_visitor(extract::MapExtractor("Configuration error: server must contain a map not a %s"));

  if (auto it = findKey(server, "disconnectSlowConsumers"); it != server.end()) {
    std::string value = lowered(
        stringValue(it->second, "server configuration disconnectSlowConsumers must be a boolean not a %s"));
    if (value == "true") {
      // "false" is accepted but leaves the option unset; anything besides the two words is an
      // error.
      disconnectSlowConsumers = true;
    } else if (value != "false") {
      throw std::runtime_error("server configuration disconnectSlowConsumers must be a boolean");
    }
    server.erase(it);
  }
  if (auto it = findKey(server, "permittedRootURIs"); it != server.end()) {
    list_t hosts = it->second.apply_visitor(HostNameExtractor());
    std::vector<std::string> names;
    for (const data_t& host : hosts) {
      // The visitor vouches only for the outer value, and a list may hold elements of other kinds.
      // The check has to come before the payload is read as a string below.
      if (host.type() != trw_string && host.type() != trw_borrowed_string) {
        throw std::runtime_error(std::string("server configuration permittedRootURIs must be a list of strings not ") +
                                 data_t::type_names[host.type()]);
      }
      names.emplace_back(host.raw().payload.string);
    }
    // Assigned only after every element has passed. A non-empty result replaces the automatic
    // names of ensureConfigurationRead; an empty list counts there as none configured.
    permittedRootURIs = std::move(names);
    server.erase(it);
  }
  // option is a reference to the record's own member, so assigning through the const table entry
  // below changes the record. Both pidfile and pidFile lead to the same option, and with both
  // present the first in the table stands.
  struct Named {
    const char* key;
    const char* format;
    SetOnceOption<std::string>& option;
  };
  for (const Named& entry : {Named{"name", "server configuration name must be a string not a %s", componentName},
                             Named{"pidfile", "server configuration pidfile must be a string not a %s", pidFile},
                             Named{"pidFile", "server configuration pidFile must be a string not a %s", pidFile}}) {
    if (auto it = findKey(server, entry.key); it != server.end()) {
      assignOrLog(entry.option, std::string(stringValue(it->second, entry.format)), logger, entry.key);
      server.erase(it);
    }
  }
  if (auto it = findKey(server, "port"); it != server.end()) {
    // The bounds are those of int, which makes the cast lossless and separates two errors:
    // 99999999999 is refused as not a fitting integer, while 70000 or 0 gets through to the port
    // range message.
    const int value = static_cast<int>(
        integerText(stringValue(it->second, "server configuration port must be an integer not a %s"), INT32_MIN,
                    INT32_MAX, "Configuration error: port must be an integer, not "));
    // A port outside the range would reach 16-bit users truncated.
    if (!validPort(value)) throw std::runtime_error(kPortRangeMessage);
    assignOrLog(port, value, logger, "port");
    server.erase(it);
  }
}

void ZavuvivivuConfig::readJvmOptions() {
  auto it = findKey(configuration, "jvmOptions");
  if (it == configuration.end()) return;
  if (it->second.type() != trw_list) {
    // Fails with the kind found.
    it->second.apply_visitor(extract::ListExtractor("Configuration error: jvmOptions must contain a list not a %s"));
  }
  // Options are gathered apart from the member, so an element of the wrong kind throws before
  // jvmOptions has changed.
  std::vector<std::string> options;
  for (const data_t& element : connectivity::get<list_t>(it->second)) {
    std::string option = stringValue(element, "Configuration error: jvmOptions contents must be strings, not %s");
    // "Xmx1g" becomes "-Xmx1g", while "-Dname=value" is kept as written. The empty test comes
    // first, so option[0] is read only when there is a character.
    if (option.empty() || option[0] != '-') option.insert(0, "-");
    options.push_back(std::move(option));
  }
  // The file's options go in front of those already held, both groups keeping their order, so
  // where a JVM lets the last of repeated options count, the earlier source still prevails.
  jvmOptions.insert(jvmOptions.begin(), options.begin(), options.end());
  configuration.erase(it);
}

void ZavuvivivuConfig::readEngineConnections() {
  auto it = findKey(configuration, "engineConnect");
  if (it == configuration.end()) return;
  if (it->second.type() != trw_list) {
    it->second.apply_visitor(extract::ListExtractor("Configuration error: engineConnect must contain a list not a %s"));
  }
  using Port = connectivity::range<connectivity::integral_range_validator<long, kMinPort, kMaxPort>>;
  using Mode = connectivity::enumeration<EngineConnectModes>;
  const std::vector<std::string> keys{"sourceHost", "sourcePort", "mode", "disconnectIfSlow", "channels"};
  for (const data_t& element : connectivity::get<list_t>(it->second)) {
    // A local map is needed because numberSetting erases sourcePort from it, which the const
    // element would not permit.
    map_t entry = element.apply_visitor(
        extract::ConstMapExtractor("Configuration error: engineConnect element must contain a map not a %s"));
    // A misspelt key first, with its file; then the port read whole, named
    // with its value, what is wrong with it and its file.
    try {
      connectivity::get_config_options_details::refuse_unknown_keys("linktool", entry, keys);
    } catch (const std::runtime_error& refusal) {
      throw std::runtime_error(refusal.what() + sources.inFile("engineConnect"));
    }
    // Reading the port here also removes it, so getConfigOptions below finds it absent. That is
    // why it is marked as not required there, and why its slot lands in the discarded binding
    // unread.
    const std::optional<long> port = numberSetting<long>(entry, "engineConnect", "sourcePort", kMinPort, kMaxPort,
                                                         "a port from 1 to 65535", sources);
    auto [host, unread, mode, disconnect, channels] =
        connectivity::getConfigOptions<std::string, Port, Mode, bool, std::vector<std::string>>(
            "linktool", entry, {"sourceHost", "sourcePort", "mode", "disconnectIfSlow", "channels"},
            {true, false, false, false, true}, {"", 0L, "", false, {}});
    // The requirement waived above is enforced here. The statement after it dereferences port, so
    // this relies on missing_element not returning.
    if (!port) connectivity::get_config_options_details::missing_element("linktool", "sourcePort");
    engineConnections.push_back(
        EngineConnectConfig{std::move(host), std::move(mode), *port, disconnect, std::move(channels)});
  }
  configuration.erase(it);
}

// ---- ensureConfigurationRead ----

void ZavuvivivuConfig::ensureConfigurationRead() {
  // Every left-over key is named, not only the first.
  std::string refusals;
  // Each leftover's exception is caught and its text collected, so one failed start lists them
  // all. refusals.empty() is true until the first refusal, so the configuration's text, which is
  // the same for all, appears once.
  for (const auto& entry : configuration) {
    try {
      entry.second.apply_visitor(CheckEmpty(entry.first, configuration, &sources, "", refusals.empty()));
    } catch (const std::runtime_error& refusal) {
      connectivity::get_config_options_details::append_refusal(refusals, refusal.what());
    }
  }
  if (!refusals.empty()) throw std::runtime_error(refusals);
  // A configured list is used exactly as given: no local name or port is added to it.
  if (!permittedRootURIs.empty()) return;

  // The local names, each with every port the management port listens on:
  // its own, and those its bind addresses name (a page asked for through
  // one of them carries that port in its Host).
  std::vector<std::string> names{"localhost", "127.0.0.1"};
  // Declared outside the if so that it outlives the uses of host, whose names and addresses may
  // point into it.
  std::vector<char> buffer;
  if (const hostent* host = Platform::getLocalhostAddrinfo(buffer); host != nullptr) {
    if (host->h_name != nullptr) names.emplace_back(host->h_name);
    // The alias and address arrays of a hostent end with a null pointer, which stops both loops;
    // the array pointer itself is tested first.
    for (char** alias = host->h_aliases; alias != nullptr && *alias != nullptr; ++alias) names.emplace_back(*alias);
    for (char** address = host->h_addr_list; address != nullptr && *address != nullptr; ++address) {
      // INET6_ADDRSTRLEN has room for the text of either address family. An address that inet_ntop
      // cannot convert is skipped.
      char text[INET6_ADDRSTRLEN];
      if (inet_ntop(host->h_addrtype, *address, text, sizeof text) != nullptr) names.emplace_back(text);
    }
  }
  std::vector<int> ports{port.get()};
  for (const sockaddr_in& address : SocketConnectionDispatcher::getBindAddresses()) {
    // sin_port is in network byte order. A 0 means the bind address names no port of its own, and
    // the management port is already in the list.
    const int own = ntohs(address.sin_port);
    if (own != 0 && std::find(ports.begin(), ports.end(), own) == ports.end()) ports.push_back(own);
  }
  for (const int listened : ports) {
    for (const std::string& name : names) permittedRootURIs.push_back(name + ":" + std::to_string(listened));
  }
}

}  // namespace com::veloq::zavuvivivu
