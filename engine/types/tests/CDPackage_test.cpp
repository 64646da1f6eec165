/*
 * Builds package images in memory, damages some of them, and checks what CDPackage decodes,
 * refuses, stores and recovers. Images go from the member texts through the writer helpers into
 * load(), whose Ref keeps the package alive and findable by its uid. Uids come from a counter
 * shared by the whole process, so tests compare them with each other or with getHighestUid() and
 * not with fixed numbers. The second group works on a temporary store, where the package table has
 * to be open before packages are loaded and closed before the store goes away.
 */
#include "types/CDPackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/VizPackageWriter.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using Bytes = VizBytes;

// The text is encoded as it stands, without a check of its layout, which lets tests build members
// that lack a type or content.
Bytes member(const std::string& raw) { return vizMember(raw); }

std::string raw(const std::string& name, const std::string& type, const std::string& content) {
  return vizMemberText(name, type, content);
}

Bytes package(const std::vector<Bytes>& members) { return vizPackage(members); }

// If the constructor throws, no Ref comes into being and the language frees the memory, so a
// refused image needs no clean-up in the tests.
CDPackage::Ref load(const Bytes& bytes, const std::string& name = "test.viz") {
  return CDPackage::Ref(new CDPackage(name, bytes.data(), static_cast<unsigned>(bytes.size())));
}

// Takes the length explicitly, since content may hold zero bytes, as the four bytes of c.jar do.
std::string contentOf(const CDPackage::File& f) {
  return std::string(reinterpret_cast<const char*>(f.content()), f.contentLength());
}

TEST(CDPackageTest, DecodesMembersInOrderAndRegistersUnderConsecutiveUids) {
  Bytes bytes = package({member(raw("a.roz", "VUZEZEZOVUVER", "monitor m {}")), member(raw("b.evt", "EVENT", "E(1)")),
                         member(raw("c.jar", "ZIVO", std::string("PK\0\1", 4)))});
  // The same bytes are loaded twice under different names, which shows below that the hash depends
  // on the content and not on the name, and that each load gets its own uid.
  CDPackage::Ref first = load(bytes, "first.viz");
  CDPackage::Ref second = load(bytes);

  const auto& files = first->getFiles();
  ASSERT_EQ(3u, files.size());
  EXPECT_EQ("a.roz", files[0]->name);
  EXPECT_EQ("VUZEZEZOVUVER", files[0]->type);
  EXPECT_EQ("monitor m {}", contentOf(*files[0]));
  EXPECT_EQ("EVENT", files[1]->type);
  EXPECT_EQ("E(1)", contentOf(*files[1]));
  EXPECT_EQ(std::string("PK\0\1", 4), contentOf(*files[2]));
  // One byte past the counted length must be 0, so that text content can be read as a C string.
  for (const auto& f : files) EXPECT_EQ(0, f->content()[f->contentLength()]) << f->name;
  EXPECT_EQ("first.viz", first->getName());
  EXPECT_EQ(32u, first->getHash().size());
  EXPECT_EQ(first->getHash(), second->getHash());

  EXPECT_EQ(first->getUid() + 1, second->getUid());
  EXPECT_EQ(second->getUid(), CDPackage::getHighestUid());
  EXPECT_EQ(first.get(), CDPackage::getCDPackage(first->getUid()).get());

  uint32_t uid = first->getUid();
  // This drops the last reference, as the lookup above gave only a temporary one. The package must
  // then vanish from the lookup while its neighbour stays.
  first.reset();
  EXPECT_FALSE(CDPackage::getCDPackage(uid));
  EXPECT_EQ(second.get(), CDPackage::getCDPackage(uid + 1).get());
}

TEST(CDPackageTest, MemberEndingAfterItsTypeHasEmptyTerminatedContent) {
  // The bytes stop right after the type: 5 for the name, a 0 and 5 for the type make 11, with no
  // terminator and no content. It must read the same as the second member, which has a terminator
  // and empty content.
  std::string nameAndType = std::string("e.evt", 5) + std::string(1, '\0') + "EVENT";
  CDPackage::Ref pkg = load(package({member(nameAndType), member(raw("f.evt", "EVENT", ""))}));
  for (const auto& f : pkg->getFiles()) {
    EXPECT_EQ("EVENT", f->type);
    EXPECT_EQ(0u, f->contentLength());
    // The content lies inside the stored bytes and is 0-terminated.
    ASSERT_LT(f->content(), f->contents.data() + f->contents.size());
    EXPECT_EQ(0, *f->content());
  }
}

// Each refusal must also leave the uid counter and the lookup as they were, so a failed load costs
// nothing.
TEST(CDPackageTest, DamagedFilesFailWithTheirMessageAndLeaveNoPackage) {
  Bytes good = member(raw("a.roz", "VUZEZEZOVUVER", "monitor m {}"));
  Bytes cut(good.begin(), good.end() - 4);
  Bytes header = package({});
  Bytes badMagic = package({good});
  badMagic[0] = 'X';
  Bytes badVersion = package({good});
  badVersion[8] = 0x32;
  Bytes notComplemented = package({good});
  // Starts at 10 to leave the header intact. Members are stored with their bits inverted, so
  // inverting them again yields plain data that the decoder has to refuse.
  for (size_t i = 10; i < notComplemented.size(); ++i) notComplemented[i] = static_cast<unsigned char>(~notComplemented[i]);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  // An unknown type is quoted with at most 16 characters: of the 26 letters only A to P appear in
  // the message, while JAVA appears whole.
  const Case cases[] = {
      {"short", Bytes{'V', 'e', 'l', 'o', 'q'}, "Not a VIZ file"},
      {"bad magic", badMagic, "Not a VIZ file"},
      {"wrong version", badVersion, "Wrong version"},
      {"header only (10 bytes)", header, "VIZ is corrupt (-1)"},
      {"not complemented", notComplemented, "VIZ is corrupt (-1)"},
      {"second member cut short", package({good, cut}), "VIZ is corrupt (-1)"},
      {"trailing garbage", package({good, Bytes{1, 2, 3}}), "VIZ is corrupt (-1)"},
      {"no 0 after name", package({member("justaname")}), "VIZ is corrupt (-3)"},
      {"long type", package({member(raw("x", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "y"))}),
       "VIZ contains an unknown file type \"ABCDEFGHIJKLMNOP\""},
      {"short type", package({good, member(raw("x", "JAVA", ""))}), "VIZ contains an unknown file type \"JAVA\""},
  };
  for (const Case& c : cases) {
    uint32_t before = CDPackage::getHighestUid();
    try {
      load(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ZavuvivivuException& e) {
      EXPECT_EQ(c.message, e.what()) << c.what;
      EXPECT_STREQ("OtherInternalException", e.getType()) << c.what;
    }
    EXPECT_EQ(before, CDPackage::getHighestUid()) << c.what;
    // before + 1 is the uid the refused package would have been given.
    EXPECT_FALSE(CDPackage::getCDPackage(before + 1)) << c.what;
  }
}

TEST(CDPackageTest, InflatedSizeIsCapped) {
  // One member against an explicit limit: exactly the limit is accepted, a
  // byte more is refused.
  Bytes m = member(std::string(5000, 'z'));
  Bytes out;
  // The return value is the number of encoded bytes used, here the whole member, while the
  // inflated 5000 bytes land in out.
  EXPECT_EQ(m.size(), CDPackage::vizDecodeBlock(m.data(), static_cast<unsigned>(m.size()), out, 5000));
  EXPECT_EQ(5000u, out.size());
  try {
    // Called directly, the decoder's failure is caught as std::runtime_error. Through load() the
    // same text arrives below as a ZavuvivivuException with a type.
    CDPackage::vizDecodeBlock(m.data(), static_cast<unsigned>(m.size()), out, 4999);
    ADD_FAILURE() << "accepted beyond the limit";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("VIZ is too large", e.what());
  }

  // The cap holds over all members of a package together: two members each
  // below it but together above.
  const size_t half = CDPackage::kMaxInflatedSize / 2 + 1024;
  // Two contents of half the cap plus 1024 add up to the cap plus 2048, so the second member
  // crosses it although each fits alone.
  Bytes big = member(raw("big", "EVENT", std::string(half, 'e')));
  uint32_t before = CDPackage::getHighestUid();
  try {
    load(package({big, big}));
    ADD_FAILURE() << "accepted beyond the package cap";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("VIZ is too large", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  EXPECT_EQ(before, CDPackage::getHighestUid());
}

// A store with the package table open, closed again at the end of the test
// so that later packages do not write into a store that is gone.
class CDPackageStoreTest : public ::testing::Test {
 protected:
  // Members are constructed before this body and destroyed after the destructor's body, so the
  // store exists at both calls.
  CDPackageStoreTest() { CDPackage::recoverAll(); }
  ~CDPackageStoreTest() override { CDPackage::closeContentsTable(); }

  // Stores a package row as an earlier run would have left it.
  void storeRow(uint32_t uid, const char* name, const Bytes& bytes) {
    // The column order matters: filename is value 0 and contents value 1 below. Rows read back
    // carry the uid in front, which moves the two to 1 and 2.
    persistence::Schema schema("+VIZContents", persistence::CD_PACKAGE_UID_HEADER);
    schema.addUserColumn("+filename", persistence::STRING);
    schema.addUserColumn("+contents", persistence::BLOB);
    auto table = store->openTable<persistence::CDPackageUIDHeader>(schema, {}, false);
    persistence::TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
    values.checkSize(2);
    values.setValue(0, persistence::STRING, persistence::cellOfText(name));
    // The blob points into the caller's bytes; the cast is needed only because its data pointer is
    // not const.
    persistence::Blob blob{const_cast<unsigned char*>(bytes.data()), bytes.size()};
    values.setBlob(1, &blob);
    persistence::CDPackageUIDHeader key(uid);
    table->updateRow(key, std::move(values));
    store.snapshotAndCommit();
  }

  testsupport::TemporaryPersistence store;
};

// Only the package with a VUZEZEZOVUVER member gets a row. The one with events alone still takes a
// uid.
TEST_F(CDPackageStoreTest, StoresPackagesWithCodeUntilReleased) {
  Bytes code = package({member(raw("e.evt", "EVENT", "E()")), member(raw("a.roz", "VUZEZEZOVUVER", "monitor m {}"))});
  CDPackage::Ref stored = load(code, "code.viz");
  CDPackage::Ref eventsOnly = load(package({member(raw("e.evt", "EVENT", "E()"))}));
  EXPECT_EQ(stored->getUid() + 1, eventsOnly->getUid());
  store.snapshotAndCommit();
  auto rows = store.rows("+VIZContents");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(int64_t(stored->getUid()), rows[0][0].i);
  EXPECT_STREQ("code.viz", rows[0][1].s);
  ASSERT_NE(nullptr, rows[0][2].blob);
  // The row holds the package image exactly as loaded, not the decoded members, so recovery can
  // decode it again.
  EXPECT_EQ(code, Bytes(rows[0][2].blob->data, rows[0][2].blob->data + rows[0][2].blob->length));

  // Releasing the last reference also removes the row, which is checked after the next commit.
  stored.reset();
  store.snapshotAndCommit();
  EXPECT_TRUE(store.rows("+VIZContents").empty());
}

TEST_F(CDPackageStoreTest, RecoveryRebuildsStoredPackagesAndUidsContinueAfterThem) {
  // A row as an earlier run left it, under a uid above any given so far.
  const uint32_t uid = CDPackage::getHighestUid() + 7;
  Bytes code = package({member(raw("a.roz", "VUZEZEZOVUVER", "monitor m {}"))});
  storeRow(uid, "old.viz", code);
  CDPackage::recoverAll();
  // The test held no reference during recovery, so the package has to stay findable without one.
  CDPackage::Ref recovered = CDPackage::getCDPackage(uid);
  ASSERT_TRUE(recovered);
  EXPECT_EQ("old.viz", recovered->getName());
  ASSERT_EQ(1u, recovered->getFiles().size());
  EXPECT_EQ("monitor m {}", contentOf(*recovered->getFiles()[0]));

  CDPackage::Ref next = load(code);
  EXPECT_EQ(uid + 1, next->getUid());
}

TEST_F(CDPackageStoreTest, DamagedStoredPackageFailsRecovery) {
  const uint32_t uid = CDPackage::getHighestUid() + 3;
  storeRow(uid, "bad.viz", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'});
  try {
    CDPackage::recoverAll();
    ADD_FAILURE() << "damaged package recovered";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Not a VIZ file", e.what());
  }
  // The failed row must not leave a package registered under its uid.
  EXPECT_FALSE(CDPackage::getCDPackage(uid));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
