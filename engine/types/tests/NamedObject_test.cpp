/*
 * These tests pin down how named objects join and leave the global name store. Creating an object
 * by a qualified name makes the missing name spaces in front of it, while creating it with a
 * parent places it directly below that parent. Both paths register ids and full names in static
 * state shared by the tests, so each test deletes what it made, usually by deleting the topmost
 * object. Changes are made under a NameStore::Locker; code holding it calls lookupLocked, and code
 * outside it goes through lookup.
 */
#include "types/NamedObject.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compiler/Compiler.h"
#include "runtime/ZavuvivivuException.h"
#include "types/CompilerException.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

class NamedObjectTest : public ::testing::Test {
 protected:
  // The flag is static and outlives a test. Left true, it would turn the objects of the next test
  // into builtins, which markDead refuses to delete.
  void SetUp() override { NameStore::makingBuiltins = false; }

  static NamedObject* find(const std::string& name) { return NameStore::lookup(name, false); }

  // Deletes under the change locks, as a deletion does.
  static void destroy(NamedObject* object) {
    NameStore::Locker locked;
    delete object;
  }

};

TEST_F(NamedObjectTest, RootHasIdOneAndNoName) {
  NameRoot* root = NameStore::root;
  EXPECT_EQ(1u, root->getId());
  EXPECT_EQ("", root->getFullName());
  EXPECT_EQ(nullptr, root->getParent());
  EXPECT_FALSE(root->visible());
  EXPECT_STREQ("root", root->errname());
  EXPECT_TRUE(root->isBuiltin());
}

TEST_F(NamedObjectTest, QualifiedNameCreatesParentsWithRisingIds) {
  NamedParent* t;
  {
    // The lock covers only the creation and is released before find, which uses the lookup meant
    // for callers that don't hold it.
    NameStore::Locker locked;
    t = new NamedParent("qa.qb.T");
  }
  NamedObject* a = find("qa");
  NamedObject* b = find("qa.qb");
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(nullptr, dynamic_cast<NameSpace*>(a));
  EXPECT_LT(a->getId(), b->getId());
  // Parents are numbered before their children and without gaps: if qa gets id n, qb gets n + 1
  // and T gets n + 2.
  EXPECT_EQ(b->getId() + 1, t->getId());
  EXPECT_EQ(a->getId() + 1, b->getId());
  EXPECT_EQ("qa.qb.T", t->getFullName());
  EXPECT_EQ("T", t->getLocalName());
  EXPECT_EQ(b, t->getParent());
  EXPECT_EQ(t, NameStore::lookup(t->getId()));
  EXPECT_TRUE(t->visible());
  // The last child leaving takes the emptied name spaces with it.
  destroy(t);
  EXPECT_EQ(nullptr, find("qa.qb.T"));
  EXPECT_EQ(nullptr, find("qa.qb"));
  EXPECT_EQ(nullptr, find("qa"));
}

TEST_F(NamedObjectTest, DuplicatesAndNonNamespacePrefixesAreRefused) {
  NameStore::Locker locked;
  auto* t = new NamedParent("da.db.T");
  // Taken after the first creation, so that both refused ones can be shown to leave the counter
  // alone: a name is checked before an id is used up.
  uint32_t next = NameStore::nextId;
  try {
    NamedParent again("da.db.T");
    FAIL() << "duplicate accepted";
  } catch (const CompilerException& e) {
    EXPECT_STREQ("An object with name \"da.db.T\" already exists", e.what());
    EXPECT_STREQ("CompilerException", e.getType());
  }
  try {
    // Here da.db.T exists, but as a plain NamedParent. Only a NameSpace may be extended by a
    // qualified name, so the prefix is refused and U is never made.
    NamedParent nested("da.db.T.U");
    FAIL() << "a non-namespace prefix accepted";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("\"da.db.T\" already exists and isn't a namespace", e.what());
    EXPECT_STREQ("CompilerException", e.getType());
  }
  EXPECT_EQ(next, NameStore::nextId);
  EXPECT_EQ(t, NameStore::lookupLocked("da.db.T", false));
  delete t;
}

TEST_F(NamedObjectTest, TakenLocalNamesGetBackquotes) {
  NameStore::Locker locked;
  auto* ns = new NameSpace("bq");
  auto* first = new NamedParent("X", ns);
  // Unlike the qualified form, which throws on a duplicate, creation below a given parent keeps
  // adding a backquote until the local name is free, so the third X needs two.
  auto* second = new NamedParent("X", ns);
  auto* third = new NamedParent("X", ns);
  EXPECT_EQ("X", first->getLocalName());
  EXPECT_EQ("X`", second->getLocalName());
  EXPECT_EQ("X``", third->getLocalName());
  EXPECT_EQ("bq.X``", third->getFullName());
  EXPECT_EQ(third, NameStore::lookupLocked("bq.X``", false));
  // Deleting a name space deletes its children as well, so first, second and third must not be
  // used or deleted after this.
  delete ns;
  EXPECT_EQ(nullptr, NameStore::lookupLocked("bq.X", false));
  EXPECT_EQ(nullptr, NameStore::lookupLocked("bq", false));
}

TEST_F(NamedObjectTest, SuppressedChildrenGiveWayToBackquotedOnes) {
  NameStore::Locker locked;
  auto* ns = new NameSpace("sup");
  auto* old = new NamedParent("X", ns);
  EXPECT_FALSE(ns->isSuppressed());
  {
    NamedObject::Suppressor hide(old);
    EXPECT_EQ(1u, NamedObject::Suppressor::live);
    EXPECT_EQ(nullptr, ns->getChild("X"));
    // The only child is hidden, so the name space itself counts as suppressed. One visible child,
    // such as the one made next, ends that.
    EXPECT_TRUE(ns->isSuppressed());
    EXPECT_TRUE(ns->getChildren().empty());
    auto* fresh = new NamedParent("X", ns);
    EXPECT_EQ(fresh, ns->getChild("X"));
    EXPECT_FALSE(ns->isSuppressed());
    // Suppressed objects stay registered and visible to lookups.
    EXPECT_EQ(old, NameStore::lookupLocked("sup.X", false));
  }
  EXPECT_EQ(0u, NamedObject::Suppressor::live);
  // Once the suppressor is gone the older object answers to X again, and the newer one stays as a
  // second child.
  EXPECT_EQ(old, ns->getChild("X"));
  EXPECT_EQ(2u, ns->getChildren().size());
  delete ns;
}

TEST_F(NamedObjectTest, RemovingTheLastDummyRemovesEmptyAncestors) {
  {
    // The name spaces made through the scratch log are only dummies. When the block ends the log
    // is destroyed and takes both with it, which the lookups below confirm.
    Compiler::NameStoreLog log(true);
    NameSpace* p = NameStore::root->findOrMakeChildNS("dp", log.scratch());
    NameSpace* q = p->findOrMakeChildNS("dq", log.scratch());
    EXPECT_EQ("dp.dq", q->getFullName());
    EXPECT_EQ(2u, log.scratch().count());
    EXPECT_TRUE(Compiler::NameStoreLog::live());
  }
  EXPECT_FALSE(Compiler::NameStoreLog::live());
  EXPECT_EQ(nullptr, find("dp.dq"));
  EXPECT_EQ(nullptr, find("dp"));
}

TEST_F(NamedObjectTest, MarkDeadListsOnceAndRefusesBuiltins) {
  NameStore::Locker locked;
  auto* ns = new NameSpace("md");
  auto* a = new NamedParent("A", ns);
  new NamedParent("B", a);
  vqtl::Vector<NamedObject*> dead;
  ns->markDead(false, dead, ns);
  // The second call adds nothing, because objects already marked are skipped. The list stays at
  // three: md first, then A and B.
  ns->markDead(false, dead, ns);
  EXPECT_EQ(3u, dead.count());
  EXPECT_EQ(ns, dead[0]);

  // Set around this one creation only, since each object made while it is true becomes a builtin.
  NameStore::makingBuiltins = true;
  auto* builtin = new NamedParent("Core", ns);
  NameStore::makingBuiltins = false;
  EXPECT_TRUE(builtin->isBuiltin());
  vqtl::Vector<NamedObject*> refused;
  try {
    // The call starts at md, which is no builtin itself. The walk reaches the child Core and the
    // exception names that child.
    ns->markDead(true, refused, ns);
    FAIL() << "builtin marked dead";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Attempting to delete a builtin \"md.Core\"", e.what());
    EXPECT_STREQ("IllegalArgumentException", e.getType());
  }
  delete ns;
}

TEST_F(NamedObjectTest, RemovingANameLeavesAnotherObjectsEntryAlone) {
  NameStore::Locker locked;
  // A name space q under p and a child of the root named "rp.rq" whole share
  // one full name; the first registration wins.
  auto* q = new NameSpace("rp.rq");
  auto* twin = new NamedParent("rp.rq", NameStore::root);
  EXPECT_EQ("rp.rq", twin->getFullName());
  EXPECT_EQ(q, NameStore::lookupLocked("rp.rq", false));
  // The shared name leads to q, so removing twin must compare the object and not just erase the
  // entry by name.
  delete twin;
  EXPECT_EQ(q, NameStore::lookupLocked("rp.rq", false));
  EXPECT_EQ(q, NameStore::lookupLocked(q->getId()));
  delete q;
  EXPECT_EQ(nullptr, NameStore::lookupLocked("rp", false));
}

TEST_F(NamedObjectTest, VisibilityAndPrintState) {
  NameStore::Locker locked;
  auto* outer = new NamedParent("vis.Outer");
  auto* inner = new NamedParent("Inner", outer);
  EXPECT_TRUE(outer->visible());
  EXPECT_FALSE(inner->visible());
  // Outer is not a name space, so its child is not visible and is found only when the second
  // argument is true.
  EXPECT_EQ(nullptr, NameStore::lookupLocked("vis.Outer.Inner", false));
  EXPECT_EQ(inner, NameStore::lookupLocked("vis.Outer.Inner", true));
  EXPECT_TRUE(outer->isParentOf(inner));
  EXPECT_FALSE(inner->isParentOf(inner));
  // The type set here is hidden from view. The pointer is static and must be cleared before outer
  // is deleted, or it would dangle.
  Compiler::errorType = outer;
  EXPECT_FALSE(outer->visible());
  Compiler::errorType = nullptr;
  std::ostringstream out;
  // Prints the object and then its children, each as a full name, an indented id line and a blank
  // line.
  outer->printState(out);
  EXPECT_EQ("vis.Outer:\n  Id: " + std::to_string(outer->getId()) + "\n\nvis.Outer.Inner:\n  Id: " +
                std::to_string(inner->getId()) + "\n\n",
            out.str());
  EXPECT_STREQ("Outer", NamedObject::getTerminalName("vis.Outer"));
  EXPECT_STREQ("Outer", NamedObject::getTerminalName("Outer"));
  delete outer;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
