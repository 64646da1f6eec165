// releaseChecked: deletes an object handed out by the library when it is of
// the library's own class, and otherwise only logs a warning, never throwing.
// The release functions of component management share it.
#ifndef VQCLIENT_MANAGEMENT_RELEASECHECKED_H
#define VQCLIENT_MANAGEMENT_RELEASECHECKED_H

#include "logging/LoggingService.h"
#include "transport/MessagingLog.h"

namespace com::veloq::generic_component {

// Deletes object when it is an Ours; else logs notOurs at WARN (unexpected
// when that fails).
template <typename Ours, typename Base>
void releaseChecked(Base* object, const char* notOurs, const char* unexpected) noexcept {
  try {
    auto* ours = dynamic_cast<Ours*>(object);
    if (ours != nullptr) {
      delete ours;
      return;
    }
    transport::messagingLog(logging::LoggingService::WARN, "%s", notOurs);
  } catch (...) {
    try {
      transport::messagingLog(logging::LoggingService::WARN, "%s", unexpected);
    } catch (...) {
    }
  }
}

}  // namespace com::veloq::generic_component

#endif
