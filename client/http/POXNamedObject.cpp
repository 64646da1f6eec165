// The parsed objects of POX documents and their typed lookups.
#include "http/POXNamedObject.h"

#include "http/POXReaderException.h"

namespace com::veloq {

namespace {

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

template <typename T>
const T* asKind(const POXNamedObject* child, const char* name, const char* kind) {
  // Null comes only from an optional lookup that found nothing and is passed on; a child that
  // exists but has another kind throws even when the lookup was optional.
  if (child == nullptr) return nullptr;
  const auto* typed = dynamic_cast<const T*>(child);
  if (typed == nullptr) throw POXReaderException("expecting " + quoted(name) + " element to be a " + kind);
  return typed;
}

template <typename T>
const T* atIndex(const std::vector<std::unique_ptr<POXNamedObject>>& children, int index, const char* wrongKind) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index < 0 || static_cast<size_t>(index) >= children.size()) throw POXReaderException("Index out of range");
  const auto* typed = dynamic_cast<const T*>(children[index].get());
  if (typed == nullptr) throw POXReaderException(wrongKind);
  return typed;
}

}  // namespace

const POXNamedObject* POXMap::getChild(const char* name, bool optional) const {
  // Building a std::string from a null pointer is undefined, so null must be replaced before the
  // lookup and the failure text.
  if (name == nullptr) name = "";
  auto found = children_.find(name);
  if (found != children_.end()) return found->second.get();
  if (optional) return nullptr;
  throw POXReaderException("map does not contain key " + quoted(name));
}

const POXProperty* POXMap::getProperty(const char* name, bool optional) const {
  // getChild replaces a null name only in its own copy, so the name for the failure text is
  // guarded again here.
  return asKind<POXProperty>(getChild(name, optional), name != nullptr ? name : "", "property");
}

const POXList* POXMap::getList(const char* name, bool optional) const {
  return asKind<POXList>(getChild(name, optional), name != nullptr ? name : "", "list");
}

const POXMap* POXMap::getMap(const char* name, bool optional) const {
  return asKind<POXMap>(getChild(name, optional), name != nullptr ? name : "", "map");
}

bool POXMap::hasItem(const char* name) const { return children_.count(name != nullptr ? name : "") != 0; }

std::unique_ptr<std::map<std::string, std::string>> POXMap::getPropertyMap() const {
  auto properties = std::make_unique<std::map<std::string, std::string>>();
  for (const auto& [name, child] : children_) {
    if (const auto* property = dynamic_cast<const POXProperty*>(child.get())) properties->emplace(name, property->getValue());
  }
  return properties;
}

void POXMap::insertChild(POXNamedObject* child) {
  // Ownership is taken before anything can throw, so a refused duplicate is deleted on the way
  // out.
  std::unique_ptr<POXNamedObject> owned(child);
  const std::string& name = owned->getName();
  if (children_.count(name) != 0) throw POXReaderException("Map has non-unique key " + quoted(name.c_str()));
  // The reference to the name stays good during the move, because only the pointer moves and not
  // the object holding the name.
  children_.emplace(name, std::move(owned));
}

const POXProperty* POXList::getProperty(int index) const {
  return atIndex<POXProperty>(children_, index, "Expecting a prop element");
}

const POXMap* POXList::getMap(int index) const { return atIndex<POXMap>(children_, index, "Expecting a map element"); }

// Unlike a map, a list accepts children with equal names and keeps them in the order of the calls.
void POXList::appendChild(POXNamedObject* child) { children_.emplace_back(child); }

}  // namespace com::veloq
