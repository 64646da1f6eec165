#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "types/CDPackage.h"
#include "types/CodeSource.h"
#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "runtime/UidHeader.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TestTreeWalker.h"
#include "types/VizPackageWriter.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using persistence::TypedValuesImpl;
using testsupport::TestTreeWalker;
using Ref = CodeSource::Ref;

std::string blobText(const persistence::CellValue& cell) {
  return cell.blob == nullptr ? std::string("<null>")
                              : std::string(reinterpret_cast<const char*>(cell.blob->data), cell.blob->length);
}

// The INFO lines of recompiled ROZ sources, in order.
std::vector<std::string> recoveredLines(testsupport::LogLineRecorder& log) {
  std::vector<std::string> recovered;
  for (const std::string& line : log.linesAt(LoggingService::INFO)) {
    if (line.rfind("Recovered VuzezezOvuver from file ", 0) == 0) recovered.push_back(line);
  }
  return recovered;
}

std::vector<std::string> sortedNames(CodeSource::Manifest manifest) {
  std::vector<std::string> names;
  if (manifest.size() != 0) {
    vqtl::HashSetIterator<std::string> it(manifest);
    do {
      if (it.item() != nullptr) names.push_back(*it.item());
    } while (!it.next());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What the checker saw of one source that recovery recompiled.
struct Compiled {
  uint32_t uid;
  std::string filename;
  std::string hash;
  bool unrestricted;
  std::vector<std::string> manifest;
  bool member;
  uint32_t packageUid;
  uint64_t memberIndex;
};

// A store of its own, the engine's recovery state, and the two tables
// closed again at the end so that later sources write into no store that
// is gone.
class CodeSourcePersistenceTest : public ::testing::Test {
 protected:
  CodeSourcePersistenceTest() {
    NameStore::makingBuiltins = false;
    ZavuvivivuImplementation::_recoveryState = &recoverer;
  }
  ~CodeSourcePersistenceTest() override {
    endRun();
    ZavuvivivuImplementation::_recoveryState = nullptr;
  }

  // The store's tables open, as the engine's start-up leaves them.
  void openStore() {
    EXPECT_EQ(0u, CodeSource::recoverAll().count());
  }

  // The end of a run: what is queued reaches the store, and the tables
  // close, so that what the test drops afterwards deletes no rows (as when
  // the process ends).
  void endRun() {
    store.snapshotAndCommit();
    CodeSource::closeTables();
    CDPackage::closeContentsTable();
  }

  // A restart: rebuilds and recompiles what the store holds, recording what
  // the checker sees of each source whose tree holds a declaration. With
  // recreate, the checker declares a type for every name of the source's
  // manifest, as the real one does for the declarations it may produce.
  std::vector<Compiled> restart(bool recreate = false) {
    store.snapshotAndCommit();
    TestTreeWalker::ScopedInstall walkers;
    std::vector<Compiled> compiled;
    TestTreeWalker::Script script;
    script.checkCode = [&compiled, recreate](void*, CodeSource* source, Compiler::NameStoreLog* log) {
      compiled.push_back({source->getUid(), source->getFilename(), source->getHash(), source->isUnrestricted(),
                          sortedNames(source->getManifest()), source->isPackageMember(),
                          source->isPackageMember() ? source->getPackage()->getUid() : 0, source->getMemberIndex()});
      if (!recreate) return;
      for (const std::string& name : compiled.back().manifest) {
        auto* type = new testsupport::FakeType(name.c_str(), NameStore::root);
        type->setSource(source);
        log->types().addToEnd(type);
      }
    };
    TestTreeWalker::ScriptedRules rules(script);
    EXPECT_EQ(0u, CodeSource::recoverAll().count());
    return compiled;
  }

  // The message of the PersistenceException recovery over in fails with.
  static std::string failedRestart(testsupport::TemporaryPersistence& in) {
    in.snapshotAndCommit();
    try {
      CodeSource::recoverAll();
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ("PersistenceException", e.getType());
      return e.what();
    }
    ADD_FAILURE() << "recovery succeeded";
    return "";
  }

  // A contents row as an earlier run left it.
  void storeSource(uint32_t uid, const char* filename, const char* type, const std::string& blob) {
    if (!CodeSource::contentsTable) CodeSource::initPersistenceSchema();
    TypedValuesImpl<8, 1> cells(CodeSource::contentsTable->getSchema().userTypes());
    cells.checkSize(3);
    cells.setValue(0, persistence::STRING, persistence::cellOfText(filename));
    cells.setValue(1, persistence::STRING, persistence::cellOfText(type));
    persistence::Blob bytes{reinterpret_cast<unsigned char*>(const_cast<char*>(blob.data())), blob.size()};
    cells.setBlob(2, &bytes);
    persistence::CodeSourceUIDHeader key(uid);
    CodeSource::contentsTable->updateRow(key, std::move(cells));
  }

  // A manifest row as an earlier run left it.
  void storeName(const std::string& name, uint32_t uid) {
    if (!CodeSource::manifestTable) CodeSource::initPersistenceSchema();
    TypedValuesImpl<8, 1> cells(CodeSource::manifestTable->getSchema().userTypes());
    cells.checkSize(1);
    cells.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(uid)));
    persistence::CodeSourceManifestHeader key(name);
    CodeSource::manifestTable->updateRow(key, std::move(cells));
  }

  // A type produced by source.
  static testsupport::FakeType* product(const char* name, CodeSource* source) {
    testsupport::FakeType* type;
    {
      NameStore::Locker changes;
      type = new testsupport::FakeType(name, NameStore::root);
    }
    type->setSource(source);
    return type;
  }
  static void drop(testsupport::FakeType* type) {
    NameStore::Locker changes;
    delete type;
  }

  std::vector<TypedValuesImpl<8, 3>> contentsRows() { return store.rows("+CodeSourceContents"); }
  std::vector<TypedValuesImpl<8, 3>> manifestRows() { return store.rows("+CodeSourceManifest"); }

  testsupport::TemporaryPersistence store;
  MThreadRecoverer recoverer;
};

TEST_F(CodeSourcePersistenceTest, NoRowsBeforeTheStoreOpens) {
  Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "early.mon", "monitor m {}"));
  testsupport::FakeType* type = product("persistTest.Early", source.get());
  EXPECT_TRUE(source->getManifest().contains("persistTest.Early"));
  drop(type);
  store.snapshotAndCommit();
  EXPECT_TRUE(contentsRows().empty());
  EXPECT_TRUE(manifestRows().empty());
}

TEST_F(CodeSourcePersistenceTest, RowsLiveFromTheFirstProductToTheLastRelease) {
  struct Case {
    CodeSource::Type kind;
    std::string bytes;
    const char* typeText;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {CodeSource::VUZEZEZOVUVER, "monitor m {}", "VUZEZEZOVUVER", std::string("monitor m {}\0", 13)},
      {CodeSource::ZIVO, std::string("PK\0\x03", 4), "ZIVO", std::string("PK\0\x03", 4)},
  };
  openStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeText);
    Ref source(new CodeSource(c.kind, "app.file", c.bytes));
    const uint32_t uid = source->getUid();
    store.snapshotAndCommit();
    EXPECT_TRUE(contentsRows().empty()) << "a source without products has no row";

    testsupport::FakeType* first = product("persistTest.First", source.get());
    testsupport::FakeType* second = product("persistTest.Second", source.get());
    source.reset();
    store.snapshotAndCommit();
    auto rows = contentsRows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(int64_t(uid), rows[0][0].i);
    EXPECT_STREQ("app.file", rows[0][1].s);
    EXPECT_STREQ(c.typeText, rows[0][2].s);
    EXPECT_EQ(c.stored, blobText(rows[0][3]));
    auto names = manifestRows();
    ASSERT_EQ(2u, names.size());
    EXPECT_STREQ("persistTest.First", names[0][0].s);
    EXPECT_EQ(int64_t(uid), names[0][1].i);
    EXPECT_STREQ("persistTest.Second", names[1][0].s);

    drop(first);
    store.snapshotAndCommit();
    EXPECT_EQ(1u, contentsRows().size());
    ASSERT_EQ(1u, manifestRows().size());
    EXPECT_STREQ("persistTest.Second", manifestRows()[0][0].s);

    drop(second);  // the last reference: the source goes, and its row
    store.snapshotAndCommit();
    EXPECT_TRUE(contentsRows().empty());
    EXPECT_TRUE(manifestRows().empty());
  }
}

TEST_F(CodeSourcePersistenceTest, RenumberedSourcesTakeTheirRowsAlong) {
  openStore();
  Ref early(new CodeSource(CodeSource::VUZEZEZOVUVER, "early.mon", "monitor e {}"));
  Ref late(new CodeSource(CodeSource::VUZEZEZOVUVER, "late.mon", "monitor l {}"));
  testsupport::FakeType* e = product("persistTest.E", early.get());
  testsupport::FakeType* l = product("persistTest.L", late.get());
  const uint32_t oldLate = late->getUid();
  CodeSource::setOrdering({late, early});
  ASSERT_NE(oldLate, late->getUid());
  store.snapshotAndCommit();
  auto rows = contentsRows();
  ASSERT_EQ(2u, rows.size());
  std::vector<int64_t> uids = {rows[0][0].i, rows[1][0].i};
  std::sort(uids.begin(), uids.end());
  EXPECT_EQ((std::vector<int64_t>{late->getUid(), early->getUid()}), uids);
  for (const auto& row : manifestRows()) {
    const Ref& owner = std::string(row[0].s) == "persistTest.L" ? late : early;
    EXPECT_EQ(int64_t(owner->getUid()), row[1].i) << row[0].s;
  }
  drop(e);
  drop(l);
}

TEST_F(CodeSourcePersistenceTest, StoredSourcesRecompileInUidOrderWithTheirOwnNames) {
  // A restricted source declares only what its manifest names: each
  // monitor here is named by its source's manifest.
  storeSource(3, "b.mon", "VUZEZEZOVUVER", std::string("monitor B {}\0", 13));
  storeSource(1, "a.mon", "VUZEZEZOVUVER", std::string("monitor A1 {}\0", 14));
  storeName("a.A1", 1);
  storeName("b.B", 3);
  storeName("a.A2", 1);
  storeName("gone.G", 9);
  testsupport::LogLineRecorder log(LoggingService::INFO);
  std::vector<Compiled> compiled = restart();

  ASSERT_EQ(2u, compiled.size());
  EXPECT_EQ(1u, compiled[0].uid);
  EXPECT_EQ("a.mon", compiled[0].filename);
  EXPECT_EQ((std::vector<std::string>{"a.A1", "a.A2"}), compiled[0].manifest);
  EXPECT_FALSE(compiled[0].unrestricted);
  EXPECT_EQ(3u, compiled[1].uid);
  EXPECT_EQ((std::vector<std::string>{"b.B"}), compiled[1].manifest);

  std::vector<std::string> recovered = recoveredLines(log);
  ASSERT_EQ(2u, recovered.size());
  EXPECT_EQ(0u, recovered[0].rfind("Recovered VuzezezOvuver from file a.mon (" + compiled[0].hash +
                                       "), size 14 bytes, compile time ",
                                   0))
      << recovered[0];
  EXPECT_EQ(0u, recovered[1].rfind("Recovered VuzezezOvuver from file b.mon (", 0)) << recovered[1];
}

TEST_F(CodeSourcePersistenceTest, RecreatedTypesKeepTheirSourceAndASourceWithoutTypesGoes) {
  storeSource(2, "keep.mon", "VUZEZEZOVUVER", "monitor K {}");
  storeName("keep.K", 2);
  // Its types were deleted before the store was last written.
  storeSource(8, "emptied.mon", "VUZEZEZOVUVER", "monitor Q {}");
  std::vector<Compiled> compiled = restart(true);
  ASSERT_EQ(1u, compiled.size());

  auto* type = dynamic_cast<testsupport::FakeType*>(NameStore::lookup("keep.K", true));
  ASSERT_NE(nullptr, type);
  ASSERT_NE(nullptr, type->getSource());
  EXPECT_EQ(2u, type->getSource()->getUid());
  EXPECT_FALSE(type->getSource()->isUnrestricted());
  EXPECT_FALSE(CodeSource::getSourceFromFilename("emptied.mon"));
  store.snapshotAndCommit();
  auto rows = contentsRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(2, rows[0][0].i);
  EXPECT_EQ(1u, manifestRows().size());

  drop(type);
  store.snapshotAndCommit();
  EXPECT_TRUE(contentsRows().empty());
  EXPECT_TRUE(manifestRows().empty());
}

TEST_F(CodeSourcePersistenceTest, TextStoredWithoutItsNulGetsOneAndTheSameDigest) {
  const std::string text = "monitor c {}";
  const std::string digest = Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "x", text))->getHash();
  storeSource(5, "plain.mon", "VUZEZEZOVUVER", text);
  storeSource(6, "terminated.mon", "VUZEZEZOVUVER", text + std::string(1, '\0'));
  storeSource(7, "", "VUZEZEZOVUVER", "");
  testsupport::LogLineRecorder log(LoggingService::INFO);
  restart();
  std::vector<std::string> recovered = recoveredLines(log);
  ASSERT_EQ(3u, recovered.size());
  EXPECT_EQ(0u, recovered[0].rfind("Recovered VuzezezOvuver from file plain.mon (" + digest + "), size 13 bytes", 0))
      << recovered[0];
  EXPECT_EQ(0u, recovered[1].rfind("Recovered VuzezezOvuver from file terminated.mon (" + digest + "), size 13 bytes",
                                   0))
      << recovered[1];
  // MD5 of no bytes; the name of a source without one shows as "<unknown>".
  EXPECT_EQ(0u, recovered[2].rfind(
                    "Recovered VuzezezOvuver from file <unknown> (d41d8cd98f00b204e9800998ecf8427e), size 1 bytes", 0))
      << recovered[2];
}

TEST_F(CodeSourcePersistenceTest, PackageMemberIsStoredAsAReferenceAndRebuiltFromItsPackage) {
  openStore();
  const VizBytes file =
      vizPackage({vizMember(vizMemberText("e.evt", "EVENT", "E()")),
                               vizMember(vizMemberText("j.jar", "ZIVO", "PK")),
                               vizMember(vizMemberText("m.mon", "VUZEZEZOVUVER", "monitor M {}"))});
  CDPackage::Ref package(new CDPackage("p.viz", file.data(), static_cast<unsigned>(file.size())));
  const uint32_t packageUid = package->getUid();
  Ref member = CodeSource::createSource(package, 2);
  package.reset();
  const std::string hash = member->getHash();
  testsupport::FakeType* type = product("persistTest.M", member.get());
  member.reset();
  store.snapshotAndCommit();
  auto rows = contentsRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("<VIZ member>", rows[0][1].s);
  EXPECT_STREQ("VIZ_MEMBER", rows[0][2].s);
  EXPECT_EQ("VIZ:" + std::to_string(packageUid) + "[2]", blobText(rows[0][3]));  // no NUL
  ASSERT_EQ(1u, store.rows("+VIZContents").size());

  endRun();
  drop(type);
  ASSERT_FALSE(CDPackage::getCDPackage(packageUid));

  testsupport::LogLineRecorder log(LoggingService::INFO);
  std::vector<Compiled> compiled = restart();
  ASSERT_EQ(1u, compiled.size());
  EXPECT_TRUE(compiled[0].member);
  EXPECT_EQ(packageUid, compiled[0].packageUid);
  EXPECT_EQ(2u, compiled[0].memberIndex);
  EXPECT_EQ("p.viz/m.mon", compiled[0].filename);
  EXPECT_EQ(hash, compiled[0].hash);
  EXPECT_EQ((std::vector<std::string>{"persistTest.M"}), compiled[0].manifest);
  const std::string expected = "Recovered VIZ-packaged VuzezezOvuver from file p.viz/m.mon (" + hash + "), size 13 bytes";
  bool logged = false;
  for (const std::string& line : log.lines()) logged = logged || line.rfind(expected, 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(CodeSourcePersistenceTest, RecoveryStopsAtASourceItCannotRebuildOrRecompile) {
  struct Case {
    const char* name;
    const char* type;
    std::string blob;
    std::string start;  // how the message begins
  };
  const std::string packaged = "VIZ:" + std::to_string(CDPackage::getHighestUid() + 5);
  const std::vector<Case> cases = {
      {"syntax error", "VUZEZEZOVUVER", "monitor {", "Could not recompile CodeSource uid 4 during recovery because \""},
      {"Java application", "ZIVO", "PK",
       "Could not recompile CodeSource uid 4 during recovery because \"Java application support is not enabled"},
      {"reference without numbers", "VIZ_MEMBER", "VIZ:x[1]", "Corrupt VIZ reference (for row in +CodeSourceContents"},
      {"reference to no package", "VIZ_MEMBER", packaged + "[0]", "Corrupt VIZ reference (for row in "},
      {"member beyond the package", "VIZ_MEMBER", "VIZ:@[1]", "Corrupt VIZ reference (for row in "},
      {"unknown type text", "JAVA", "PK",
       "CodeSource type is not VUZEZEZOVUVER or ZIVO (for row in +CodeSourceContents : +filename = j.jar, +type = "
       "JAVA, +contents = [binary blob])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TemporaryPersistence own;
    std::string blob = c.blob;
    if (blob == "VIZ:@[1]") {
      // A package of one member, stored by an earlier run.
      openStore();
      const auto file = vizPackage(
          {vizMember(vizMemberText("m.mon", "VUZEZEZOVUVER", "monitor m {}"))});
      CDPackage::Ref package(new CDPackage("one.viz", file.data(), static_cast<unsigned>(file.size())));
      blob = "VIZ:" + std::to_string(package->getUid()) + "[1]";
      own.snapshotAndCommit();
      CDPackage::closeContentsTable();
    }
    // The good source's monitor stays declared after each case's failed
    // recovery: every case declares one of its own.
    const std::string good = "G" + std::to_string(&c - cases.data());
    storeSource(2, "good.mon", "VUZEZEZOVUVER", "monitor " + good + " { action onload() {} }");
    storeName(("good." + good).c_str(), 2);
    storeSource(4, "j.jar", c.type, blob);
    const std::string message = failedRestart(own);
    // What the failed recovery made and dropped again deletes no stored row.
    own.snapshotAndCommit();
    EXPECT_EQ(2u, own.rows("+CodeSourceContents").size());
    EXPECT_EQ(1u, own.rows("+CodeSourceManifest").size());
    EXPECT_EQ(0u, message.rfind(c.start, 0)) << message;
    if (c.start.rfind("Could not", 0) == 0) {
      EXPECT_NE(std::string::npos, message.find("\". (for schema +CodeSourceContents : ")) << message;
    }
    CodeSource::closeTables();
    CDPackage::closeContentsTable();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
