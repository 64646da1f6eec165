#include "message/MessageErrorStore.h"

#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_memory.h"

namespace com::veloq::message {

namespace {

char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  char* copy = strdup(text);
  if (copy == nullptr) vq_outOfMemory();
  return copy;
}

}  // namespace

MessageErrorStore::ErrorEntry::ErrorEntry(ErrorLevel level, const char* text, bool noCopy)
    : level(level), text(noCopy ? const_cast<char*>(text) : copyText(text)) {}

MessageErrorStore::ErrorEntry::ErrorEntry(const ErrorEntry& other) : level(other.level), text(copyText(other.text)) {}

MessageErrorStore::ErrorEntry& MessageErrorStore::ErrorEntry::operator=(const ErrorEntry& other) {
  if (this == &other) return *this;
  char* copy = copyText(other.text);
  free(text);
  text = copy;
  level = other.level;
  return *this;
}

MessageErrorStore::ErrorEntry::~ErrorEntry() { free(text); }

MessageErrorStore::~MessageErrorStore() {
  for (auto it = errors.begin(); it != errors.end(); ++it) delete (*it).value;
}

void MessageErrorStore::addError(unsigned long sequence, ErrorLevel level, const char* text, bool adopt) {
  auto entry = errors.find(sequence);
  vqtl::Vector<ErrorEntry>* list;
  if (entry) {
    list = entry.value();
  } else {
    list = new vqtl::Vector<ErrorEntry>();
    errors.add(list, sequence);
  }
  unsigned long i = list->add(ErrorEntry());
  (*list)[i].level = level;
  (*list)[i].text = copyText(text);
  if (adopt) free(const_cast<char*>(text));
}

unsigned MessageErrorStore::numErrors(unsigned long sequence) {
  auto entry = errors.find(sequence);
  return entry ? static_cast<unsigned>(entry.value()->count()) : 0;
}

const char* MessageErrorStore::getError(unsigned long sequence, unsigned index, ErrorLevel& level) {
  auto entry = errors.find(sequence);
  if (!entry || index >= entry.value()->count()) return nullptr;
  const ErrorEntry& e = (*entry.value())[index];
  level = e.level;
  return e.text;
}

void MessageErrorStore::clearErrors(unsigned long sequence) {
  auto entry = errors.find(sequence);
  if (!entry) return;
  delete entry.value();
  errors.remove(sequence);
}

}  // namespace com::veloq::message
