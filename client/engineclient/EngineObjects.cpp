/*
 * Implements the event and source text objects, whose constructors copy the given strings into
 * malloc blocks that the destructors free.
 */
#include "engineclient/EngineObjects.h"

#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::corba {

namespace {

// Treats null as an empty text, so the result can be read and freed without a null test.
char* copyOf(const char* text) {
  const char* source = text != nullptr ? text : "";
  const size_t length = std::strlen(source);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) vq_outOfMemory();
  // The extra byte copies the terminator: "abc" takes four bytes.
  std::memcpy(copy, source, length + 1);
  return copy;
}

}  // namespace

EventImplementation::EventImplementation(const char* text, const char* channel, double time)
    : m_text(copyOf(text)), m_channel(copyOf(channel)), m_time(time) {}

EventImplementation::~EventImplementation() {
  std::free(m_text);
  std::free(m_channel);
}

VuzezezOvuverImplementation::VuzezezOvuverImplementation(const char* text) : m_text(copyOf(text)) {}

VuzezezOvuverImplementation::~VuzezezOvuverImplementation() { std::free(m_text); }

}  // namespace com::veloq::zavuvivivu::corba
