// Walking the fields of a normalised event from C++: the event's own
// iterator, which an empty event does not hand out.
//
// Thread safety: as the event's.
#ifndef VQIAF_NORMALISEDEVENTFIELDS_H
#define VQIAF_NORMALISEDEVENTFIELDS_H

#include "vqiaf/VQ_NormalisedEvent.h"

namespace vud {

// Calls visit(key, value) for each field of event in its iteration order;
// value may be null. visit must not change the event.
template <typename Visit>
void forEachField(VQ_NormalisedEvent* event, Visit visit) {
  VQ_NormalisedEventIterator* it = event->functions->first(event);
  if (it == nullptr) return;
  for (; it->functions->valid(it); it->functions->next(it)) visit(it->functions->key(it), it->functions->value(it));
  VQ_NormalisedEventIterator_dtor(it);
}

}  // namespace vud

#endif
