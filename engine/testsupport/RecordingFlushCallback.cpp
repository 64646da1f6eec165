/*
 * Registers a lambda that turns each options map it is called with into a list of names and
 * appends it to passes_; passes() copies that vector out under the mutex the lambda takes.
 */
#include "testsupport/RecordingFlushCallback.h"

#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "plugins/ZavuvivivuPluginType.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace connectivity = com::tarnwell::connectivity;

RecordingFlushCallback::RecordingFlushCallback()
    : id_(ZavuvivivuPluginType::addFlushCallback([this](const connectivity::map_t& options) {
        std::vector<std::string> set;
        for (const auto& entry : options) {
          // The type is tested first, so get<bool> sees only booleans. A pass with no true option
          // still appends an empty list, so passes().size() counts it too.
          if (entry.second.type() == trw_boolean && connectivity::get<bool>(entry.second)) {
            set.push_back(connectivity::get<std::string>(entry.first));
          }
        }
        std::lock_guard<std::mutex> hold(mutex_);
        passes_.push_back(set);
      })) {}

RecordingFlushCallback::~RecordingFlushCallback() { ZavuvivivuPluginType::removeFlushCallback(id_); }

std::vector<std::vector<std::string>> RecordingFlushCallback::passes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return passes_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
