#include "types/NamedObject.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "runtime/ZavuvivivuException.h"
#include "threads/TrackedAllocation.h"
#include "types/CompilerException.h"
#include "types/ErrorPlaceholders.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

uint64_t NamedObject::Suppressor::live = 0;

vqtl::HashSet<NamedObject*>& NamedObject::destructing() {
  // Made on first use: the root is constructed during static initialisation.
  static auto* set = new vqtl::HashSet<NamedObject*>();
  return *set;
}

bool NamedObject::isDestructing(NamedObject* object) { return destructing().contains(object); }

void* NamedObject::operator new(std::size_t size) { return trackedAllocate(size); }
void NamedObject::operator delete(void* block) { trackedFree(block); }

void NamedObject::finishConstruction() {
  // Addresses of destroyed objects may be reused from here on.
  auto& set = destructing();
  if (set.size() != 0) {
    static const vqtl::HashSet<NamedObject*> empty;
    set = empty;
  }
}

NamedObject::NamedObject() : builtin_(NameStore::makingBuiltins) {
  id_ = sharedConstructorLocked("");
  finishConstruction();
}

NamedObject::NamedObject(const char* name, NamedParent* parent) : parent_(parent), builtin_(NameStore::makingBuiltins) {
  id_ = sharedConstructorLocked(name);
  finishConstruction();
}

NamedObject::NamedObject(const std::string& name, NamedParent* parent) : NamedObject(name.c_str(), parent) {}

NamedObject::NamedObject(const char* qualifiedName) : builtin_(NameStore::makingBuiltins) {
  NamedObject* existing = NameStore::lookupLocked(qualifiedName, false);
  if (existing != nullptr) {
    throw CompilerException(std::string("An object with name \"") + qualifiedName + "\" already exists",
                            "CompilerException");
  }
  parent_ = createParent(qualifiedName);
  id_ = sharedConstructorLocked(getTerminalName(qualifiedName));
  finishConstruction();
}

uint32_t NamedObject::sharedConstructorLocked(const char* requestedName) {
  if (parent_ != nullptr) {
    localName_ = parent_->add(requestedName, this);
    if (parent_ == static_cast<NamedParent*>(NameStore::root)) {
      fullName_ = localName_;
    } else {
      fullName_ = parent_->getFullName() + "." + localName_;
    }
  } else {
    localName_ = requestedName;
    fullName_ = requestedName;
  }
  NameStore::addNameLocked(fullName_.c_str(), this);
  return NameStore::allocIdLocked(this);
}

NamedObject::~NamedObject() {
  destructing().add(this);
  removeName();
}

void NamedObject::removeName() {
  NameStore::IdTable::Entry byId = NameStore::idTable.find(id_);
  if (byId && byId.value() == this) NameStore::freeIdLocked(id_);
  NameStore::NameTable::Entry byName = NameStore::nameTable.find(fullName_.c_str());
  if (byName && byName.value() == this) NameStore::removeNameLocked(fullName_.c_str());
  if (parent_ != nullptr && !isDestructing(parent_)) {
    parent_->remove(localName_);
    parent_ = nullptr;
  }
}

const char* NamedObject::errname() const { return parent_ == nullptr ? "root" : fullName_.c_str(); }

std::string NamedObject::deAliasForHumans(const std::string& text) {
  std::string result = text;
  result.erase(std::remove(result.begin(), result.end(), '`'), result.end());
  return result;
}

const char* NamedObject::getTerminalName(const char* qualifiedName) {
  const char* dot = std::strrchr(qualifiedName, '.');
  return dot == nullptr ? qualifiedName : dot + 1;
}

NameSpace* NamedObject::createParent(const char* qualifiedName) {
  const char* dot = std::strrchr(qualifiedName, '.');
  if (dot == nullptr) return NameStore::root;
  std::string prefix(qualifiedName, dot - qualifiedName);
  if (prefix.empty()) return NameStore::root;
  NamedObject* existing = NameStore::lookupLocked(prefix.c_str(), false);
  if (existing != nullptr) {
    auto* ns = dynamic_cast<NameSpace*>(existing);
    if (ns == nullptr) {
      throw ZavuvivivuException("\"" + prefix + "\" already exists and isn't a namespace", "CompilerException");
    }
    return ns;
  }
  return new NameSpace(prefix.c_str());
}

bool NamedObject::visible() const {
  if (this == ErrorPlaceholders::errorType || this == ErrorPlaceholders::errorAggregateFamily) return false;
  return parent_ != nullptr && dynamic_cast<NameSpace*>(parent_) != nullptr;
}

bool NamedObject::isSuppressed() { return suppressed_; }

void NamedObject::listContents(NameStoreInfo&) {}

void NamedObject::shutdown() {}

void NamedObject::markDead(bool, vqtl::Vector<NamedObject*>& dead, NamedObject*) {
  if (builtin_) {
    throw ZavuvivivuException(std::string("Attempting to delete a builtin \"") + errname() + "\"",
                              "IllegalArgumentException");
  }
  for (unsigned long i = 0; i < dead.count(); ++i) {
    if (dead[i] == this) return;
  }
  dead.add(this);
}

void NamedObject::printState(std::ostream& out) {
  out << errname() << ":" << std::endl << "  Id: " << id_ << std::endl << std::endl;
}

NamedObject::Suppressor::Suppressor(NamedObject* object) : object_(object) {
  object_->suppressed_ = true;
  ++live;
}

NamedObject::Suppressor::~Suppressor() {
  object_->suppressed_ = false;
  --live;
}

DummyNamedObject::DummyNamedObject(NamedParent* parent) : NamedObject("::dummynamedobject::", parent) {}

void DummyNamedObject::listContents(NameStoreInfo&) {}

}  // namespace com::veloq::zavuvivivu
