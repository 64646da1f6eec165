// Process tuning parameters, read from the environment when the library loads.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "vqcommon/vq_numtext.h"

namespace {

// Replaces value and clears automatic when the variable holds a finite
// number and nothing else; "auto", other text and values a float cannot hold
// leave both alone.
void readMultiplier(const char* variable, float& value, bool& automatic) {
  const char* text = getenv(variable);
  if (text == nullptr || strcmp(text, "auto") == 0) return;
  char* end = nullptr;
  double number = vq_strtod(text, &end);
  if (end == text || *end != '\0') return;
  // Narrowing a double beyond the float range is undefined, so the range is
  // checked first (NaN and the infinities fail the test too).
  if (!(std::fabs(number) <= FLT_MAX)) return;
  value = static_cast<float>(number);
  automatic = false;
}

}  // namespace

Platform::TuningParameters::TuningParameters()
    : defaultQueueOptSpinMultiplier(3.0f),
      queueOptSpinMultiplier(3.0f),
      queueOptSpinMultiplierAuto(true),
      defaultRescheduleMultiplier(30.0f),
      rescheduleMultiplier(30.0f),
      rescheduleMultiplierAuto(true) {
  readMultiplier("VQ_QUEUEOPT_SPIN_MULTIPLIER", queueOptSpinMultiplier, queueOptSpinMultiplierAuto);
  readMultiplier("VQ_RESCHEDULE_MULTIPLIER", rescheduleMultiplier, rescheduleMultiplierAuto);
}

Platform::TuningParameters Platform::tuningParameters;
