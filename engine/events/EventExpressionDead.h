// EventExpressionDead: thrown inside the evaluation of a listener's tree
// when the listener instance ended while the evaluation ran (an `all` that
// was spawning a repetition). The activation that started the evaluation
// catches it and ends with no further effect.
//
// Thread safety: a plain exception value.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSIONDEAD_H
#define VQENGINE_EVENTS_EVENTEXPRESSIONDEAD_H

#include <exception>

namespace com::veloq::zavuvivivu {

class EventExpressionDead : public std::exception {
 public:
  const char* what() const noexcept override;
};

}  // namespace com::veloq::zavuvivivu

#endif
