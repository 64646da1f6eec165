/*
 * Maps ids to the names of profiled actions in one process-wide table, whose mutex also guards the
 * id counter and the finalised flag.
 */
#include "interpreter/Profiler.h"

#include <map>
#include <mutex>

namespace com::veloq::zavuvivivu {

namespace {

struct Table {
  std::mutex mutex;
  std::map<unsigned, std::string> entries;
  unsigned nextId = 1;
  bool finalised = false;
};

Table& table() {
  // Never deleted, so removals that run during static destruction still find a live mutex and map.
  static Table* t = new Table();
  return *t;
}

}  // namespace

std::atomic<bool> Profiler::enabled{false};

unsigned Profiler::addEntry(const char* name, const char* kind) {
  std::string text = name == nullptr ? std::string() : std::string(name);
  // Name "f" with kind "k" is stored as "f;k"; a null name leaves ";k".
  if (kind != nullptr) text.append(";").append(kind);
  return addEntry(text);
}

unsigned Profiler::addEntry(const std::string& name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Ids only count up, so a removed entry's id is not handed out again.
  unsigned id = t.nextId++;
  t.entries.emplace(id, name);
  return id;
}

void Profiler::removeEntry(unsigned id) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.finalised) t.entries.erase(id);
}

bool Profiler::hasEntry(unsigned id) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.entries.count(id) != 0;
}

void Profiler::finalise() {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.finalised = true;
}

}  // namespace com::veloq::zavuvivivu
