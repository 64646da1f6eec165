/*
 * Keeps a count per key: add, remove and count find the entry first and take a zero hash to mean
 * the key is absent, while total scans the slots.
 */
#include "aggregates/Tally.h"

#include "execution/MThread.h"
#include "types/ZavuvivivuDictionary.h"

namespace com::veloq::zavuvivivu::esq::details {

namespace {

// e must be the entry just found for key, since the in-place branch writes straight through it.
void setCount(ZavuvivivuDictionary* counts, ZavuvivivuDictionary::DictionaryEntry* e, ZavuvivivuValue key,
              int64_t n, MThread* thread) {
  if (thread != nullptr && thread->isPersistent()) {
    counts->set(key, ZavuvivivuValue::fromInt(n), thread);
  } else {
    e->value.i = n;
  }
}

}  // namespace

bool Tally::add(ZavuvivivuValue key, MThread* thread) const {
  ZavuvivivuDictionary::DictionaryEntry* e = counts->findEntry(key);
  if (e->hash == 0) {
    counts->add(key, ZavuvivivuValue::fromInt(1), false, nullptr, false);
    return true;
  }
  setCount(counts, e, key, e->value.i + 1, thread);
  return false;
}

bool Tally::remove(ZavuvivivuValue key, MThread* thread) const {
  ZavuvivivuDictionary::DictionaryEntry* e = counts->findEntry(key);
  if (e->hash == 0) return false;
  // A count of 2 drops to 1 and the entry stays; at 1 the entry itself goes, so no zero count is
  // stored.
  if (e->value.i >= 2) {
    setCount(counts, e, key, e->value.i - 1, thread);
    return false;
  }
  counts->remove(key, thread);
  return true;
}

int64_t Tally::count(ZavuvivivuValue key) const {
  ZavuvivivuDictionary::DictionaryEntry* e = counts->findEntry(key);
  return e->hash == 0 ? 0 : e->value.i;
}

int64_t Tally::total() const {
  int64_t n = 0;
  // Empty slots are skipped, but the cost still grows with capacity, not with the keys held.
  for (uint64_t i = 0; i < counts->capacity(); ++i) {
    if (counts->slot(i)->hash != 0) n += counts->slot(i)->value.i;
  }
  return n;
}

}  // namespace com::veloq::zavuvivivu::esq::details
