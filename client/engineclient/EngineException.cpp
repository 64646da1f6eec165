// The engine exception and its warnings arrays.
#include "engineclient/EngineException.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "vqcommon/vq_memory.h"

namespace com::veloq {

namespace {

// A null text becomes an empty one, so what() has a string to return even for an exception made
// with a null message.
char* copyText(const char* text) {
  char* copy = strdup(text != nullptr ? text : "");
  if (copy == nullptr) vq_outOfMemory();
  return copy;
}

}  // namespace

EngineException::EngineException(const char* message) : message_(copyText(message)) {}

EngineException::EngineException(const EngineException& other)
    : std::exception(other), warnings_(copyWarnings(other.warnings_)), message_(copyText(other.message_)) {}

// Copies first and then swaps, so the old texts are freed by the temporary's destructor.
EngineException& EngineException::operator=(const EngineException& other) {
  if (this != &other) {
    EngineException copy(other);
    swap(copy);
  }
  return *this;
}

EngineException::~EngineException() {
  engine::deleteWarnings(warnings_);
  free(message_);
}

const char* EngineException::what() const noexcept { return message_; }

char** EngineException::getWarnings() const { return warnings_; }

void EngineException::swap(EngineException& other) noexcept {
  std::swap(warnings_, other.warnings_);
  std::swap(message_, other.message_);
}

// Takes ownership of the array, which must be one that deleteWarnings can free. Handing back the
// present array changes nothing; without that test it would be freed and then kept.
void EngineException::adoptWarnings(char** warnings) {
  if (warnings == warnings_) return;
  engine::deleteWarnings(warnings_);
  warnings_ = warnings;
}

// Copies the array and its texts, so that two exceptions never free the same block. Null stays
// null, distinct from an array without texts.
char** copyWarnings(char** warnings) {
  if (warnings == nullptr) return nullptr;
  size_t n = 0;
  while (warnings[n] != nullptr) ++n;
  // One pointer more than there are texts: two warnings need three, the last being the null
  // terminator.
  auto** copy = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  if (copy == nullptr) vq_outOfMemory();
  for (size_t i = 0; i < n; ++i) copy[i] = copyText(warnings[i]);
  copy[n] = nullptr;
  return copy;
}

namespace engine {

void EngineExceptionWarnings::setWarnings(const vqtl::Vector<std::string>& warnings) {
  adoptWarnings(createWarnings(warnings));
}

char** createWarnings(const vqtl::Vector<std::string>& warnings) {
  unsigned long n = warnings.count();
  auto** array = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
  if (array == nullptr) vq_outOfMemory();
  for (unsigned long i = 0; i < n; ++i) array[i] = copyText(warnings[i].c_str());
  array[n] = nullptr;
  return array;
}

void deleteWarnings(char** warnings) {
  if (warnings == nullptr) return;
  // The terminator is the sole end mark, so each array needs one.
  for (char** warning = warnings; *warning != nullptr; ++warning) free(*warning);
  free(warnings);
}

}  // namespace engine

}  // namespace com::veloq
