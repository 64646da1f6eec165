/*
 * Links each thread's live scopes into a stack through outer_, with innermost as its top.
 */
#include "logging/PluginLineOrigin.h"

#include <utility>

namespace com::veloq::logging {

namespace {

thread_local const PluginLineOrigin* innermost = nullptr;

}  // namespace

PluginLineOrigin::PluginLineOrigin(std::string origin) : origin_(std::move(origin)), outer_(innermost) {
  innermost = this;
}

// Scopes must end in reverse order, or innermost would name a dead one.
PluginLineOrigin::~PluginLineOrigin() { innermost = outer_; }

const std::string* PluginLineOrigin::current() {
  if (innermost == nullptr || innermost->origin_.empty()) return nullptr;
  return &innermost->origin_;
}

}  // namespace com::veloq::logging
