#include "types/CodeSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "types/CDPackage.h"
#include "interpreter/CoverageReport.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/VizPackageWriter.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using Ref = CodeSource::Ref;

Ref text(const std::string& filename, std::string_view body = "monitor m {}") {
  return Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, filename, body));
}

std::vector<uint32_t> uidsOf(const std::vector<Ref>& sources) {
  std::vector<uint32_t> uids;
  for (const Ref& s : sources) uids.push_back(s->getUid());
  return uids;
}

class CodeSourceTest : public ::testing::Test {
 protected:
  // Every test leaves the registry as it found it.
  void SetUp() override { before = CodeSource::countAll(); }
  void TearDown() override { EXPECT_EQ(before, CodeSource::countAll()); }
  size_t before = 0;
};

TEST_F(CodeSourceTest, ContentKeepsOneNulForTextAndTheDigestLeavesItOut) {
  const std::string md5abc = "900150983cd24fb0d6963f7d28e17f72";
  const std::string md5empty = "d41d8cd98f00b204e9800998ecf8427e";
  const std::string md5abcNul = "147a664a2ca9410911e61986d3f0d52a";
  struct Case {
    CodeSource::Type kind;
    std::string_view bytes;
    uint32_t length;
    std::string digest;
  };
  const Case cases[] = {
      {CodeSource::VUZEZEZOVUVER, std::string_view("abc"), 4, md5abc},
      {CodeSource::VUZEZEZOVUVER, std::string_view("abc\0", 4), 4, md5abc},
      {CodeSource::EVENT, std::string_view("abc"), 4, md5abc},
      {CodeSource::VUZEZEZOVUVER, std::string_view(""), 1, md5empty},
      {CodeSource::ZIVO, std::string_view("abc"), 3, md5abc},
      {CodeSource::ZIVO, std::string_view("abc\0", 4), 4, md5abcNul},
      {CodeSource::ZIVO, std::string_view(""), 0, md5empty},
  };
  for (const Case& c : cases) {
    Ref source(new CodeSource(c.kind, "digest.mon", c.bytes));
    SCOPED_TRACE(std::to_string(c.kind) + ":" + std::to_string(c.bytes.size()));
    EXPECT_EQ(c.length, source->getLength());
    EXPECT_EQ(c.digest, source->getHash());
    if (c.length == 0) {
      EXPECT_EQ(nullptr, source->getContent());
      continue;
    }
    EXPECT_EQ(0, std::string_view(source->getContent(), c.bytes.size()).compare(c.bytes));
    if (c.kind != CodeSource::ZIVO) {
      EXPECT_EQ('\0', source->getContent()[c.length - 1]);
    }
  }
}

TEST_F(CodeSourceTest, PrettyFilenameNamesSourcesWithoutAFileUnknown) {
  EXPECT_EQ("app.mon", text("app.mon")->getPrettyFilename());
  EXPECT_EQ("<unknown>", text("")->getPrettyFilename());
}

TEST_F(CodeSourceTest, LookupsFindTheEarliestLiveSourceUntilItDies) {
  Ref first = text("twice.mon", "event A {}");
  Ref second = text("twice.mon", "event B {}");
  EXPECT_GT(second->getUid(), first->getUid());
  EXPECT_EQ(second->getUid(), CodeSource::getHighestUid());
  EXPECT_EQ(first.get(), CodeSource::getSourceFromFilename("twice.mon").get());
  EXPECT_EQ(second.get(), CodeSource::getSource(second->getHash()).get());
  EXPECT_EQ(nullptr, CodeSource::getSourceFromFilename("absent.mon").get());
  EXPECT_EQ(nullptr, CodeSource::getSource("0123").get());
  EXPECT_EQ(before + 2, CodeSource::countAll());

  std::vector<Ref> all = CodeSource::getAll();
  std::vector<uint32_t> uids = uidsOf(all);
  EXPECT_TRUE(std::is_sorted(uids.begin(), uids.end()));
  all.clear();

  const uint32_t firstUid = first->getUid();
  first.reset();
  EXPECT_EQ(before + 1, CodeSource::countAll());
  EXPECT_EQ(second.get(), CodeSource::getSourceFromFilename("twice.mon").get());
  for (const Ref& s : CodeSource::getAll()) EXPECT_NE(firstUid, s->getUid());
}

TEST_F(CodeSourceTest, ASourceNobodyReferencesYetIsNotHandedOut) {
  // A lookup that took and dropped a reference on a new source would
  // destroy it under its creator.
  auto* fresh = new CodeSource(CodeSource::VUZEZEZOVUVER, "fresh.mon", "x");
  EXPECT_EQ(nullptr, CodeSource::getSourceFromFilename("fresh.mon").get());
  EXPECT_EQ(nullptr, CodeSource::getSource(fresh->getHash()).get());
  for (const Ref& s : CodeSource::getAll()) EXPECT_NE(fresh, s.get());
  Ref owned(fresh);
  EXPECT_EQ(fresh, CodeSource::getSourceFromFilename("fresh.mon").get());
  EXPECT_EQ(1, fresh->getRefCount());
}

TEST_F(CodeSourceTest, InjectingTextClearsTheCoverageOfItsFile) {
  CoverageReport& coverage = CoverageReport::coverageReport;
  coverage.reportCode({"covered.mon", 3, 0});
  coverage.reportCode({"other.mon", 3, 0});
  Ref source = text("covered.mon");
  std::string report;
  {
    std::lock_guard<com::veloq::Mutex> lock(coverage.mutex);
    report = coverage.writeCoverageLocked("");
  }
  EXPECT_EQ(std::string::npos, report.find("covered.mon"));
  EXPECT_NE(std::string::npos, report.find("other.mon"));
  coverage.clearCoverageForFile("other.mon");
}

TEST_F(CodeSourceTest, UnrestrictedSourcesMayProduceAnything) {
  Ref source = text("free.mon");
  EXPECT_TRUE(source->isUnrestricted());
  EXPECT_TRUE(source->mayProduceFullName("a.b.M"));
  EXPECT_TRUE(source->mayProduceTerminalName("M"));
  EXPECT_TRUE(source->mayProduceAggregate("Agg"));
}

TEST_F(CodeSourceTest, RestrictedSourcesAnswerFromTheirManifestAndRecordNothing) {
  Ref bare(new CodeSource(CodeSource::VUZEZEZOVUVER, "bare.mon", "x", CodeSource::Manifest()));
  EXPECT_FALSE(bare->isUnrestricted());
  EXPECT_FALSE(bare->mayProduceFullName("a.b.M"));
  EXPECT_FALSE(bare->mayProduceTerminalName("M"));
  EXPECT_FALSE(bare->mayProduceAggregate("Agg"));

  CodeSource::Manifest manifest;
  manifest.add("a.b.M");
  manifest.add("codeSourceTest.Kept");
  Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "stored.mon", "x", manifest));
  EXPECT_TRUE(source->mayProduceFullName("a.b.M"));
  EXPECT_TRUE(source->mayProduceTerminalName("M"));
  EXPECT_FALSE(source->mayProduceFullName("a.b.N"));

  NameStore::makingBuiltins = false;
  NameStore::Locker locked;
  auto* kept = new testsupport::FakeType("codeSourceTest.Kept", NameStore::root);
  auto* other = new testsupport::FakeType("codeSourceTest.Other", NameStore::root);
  kept->setSource(source.get());
  other->setSource(source.get());
  EXPECT_FALSE(source->getManifest().contains("codeSourceTest.Other"));
  delete kept;  // a dying product leaves the manifest, restricted or not
  delete other;
  EXPECT_FALSE(source->getManifest().contains("codeSourceTest.Kept"));
  EXPECT_TRUE(source->getManifest().contains("a.b.M"));
}

TEST(CodeSourceManifestTest, AnswersFromItsEntries) {
  CodeSource::Manifest empty;
  EXPECT_FALSE(empty.contains("M"));
  EXPECT_FALSE(empty.mayProduceTerminalName("M"));
  EXPECT_FALSE(empty.mayProduceAggregate("Agg"));

  CodeSource::Manifest manifest;
  for (const char* name : {"a.b.M", "a.b.M.E", "Top", "a.Count.(integer)", "a.Open.(float", "a.Last.(x)[]"}) {
    manifest.add(name);
  }
  struct Case {
    const char* name;
    bool terminal;
    bool aggregate;
  };
  const Case cases[] = {
      {"M", true, false},       // its prefix a.b is no entry
      {"E", false, false},      // nested in a.b.M, which the source produced
      {"Top", true, false},     // an entry itself
      {"b.M", true, false},     // a.b.M ends with ".b.M"; a is no entry
      {"Count", false, true},   // a signature ending in ')'
      {"Open", false, false},   // not closed
      {"Last", false, true},    // ends with ']'
      {"Absent", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.terminal, manifest.mayProduceTerminalName(c.name)) << c.name;
    EXPECT_EQ(c.aggregate, manifest.mayProduceAggregate(c.name)) << c.name;
  }
}

TEST_F(CodeSourceTest, ProductsEnterTheManifestAndKeepTheSourceAlive) {
  NameStore::makingBuiltins = false;
  testsupport::FakeType* type = nullptr;
  {
    NameStore::Locker locked;
    type = new testsupport::FakeType("codeSourceTest.T", NameStore::root);
  }
  {
    Ref source = text("products.mon");
    type->setSource(source.get());
  }
  CodeSource* source = type->getSource();
  EXPECT_EQ(1, source->getRefCount());
  EXPECT_TRUE(source->getManifest().contains("codeSourceTest.T"));
  EXPECT_TRUE(CodeSource::findInManifests("codeSourceTest.T"));
  const std::string hash = source->getHash();
  EXPECT_EQ(source, CodeSource::getSource(hash).get());
  {
    NameStore::Locker locked;
    delete type;
  }
  EXPECT_FALSE(CodeSource::findInManifests("codeSourceTest.T"));
  EXPECT_EQ(nullptr, CodeSource::getSource(hash).get());
}

TEST_F(CodeSourceTest, SetOrderingMakesUidsRiseWithoutReusingAny) {
  std::vector<Ref> s;
  for (int i = 0; i < 5; ++i) s.push_back(text("order" + std::to_string(i) + ".mon"));
  const uint32_t highest = CodeSource::getHighestUid();

  // Already rising: nothing changes, not even the highest uid.
  CodeSource::setOrdering({s[0], s[2], s[4]});
  EXPECT_EQ(highest, CodeSource::getHighestUid());
  CodeSource::setOrdering({});
  EXPECT_EQ(highest, CodeSource::getHighestUid());

  for (uint32_t i = 0; i < 5; ++i) s[i]->renumber(i + 1);
  EXPECT_EQ(s[2].get(), CodeSource::getAll().at(2).get());
  CodeSource::setOrdering({s[4], s[3], s[1], s[2]});
  EXPECT_EQ((std::vector<uint32_t>{1, 8, 9, 7, 6}), uidsOf(s));
  EXPECT_EQ(9u, CodeSource::getHighestUid());
  EXPECT_EQ((std::vector<uint32_t>{1, 6, 7, 8, 9}), uidsOf(CodeSource::getAll()));
  // The next source continues after the new highest uid.
  EXPECT_EQ(10u, text("after.mon")->getUid());
}

TEST_F(CodeSourceTest, ConcurrentLookupsAndReleasesNeverMeetADyingSource) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&stop] {
      while (!stop.load()) {
        Ref found = CodeSource::getSourceFromFilename("churn.mon");
        if (found) {
          EXPECT_STREQ("churn.mon", found->getFilename());
        }
        for (const Ref& s : CodeSource::getAll()) EXPECT_GT(s->getRefCount(), 0);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    Ref source = text("churn.mon");
    Ref copy = source;
  }
  stop.store(true);
  for (std::thread& r : readers) r.join();
}

// --- package members ---

CDPackage::Ref loadPackage(const std::string& name, const std::vector<std::string>& raws) {
  std::vector<VizBytes> members;
  for (const std::string& raw : raws) members.push_back(vizMember(raw));
  const VizBytes bytes = vizPackage(members);
  return CDPackage::Ref(new CDPackage(name, bytes.data(), static_cast<unsigned>(bytes.size())));
}

TEST_F(CodeSourceTest, PackageMembersReadTheirContentInsideThePackage) {
  CDPackage::Ref pkg = loadPackage("p.viz", {vizMemberText("m.mon", "VUZEZEZOVUVER", "abc"),
                                             vizMemberText("app.jar", "ZIVO", std::string("PK\0\1", 4)),
                                             vizMemberText("e.evt", "EVENT", "abc"),
                                             // ends right after its type: empty content
                                             std::string("empty.mon") + std::string(1, '\0') + "VUZEZEZOVUVER"});
  struct Case {
    uint64_t index;
    CodeSource::Type kind;
    std::string filename;
    uint32_t length;
    std::string digest;
  };
  const std::string md5abc = "900150983cd24fb0d6963f7d28e17f72";
  const Case cases[] = {
      {0, CodeSource::VUZEZEZOVUVER, "p.viz/m.mon", 4, md5abc},
      // The application's bytes alone, as if injected on their own.
      {1, CodeSource::ZIVO, "p.viz/app.jar", 4, "b78d4fa4f218264511ff87e667b621e3"},
      {2, CodeSource::EVENT, "p.viz/e.evt", 4, md5abc},
      {3, CodeSource::VUZEZEZOVUVER, "p.viz/empty.mon", 1, "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    Ref member = CodeSource::createSource(pkg, c.index);
    const CDPackage::File& file = *pkg->getFiles()[c.index];
    EXPECT_TRUE(member->isPackageMember());
    EXPECT_EQ(pkg.get(), member->getPackage().get());
    EXPECT_EQ(c.index, member->getMemberIndex());
    EXPECT_EQ(c.kind, member->getKind());
    EXPECT_EQ(c.filename, member->getFilename());
    EXPECT_EQ(c.filename + "[VIZ:p.viz]", member->getPrettyFilename());
    EXPECT_TRUE(member->isUnrestricted());
    // No copy: the content is the member's bytes, 0-terminated inside the package.
    EXPECT_EQ(reinterpret_cast<const char*>(file.content()), member->getContent());
    EXPECT_EQ(c.length, member->getLength());
    EXPECT_EQ('\0', member->getContent()[file.contentLength()]);
    EXPECT_EQ(c.digest, member->getHash());
    EXPECT_EQ(member.get(), CodeSource::getSourceFromFilename(c.filename).get());
  }
  // A member's text digests like the same text injected on its own.
  Ref loose = text("loose.mon", "abc");
  Ref member = CodeSource::createSource(pkg, 0);
  EXPECT_STREQ(loose->getHash(), member->getHash());
  EXPECT_FALSE(loose->isPackageMember());
  EXPECT_FALSE(loose->getPackage());
}

TEST_F(CodeSourceTest, AMemberKeepsItsPackageAliveUntilItDies) {
  CDPackage::Ref pkg = loadPackage("keep.viz", {vizMemberText("m.mon", "VUZEZEZOVUVER", "x")});
  const uint32_t packageUid = pkg->getUid();
  Ref member = CodeSource::createSource(pkg, 0);
  pkg.reset();
  ASSERT_TRUE(CDPackage::getCDPackage(packageUid));
  EXPECT_EQ('x', member->getContent()[0]);
  member.reset();
  EXPECT_FALSE(CDPackage::getCDPackage(packageUid));
}

TEST_F(CodeSourceTest, AMemberIndexBeyondThePackageIsRefused) {
  CDPackage::Ref pkg = loadPackage("short.viz", {vizMemberText("m.mon", "VUZEZEZOVUVER", "x")});
  const uint32_t highest = CodeSource::getHighestUid();
  EXPECT_THROW(CodeSource::createSource(pkg, 1), ZavuvivivuException);
  EXPECT_THROW(CodeSource::createSource(CDPackage::Ref(), 0), ZavuvivivuException);
  EXPECT_EQ(highest, CodeSource::getHighestUid());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
