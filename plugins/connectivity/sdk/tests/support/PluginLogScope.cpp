/*
 * Swaps the process logger for a recording tree on construction and puts the earlier one back on
 * destruction. Levels are translated to the host's scale on the way in, for thresholds and queries
 * alike.
 */
#include "PluginLogScope.h"

#include "connectivity/PluginHostClasses.h"
#include "logging/ProcessLogger.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
// Plug-in levels count from the host's CRIT.
logging::LoggingService::LogLevel hostLevel(trw_log_level_t level) {
  // Level 0 becomes CRIT itself and level 3 becomes CRIT + 3.
  return static_cast<logging::LoggingService::LogLevel>(level + logging::LoggingService::CRIT);
}
}  // namespace

// The earlier logger is saved before the swap, so nested scopes must end in reverse order.
PluginLogScope::PluginLogScope(trw_log_level_t level) : previous_(transport::logger) {
  log_.tree.setThreshold(hostLevel(level));
  transport::logger = &log_.tree;
}

PluginLogScope::~PluginLogScope() {
  // Done before log_ is destroyed, which follows this body, so the process logger does not point
  // at a dead tree.
  transport::logger = previous_;
  // A connectivity host made in the scope made its logger under this tree.
  com::tarnwell::connectivity10_11_1::ConnectivityManager::logger.reset();
}

void PluginLogScope::setLevel(const std::string& category, trw_log_level_t level) {
  log_.tree.findLogger(category.c_str())->setThreshold(hostLevel(level));
}

void PluginLogScope::turnOff(const std::string& category) {
  log_.tree.findLogger(category.c_str())->setThreshold(logging::LoggingService::OFF);
}

std::vector<std::string> PluginLogScope::at(trw_log_level_t level) { return log_.linesAt(hostLevel(level)); }

std::vector<std::string> PluginLogScope::all() {
  std::vector<std::string> texts;
  for (const RecordingTree::Line& line : log_.lines()) texts.push_back(line.text);
  return texts;
}

}  // namespace com::veloq::zavuvivivu::testsupport
