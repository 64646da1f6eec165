// The parsed objects of a POX document: properties (named text), maps (named
// children, ordered by name) and lists (children in document order).
//
// Containers own their children and delete them with themselves. Lookups that
// fail throw POXReaderException with a text naming what was expected; a null
// name is taken as the empty string.
//
// Thread safety: parsed objects are read-only after parsing and may be read by
// several threads; building them is for one thread.
#ifndef VQCLIENT_HTTP_POXNAMEDOBJECT_H
#define VQCLIENT_HTTP_POXNAMEDOBJECT_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace com::veloq {

class POXProperty;
class POXMap;
class POXList;

class POXNamedObject {
 public:
  explicit POXNamedObject(const char* name) : name_(name != nullptr ? name : "") {}
  virtual ~POXNamedObject() = default;

  POXNamedObject(const POXNamedObject&) = delete;
  POXNamedObject& operator=(const POXNamedObject&) = delete;

  const std::string& getName() const { return name_; }

 private:
  std::string name_;
};

class POXProperty : public POXNamedObject {
 public:
  POXProperty(const char* name, const char* value) : POXNamedObject(name), value_(value != nullptr ? value : "") {}

  const std::string& getValue() const { return value_; }
  // Appends a further text segment (the reader joins split text).
  void appendValue(const char* text, size_t length) { value_.append(text, length); }

 private:
  std::string value_;
};

class POXMap : public POXNamedObject {
 public:
  explicit POXMap(const char* name) : POXNamedObject(name) {}

  // The child of that name. Missing: null when optional, else
  // "map does not contain key "name"".
  const POXNamedObject* getChild(const char* name, bool optional = false) const;
  // The child as a property, list or map; a child of another kind fails with
  // "expecting "name" element to be a property" (list, map).
  const POXProperty* getProperty(const char* name, bool optional = false) const;
  const POXList* getList(const char* name, bool optional = false) const;
  const POXMap* getMap(const char* name, bool optional = false) const;
  bool hasItem(const char* name) const;
  // The values of the property children by name; maps and lists are skipped.
  std::unique_ptr<std::map<std::string, std::string>> getPropertyMap() const;

  // Takes ownership of child. A name already present fails with
  // "Map has non-unique key "name"" and deletes child.
  void insertChild(POXNamedObject* child);

  const std::map<std::string, std::unique_ptr<POXNamedObject>>& children() const { return children_; }

 private:
  std::map<std::string, std::unique_ptr<POXNamedObject>> children_;
};

class POXList : public POXNamedObject {
 public:
  explicit POXList(const char* name) : POXNamedObject(name) {}

  size_t size() const { return children_.size(); }
  // index must be below size().
  const POXNamedObject* at(size_t index) const { return children_[index].get(); }
  // The child at index as a property or map: "Index out of range" outside
  // 0 .. size() - 1, "Expecting a prop element" / "Expecting a map element"
  // for another kind.
  const POXProperty* getProperty(int index) const;
  const POXMap* getMap(int index) const;

  // Takes ownership of child.
  void appendChild(POXNamedObject* child);

 private:
  std::vector<std::unique_ptr<POXNamedObject>> children_;
};

}  // namespace com::veloq

#endif
