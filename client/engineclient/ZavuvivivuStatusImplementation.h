// ZavuvivivuStatusImplementation: an engine's status as the client holds it:
// a snapshot of named values (counts, queue sizes, the slowest context and
// receiver, and the "user-" values that ROZ and plug-ins set), looked up by
// name, iterated in name order and printed as the status text.
//
// Every status holds the known properties (knownProperties()); a set that
// lacks one cannot be made.
//
// Thread safety: read-only after construction; an iterator serves one thread.
#ifndef VQCLIENT_ENGINECLIENT_ZAVUVIVIVUSTATUSIMPLEMENTATION_H
#define VQCLIENT_ENGINECLIENT_ZAVUVIVIVUSTATUSIMPLEMENTATION_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace com::veloq::engine {

class ZavuvivivuStatusImplementation {
 public:
  using Values = std::map<std::string, std::string>;

  // Copies values; throws EngineException "Property <name> not found"
  // (logged at ERROR first) for the first known property it lacks.
  explicit ZavuvivivuStatusImplementation(const Values& values);
  // A copy without the check, for copyStatus.
  struct Unchecked {};
  ZavuvivivuStatusImplementation(const Values& values, Unchecked) : m_values(values) {}

  // The value of name (valid while the status lives), or null.
  const char* getStatusValue(const char* name) const;
  // The value of name read as an unsigned number; trailing text is allowed;
  // 0 when absent or not a number.
  uint64_t getStatusIntValue(const char* name) const;
  // The next entry in name order. A null iterator starts; after the last
  // entry the iterator is freed and nulled and the result is false.
  bool getNext(const char*& name, const char*& value, void*& iterator) const;
  // A new iterator at the same position; null for null.
  void* copyIterator(void*& iterator) const;
  // Frees a started iterator and nulls it.
  void disposeIterator(void*& iterator) const;

  const Values& values() const { return m_values; }

  // The 25 names, in order, that every status holds.
  static const char* const* knownProperties();

 private:
  Values m_values;
};

// The status text: 22 lines of a 32-character label and a raw value; a value
// that the status lacks prints empty.
std::ostream& operator<<(std::ostream& out, const ZavuvivivuStatusImplementation& status);

}  // namespace com::veloq::engine

#endif
