/*
 * Implements the inner nodes of the tree of named objects, each holding its children in a table
 * keyed by local name. Adding resolves name clashes by appending backquotes, and lookup follows
 * the same suffixes, so the two must stay in step. Suppressed children remain in the table but are
 * hidden from lookup and from getChildren.
 */
#include <ostream>

#include "runtime/EngineLogger.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {

NamedParent::NamedParent() : NamedObject() {}
NamedParent::NamedParent(const char* name, NamedParent* parent) : NamedObject(name, parent) {}
NamedParent::NamedParent(const std::string& name, NamedParent* parent) : NamedObject(name, parent) {}
NamedParent::NamedParent(const char* qualifiedName) : NamedObject(qualifiedName) {}

NamedParent::~NamedParent() {
  destructing().add(this);
  // Each round fetches the first entry afresh, so no iterator outlives a deletion.
  while (children_.size() != 0) {
    auto first = children_.begin();
    NamedObject* child = first->value;
    if (isDestructing(child)) {
      // The key is copied because removing the entry would destroy the string it refers to.
      std::string name = first->key;
      children_.remove(name);
    } else {
      // The child's removeName leaves this table alone (we are destructing),
      // so its entry is dropped on the next round.
      delete child;
    }
  }
}

// Returns the name really stored, which is the one remove needs. If x is taken, a second x is
// stored with one backquote and a third with two.
std::string NamedParent::add(const char* name, NamedObject* child) {
  std::string unique(name);
  while (children_.find(unique)) unique.push_back('`');
  children_.add(child, unique);
  return unique;
}

void NamedParent::remove(const std::string& localName) {
  engineLog(logging::LoggingService::TRACE, "NamedParent::remove(%s) on NamedParent %p", localName.c_str(),
            static_cast<void*>(this));
  children_.remove(localName);
}

// Skips suppressed entries by trying the next suffix: if x is suppressed and x with one backquote
// is not, the latter is returned. The first absent name ends the search with null.
NamedObject* NamedParent::getChild(const std::string& name) {
  std::string current(name);
  for (;;) {
    auto entry = children_.find(current);
    if (!entry) return nullptr;
    if (!entry.value()->isSuppressed()) return entry.value();
    current.push_back('`');
  }
}

std::vector<NamedObject*> NamedParent::getChildren() {
  std::vector<NamedObject*> result;
  for (auto& slot : children_) {
    if (!slot.value->isSuppressed()) result.push_back(slot.value);
  }
  return result;
}

// The walk starts at the object's parent, so an object is not its own parent, while a grandparent
// does count.
bool NamedParent::isParentOf(NamedObject* object) const {
  for (NamedParent* p = object->getParent(); p != nullptr; p = p->getParent()) {
    if (p == this) return true;
  }
  return false;
}

void NamedParent::listContents(NameStoreInfo& info) {
  for (auto& slot : children_) slot.value->listContents(info);
}

void NamedParent::printState(std::ostream& out) {
  NamedObject::printState(out);
  for (auto& slot : children_) slot.value->printState(out);
}

bool NamedParent::isSuppressed() {
  if (Suppressor::live == 0) return false;
  if (NamedObject::isSuppressed()) return true;
  // Without this test an empty parent would pass the loop below and count as suppressed.
  if (children_.size() == 0) return false;
  for (auto& slot : children_) {
    if (!slot.value->isSuppressed()) return false;
  }
  return true;
}

void NamedParent::markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) {
  NamedObject::markDead(force, dead, root);
  // Walk a copy: an override's markDead may look the tree up meanwhile.
  std::vector<NamedObject*> kids;
  for (auto& slot : children_) kids.push_back(slot.value);
  for (NamedObject* child : kids) {
    bool listed = false;
    // Searched anew for each child, because marking an earlier sibling may have listed this one
    // already.
    for (unsigned long i = 0; i < dead.count() && !listed; ++i) listed = dead[i] == child;
    if (!listed) child->markDead(force, dead, root);
  }
}

}  // namespace com::veloq::zavuvivivu
