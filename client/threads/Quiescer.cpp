/*
 * Counts running operations under the quiescer's own mutex, which its condition also waits on. An
 * AutoOperation raises the count or throws. The last one to leave during closing wakes quiesce(),
 * which marks the quiescer closed and wakes the other callers.
 */
#include "threads/Quiescer.h"

#include "threads/AutoMutex.h"

namespace com::veloq {

Quiescer::Quiescer(const char* label) : Mutex(label), m_condition(*this) {}

Quiescer::~Quiescer() = default;

Quiescer::AutoOperation::Exception::Exception() : EngineException("Connection closed, cannot continue") {}

Quiescer::AutoOperation::AutoOperation(Quiescer& quiescer) : m_quiescer(quiescer) {
  {
    AutoMutex held(&m_quiescer);
    if (!m_quiescer.m_closing && !m_quiescer.m_closed && !m_quiescer.m_refusing) {
      ++m_quiescer.m_inProgress;
      return;
    }
  }
  // Thrown once the inner block has released the mutex. The destructor does not run after a
  // throwing constructor, so a refused operation never lowers the count.
  throw Exception();
}

Quiescer::AutoOperation::~AutoOperation() {
  AutoMutex held(&m_quiescer);
  if (--m_quiescer.m_inProgress == 0 && m_quiescer.m_closing) m_quiescer.m_condition.broadcast();
}

void Quiescer::quiesce() {
  AutoMutex held(this);
  if (!m_closing && !m_closed) {
    m_closing = true;
    while (m_inProgress > 0) m_condition.wait();
    m_closing = false;
    m_closed = true;
    // Callers that arrived while this one waited return with it.
    m_condition.broadcast();
  }
  while (!m_closed) m_condition.wait();
}

void Quiescer::refuse() {
  AutoMutex held(this);
  m_refusing = true;
}

bool Quiescer::closed() {
  AutoMutex held(this);
  return m_closed;
}

}  // namespace com::veloq
