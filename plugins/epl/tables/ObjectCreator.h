// ObjectCreator: where a table of a zavuvivivu-persistent store gets the
// id of its "+Tables2" row, and whether it must write that row. A prepare
// fixes the id when it is called (CachedNewObject), so that every table it
// makes answers to the id the caller was told; NewObject takes a fresh id
// each time; recovery hands over the stored id and writes nothing.
//
// Thread safety: immutable after construction.
#ifndef PLUGINS_EPL_TABLES_OBJECTCREATOR_H
#define PLUGINS_EPL_TABLES_OBJECTCREATOR_H

#include <cstdint>

namespace com::veloq::storage_plugin {

class ObjectCreator {
 public:
  virtual ~ObjectCreator() = default;
  virtual uint64_t getID() const = 0;
  // Whether the object must write its persistence row.
  virtual bool createEntry() const = 0;
};

class CachedNewObject : public ObjectCreator {
 public:
  explicit CachedNewObject(uint64_t id) : id_(id) {}
  uint64_t getID() const override { return id_; }
  bool createEntry() const override { return true; }

 private:
  uint64_t id_;
};

// A fresh unique id from the engine on every getID.
class NewObject : public ObjectCreator {
 public:
  uint64_t getID() const override;
  bool createEntry() const override { return true; }
};

// A table rebuilt from its stored row: that row's id, nothing written.
class RecoveredObject : public ObjectCreator {
 public:
  explicit RecoveredObject(uint64_t id) : id_(id) {}
  uint64_t getID() const override { return id_; }
  bool createEntry() const override { return false; }

 private:
  uint64_t id_;
};

}  // namespace com::veloq::storage_plugin

#endif
