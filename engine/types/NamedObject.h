// The name tree: everything that ROZ code or a management request can name.
//
// A NamedObject has a 32-bit id that is never reused, a local name unique
// among its siblings (backquotes are appended to a requested name that is
// taken) and a full name (the parent's full name, ".", the local name; the
// local name alone directly under the root). Every constructor registers the
// object in NameStore's name and id tables; removeName (run by the destructor)
// takes it out again.
//
//  - NamedParent owns its children by local name and deletes them with itself.
//  - NameSpace is the node of an ROZ package; it deletes itself when its last
//    child leaves, so empty packages vanish up the tree.
//  - NameRoot is the root (id 1, empty names, no parent).
//  - NameSpaceView is the compiler's non-owning view of the names one source
//    file may use; it never deletes its entries.
//  - DummyNamedObject keeps a package name space alive while a compilation
//    uses it.
//
// markDead(force, dead, root) lists an object and everything that must die
// with it, or refuses by throwing; builtin objects (made before
// NameStore::finishBuiltins) always refuse.
//
// Thread safety: named objects have no locks of their own. Constructors,
// destructors, add, remove, removeName and markDead run while the caller
// holds the name store's change locks (NameStore::Locker); readers of the tree
// hold the read side of NameStore::namestoreLock.
#ifndef VQENGINE_TYPES_NAMEDOBJECT_H
#define VQENGINE_TYPES_NAMEDOBJECT_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "vqtl/HashMap.h"
#include "vqtl/HashSet.h"
#include "vqtl/List.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class NameStoreInfo;
class NamedParent;
class NameSpace;

class NamedObject {
 public:
  // The root's form: no parent, empty names.
  NamedObject();
  // A child named `name` (taken whole, no splitting at ".") under `parent`;
  // the parent's add makes the name unique.
  NamedObject(const char* name, NamedParent* parent);
  NamedObject(const std::string& name, NamedParent* parent);
  // A qualified name: refuses a visible duplicate ("An object with name ...
  // already exists", CompilerException), finds or creates the parent name
  // spaces and takes the text after the last "." as the local name.
  explicit NamedObject(const char* qualifiedName);

  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

  virtual ~NamedObject();
  // Adds the object to a management listing; the base adds nothing.
  virtual void listContents(NameStoreInfo& info);
  // Appends this object (once) to dead; throws for a builtin object.
  virtual void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root);
  // Diagnostic dump: "<full name or root>:", "  Id: <id>", an empty line.
  virtual void printState(std::ostream& out);
  // True when the object hangs under a NameSpace (the root counts) and is not
  // one of the compiler's error placeholders.
  virtual bool visible() const;
  // Called once for every registered object when the engine shuts down.
  virtual void shutdown();
  virtual bool isSuppressed();

  // Leaves both registry tables (each only where it maps to this object) and
  // the parent's child table.
  void removeName();

  // The full name, or "root" for an object without parent.
  const char* errname() const;

  // The text after the last "."; the whole text when there is none.
  static const char* getTerminalName(const char* qualifiedName);
  // The text without its backquote characters: names declared with
  // backquoted identifiers keep the backquotes in the store, and what
  // people read shows the names without them.
  static std::string deAliasForHumans(const std::string& text);
  // The name space that a qualified name goes under, created when missing.
  static NameSpace* createParent(const char* qualifiedName);

  uint32_t getId() const { return id_; }
  const std::string& getFullName() const { return fullName_; }
  const std::string& getLocalName() const { return localName_; }
  NamedParent* getParent() const { return parent_; }
  bool isBuiltin() const { return builtin_; }

  // The cycle guard of persistability checks.
  bool getVisitMark() const { return visitMark_; }
  void setVisitMark(bool mark) { visitMark_ = mark; }

  // Whether a destructor has begun on object (objects whose destructor began
  // since the last construction of any named object).
  static bool isDestructing(NamedObject* object);

  // Hides one object from getChild/getChildren while it lives, so that a
  // re-checked source finds its new backquoted definitions.
  class Suppressor {
   public:
    explicit Suppressor(NamedObject* object);
    ~Suppressor();
    Suppressor(const Suppressor&) = delete;
    Suppressor& operator=(const Suppressor&) = delete;

    // Number of live suppressors.
    static uint64_t live;

   private:
    NamedObject* object_;
  };

  // Named objects come from the platform's tracking allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

 protected:
  // The common tail of the named constructors: unique local name, full name,
  // registration of name and id. Returns the id.
  uint32_t sharedConstructorLocked(const char* requestedName);

  // Objects whose destructor has begun; emptied by the next constructor.
  static vqtl::HashSet<NamedObject*>& destructing();

 private:
  friend class NamedParent;
  void finishConstruction();

  bool visitMark_ = false;
  bool suppressed_ = false;
  std::string fullName_;
  std::string localName_;
  NamedParent* parent_ = nullptr;
  uint32_t id_ = 0;
  bool builtin_ = false;
};

class NamedParent : public NamedObject {
 public:
  NamedParent();
  NamedParent(const char* name, NamedParent* parent);
  NamedParent(const std::string& name, NamedParent* parent);
  explicit NamedParent(const char* qualifiedName);
  // Deletes every child not already being destroyed.
  ~NamedParent() override;

  void listContents(NameStoreInfo& info) override;
  // Marks itself, then every child not yet in dead.
  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* root) override;
  void printState(std::ostream& out) override;
  // False at once while no suppressor lives; otherwise whether this object is
  // suppressed or all of its (at least one) children are.
  bool isSuppressed() override;
  // Drops the entry of localName, if any.
  virtual void remove(const std::string& localName);

  // Enters child under name, with backquotes appended while the name is
  // taken; returns the name used. The child's parent is not changed.
  std::string add(const char* name, NamedObject* child);
  // The child of that name, or null; a suppressed child gives way to the
  // name with one more backquote.
  NamedObject* getChild(const std::string& name);
  // The children that are not suppressed, in table order.
  std::vector<NamedObject*> getChildren();
  // Whether this parent is above object (object itself excluded).
  bool isParentOf(NamedObject* object) const;

 protected:
  using ChildTable = vqtl::HashMap<NamedObject*, std::string>;
  ChildTable& children() { return children_; }

 private:
  ChildTable children_;
};

class NameSpace : public NamedParent {
 public:
  NameSpace();
  NameSpace(const char* name, NamedParent* parent);
  NameSpace(const std::string& name, NamedParent* parent);
  explicit NameSpace(const char* qualifiedName);

  // Drops the entry; a name space left without children deletes itself
  // (unless its destructor has already begun).
  void remove(const std::string& localName) override;

  // The child name space `name`, made here when there is none (or the name is
  // taken by something else). A DummyNamedObject is put into it and appended
  // to dummies; the owner of dummies deletes them when done.
  NameSpace* findOrMakeChildNS(const std::string& name, vqtl::List<NamedObject*>& dummies);
};

class NameRoot : public NameSpace {
 public:
  NameRoot();
};

class NameSpaceView : public NameSpace {
 public:
  NameSpaceView();
  // Forgets its entries without touching the objects they name.
  ~NameSpaceView() override;

  // Makes object visible under name in this view (a reference, not owned).
  std::string addReference(const char* name, NamedObject* object) { return add(name, object); }
};

class DummyNamedObject : public NamedObject {
 public:
  explicit DummyNamedObject(NamedParent* parent);
  void listContents(NameStoreInfo& info) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
