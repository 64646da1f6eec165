// The tool-facing analysis service, driven through its requests. Its own
// test program: the first service makes the process live for good, which
// changes how every later deletion in the process runs. The semantic checker
// is scripted per file name (what it declares, reports and flags) over the
// parser's real trees.
#include "compiler/VUVUvoro.h"

#include <gtest/gtest.h>

#include <antlr3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "types/CodeSource.h"
#include "compiler/ExpressionResult.h"
#include "compiler/VUVUvoroCache.h"
#include "compiler/VUVUvoroCompiler.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TestTreeWalker.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::TestTreeWalker;
using Reply = VUVUvoro::Reply;
using Usage = VUVUvoroCompiler::TypeFlag::usage_t;

// What the scripted checker does for one file.
struct FileScript {
  // Event types to declare, each with its fields.
  std::vector<std::pair<std::string, std::vector<std::pair<const char*, ZavuvivivuType*>>>> events;
  std::vector<Compiler::Problem> problems;
  // Flags recorded at the tree's first node below the root.
  std::vector<std::pair<std::string, Usage>> flags;
};

std::mutex scriptMutex;
std::map<std::string, FileScript> scripts;
std::vector<std::string> checked;  // file names in the order their checks ran

void checkCode(void* checker, CodeSource* source, Compiler::NameStoreLog* log) {
  auto* compilation = static_cast<VUVUvoroCompiler*>(TestTreeWalker::compilationOf(checker));
  std::lock_guard<std::mutex> held(scriptMutex);
  checked.emplace_back(source->getFilename());
  const FileScript& script = scripts[source->getFilename()];
  for (const auto& [name, fields] : script.events) {
    auto* type = new ZavuvivivuEventType(name, NameStore::root);
    for (const auto& [field, fieldType] : fields) type->addMember(new ZavuvivivuMember(field, fieldType));
    type->activate();
    type->setSource(source);
    log->types().addToEnd(type);
  }
  for (const Compiler::Problem& problem : script.problems) compilation->addProblem(problem);
  ANTLR3_BASE_TREE_struct* root = compilation->getTree();
  ANTLR3_BASE_TREE_struct* first =
      root->getChildCount(root) > 0 ? static_cast<ANTLR3_BASE_TREE_struct*>(root->getChild(root, 0)) : root;
  for (const auto& [typeName, usage] : script.flags) {
    compilation->addFlag(VUVUvoroCompiler::TypeFlag(first, typeName, usage));
  }
}

// What the scripted checker derives for "TYPEDERIVER": a type, or an error.
ZavuvivivuType* derivedType = nullptr;
std::string derivationError;

ExpressionResult checkTypeDeriver(void* checker, Compiler::NameStoreLog*) {
  ExpressionResult result;
  if (!derivationError.empty()) {
    TestTreeWalker::compilationOf(checker)->addProblem(Compiler::Problem{true, false, 1, 0, derivationError});
    return result;
  }
  result.type = derivedType;
  return result;
}

class VUVUvoroTest : public ::testing::Test {
 protected:
  VUVUvoroTest() {
    TestTreeWalker::Script script;
    script.checkCode = checkCode;
    script.checkTypeDeriver = checkTypeDeriver;
    rules_.emplace(script);
  }
  ~VUVUvoroTest() override {
    std::lock_guard<std::mutex> held(scriptMutex);
    scripts.clear();
    checked.clear();
  }

  static void script(const std::string& file, FileScript behaviour) {
    std::lock_guard<std::mutex> held(scriptMutex);
    scripts[file] = std::move(behaviour);
  }
  static std::vector<std::string> checkOrder() {
    std::lock_guard<std::mutex> held(scriptMutex);
    return checked;
  }

  Reply ask(std::vector<std::string> request) { return service.request(request); }
  void mon(const std::string& file, const std::string& text = "monitor M {}") { ask({"MON", file, text}); }
  void build() { ask({"BUILD"}); }
  static bool exists(const std::string& name) { return NameStore::lookup(name, true) != nullptr; }
  // Every full name the name store holds.
  static std::set<std::string> names() {
    NameStoreReadLock reading(false);
    std::set<std::string> all;
    for (auto it = NameStore::namespaceIterator(); it != NameStore::namespaceEnd(); ++it) {
      all.insert((*it).value->getFullName());
    }
    return all;
  }

  TestTreeWalker::ScopedInstall walkers_;
  std::optional<TestTreeWalker::ScriptedRules> rules_;
  VUVUvoro service;
};

TEST_F(VUVUvoroTest, RequestsItCannotServeGetAnEmptyReplyAndChangeNothing) {
  script("vuvu/refused.mon", {{{"VuvuRefused", {}}}, {}, {}});
  std::set<std::string> before = names();
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"mon", "vuvu/refused.mon", "monitor M {}"},  // verbs are matched byte for byte
      {"MON "},
      {"MON", "vuvu/refused.mon"},  // no text
      {"BADNESS"},
      {"DEL"},
      {"EXISTS"},
      {"FIELDLIST"},
      {"TYPEDERIVER"},
      {"TYPEFLAGS"},
      {"TEST_OOM"},
      {"TEST_CRASH"},
  };
  for (const auto& request : refused) {
    SCOPED_TRACE(request.empty() ? std::string("(empty)") : request[0]);
    EXPECT_TRUE(ask(request).empty());
  }
  build();
  EXPECT_TRUE(checkOrder().empty());
  EXPECT_EQ(before, names());
  // The byte form and the text form are one request.
  EXPECT_EQ((Reply{"EXISTS", "NO"}), service.request(std::vector<VUVUvoro::ByteString>{
                                         {'E', 'X', 'I', 'S', 'T', 'S'}, {'v', 'u', 'v', 'u', 'N', 'o'}}));
}

TEST_F(VUVUvoroTest, BuildKeepsDeclarationsAndReportsProblemsWithTheirLines) {
  auto* unresolved = static_cast<ZavuvivivuType*>(Compiler::errorType);
  script("vuvu/a.mon",
         {{{"VuvuA", {{"price", ZavuvivivuType::floatType}, {"bad", unresolved}, {"sym", ZavuvivivuType::stringType}}}},
          {{true, false, 3, 4, "no such thing"}, {false, false, -1, -1, "unused"}},
          {}});
  mon("vuvu/a.mon");
  EXPECT_FALSE(exists("VuvuA"));  // queued, not yet checked
  build();
  EXPECT_EQ((Reply{"ERR", "3", "no such thing", "WARN", "-1", "unused"}), ask({"BADNESS", "vuvu/a.mon"}));
  EXPECT_EQ((Reply{"EXISTS", "EVENT"}), ask({"EXISTS", "VuvuA"}));
  // Fields whose type the checker could not resolve are left out.
  EXPECT_EQ((Reply{"FIELDLIST", "price", "float", "sym", "string"}), ask({"FIELDLIST", "VuvuA"}));
  EXPECT_TRUE(ask({"BADNESS", "vuvu/unknown.mon"}).empty());

  // A new "MON" empties the built list; the old declarations of the file go
  // before the new check.
  mon("vuvu/a.mon");
  EXPECT_TRUE(ask({"BADNESS", "vuvu/a.mon"}).empty());
  EXPECT_FALSE(exists("VuvuA"));
  build();
  EXPECT_TRUE(exists("VuvuA"));
  // A "BUILD" with nothing pending empties the built list.
  build();
  EXPECT_TRUE(ask({"BADNESS", "vuvu/a.mon"}).empty());
}

TEST_F(VUVUvoroTest, NoEffectBuildReportsProblemsAndLeavesTheNameStoreAsItWas) {
  script("vuvu/n.mon", {{{"VuvuN", {}}}, {}, {}});
  mon("vuvu/n.mon");
  build();
  ASSERT_TRUE(exists("VuvuN"));
  std::set<std::string> before = names();

  script("vuvu/n.mon", {{{"VuvuN", {}}, {"VuvuN2", {}}}, {{true, false, 1, 0, "bad"}}, {}});
  ask({"NOEFFECT"});
  mon("vuvu/n.mon", "monitor M2 {}");
  build();
  EXPECT_EQ((Reply{"ERR", "1", "bad"}), ask({"BADNESS", "vuvu/n.mon"}));
  // The known version's VuvuN was hidden, so the check could declare its own.
  EXPECT_EQ(before, names());
  EXPECT_EQ((Reply{"EXISTS", "EVENT"}), ask({"EXISTS", "VuvuN"}));

  // "BUILD" ended the mode: the next compilation is a normal one again.
  script("vuvu/m.mon", {{{"VuvuM", {}}}, {}, {}});
  mon("vuvu/m.mon");
  build();
  EXPECT_TRUE(exists("VuvuM"));
}

TEST_F(VUVUvoroTest, TheSameFileTwiceIsCompiledTwiceAndAnsweredFromTheFirst) {
  script("vuvu/twice.mon", {{}, {{true, false, 7, 0, "from a check"}}, {}});
  mon("vuvu/twice.mon", "monitor First {}");
  mon("vuvu/twice.mon", "monitor Second {");  // a syntax error, and no tree to check
  build();
  EXPECT_EQ((std::vector<std::string>{"vuvu/twice.mon"}), checkOrder());
  EXPECT_EQ((Reply{"ERR", "7", "from a check"}), ask({"BADNESS", "vuvu/twice.mon"}));
}

TEST_F(VUVUvoroTest, BuildBoundsItsJobsAndChecksInTheOrderOfItsRequests) {
  uint32_t saved = VUVUvoro::threadLimit;
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) files.push_back("vuvu/order" + std::to_string(i) + ".mon");
  for (uint32_t limit : {1u, 3u, 0u}) {
    SCOPED_TRACE(limit);
    VUVUvoro::threadLimit = limit;
    {
      std::lock_guard<std::mutex> held(scriptMutex);
      checked.clear();
    }
    for (const std::string& file : files) mon(file, "monitor M" + std::to_string(limit) + " {}");
    build();
    EXPECT_EQ(files, checkOrder());
  }
  VUVUvoro::threadLimit = saved;
}

TEST_F(VUVUvoroTest, TypeFlagsAreRepliedWithLineColumnNameAndUsageWord) {
  script("vuvu/flags.mon", {{}, {}, {{"com.x.`Tick`", Usage::LISTENER}, {"", Usage::VALUE}, {"T", Usage::SEND}}});
  // The flags' node, the monitor's name, starts its line: column 1.
  mon("vuvu/flags.mon", "monitor\nM {}");
  build();
  EXPECT_EQ((Reply{"TYPEFLAG", "2", "1", "com.x.Tick", "LISTENER", "TYPEFLAG", "2", "1", "", "VALUE", "TYPEFLAG", "2",
                   "1", "T", "SEND"}),
            ask({"TYPEFLAGS", "vuvu/flags.mon"}));
  EXPECT_TRUE(ask({"TYPEFLAGS", "vuvu/none.mon"}).empty());
}

TEST_F(VUVUvoroTest, DelRemovesTheFilesDeclarationsItsCacheEntryAndTheBuiltList) {
  script("vuvu/d.mon", {{{"VuvuD1", {}}, {"VuvuD2", {}}}, {{false, false, 2, 0, "w"}}, {}});
  mon("vuvu/d.mon");
  build();
  ASSERT_TRUE(exists("VuvuD1") && exists("VuvuD2"));
  // The parse was clean (the warning came later, from the check): cached.
  CodeSource::Ref source = CodeSource::getSourceFromFilename("vuvu/d.mon");
  ASSERT_TRUE(source);
  EXPECT_TRUE(service.getCache().lookup(*source, false));
  ask({"DEL", "vuvu/d.mon"});
  EXPECT_FALSE(exists("VuvuD1"));
  EXPECT_FALSE(exists("VuvuD2"));
  EXPECT_FALSE(service.getCache().lookup(*source, false));
  EXPECT_TRUE(ask({"BADNESS", "vuvu/d.mon"}).empty());
  // A file nobody registered: nothing happens.
  ask({"DEL", "vuvu/never.mon"});
}

TEST_F(VUVUvoroTest, ExistsTellsEventsNameSpacesAndOtherObjectsApart) {
  {
    NameStore::Locker locked;
    new NameSpace("vuvuPackage", NameStore::root);
    new FakeType("VuvuPlain", NameStore::root);
  }
  script("vuvu/e.mon", {{{"VuvuEvent", {}}}, {}, {}});
  mon("vuvu/e.mon");
  build();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VuvuEvent", "EVENT"}, {"vuvuPackage", "NAMESPACE"}, {"location", "OTHER"},
      {"VuvuPlain", "OTHER"}, {"integer", "OTHER"},         {"vuvuNothing", "NO"},
  };
  for (const auto& [name, word] : cases) EXPECT_EQ((Reply{"EXISTS", word}), ask({"EXISTS", name})) << name;
  // Only event types have a field list.
  EXPECT_EQ((Reply{"FIELDLIST"}), ask({"FIELDLIST", "VuvuPlain"}));
  EXPECT_EQ((Reply{"FIELDLIST"}), ask({"FIELDLIST", "vuvuNothing"}));
}

TEST_F(VUVUvoroTest, PurgeDeletesEventTypesButLeavesBuiltinsAndOtherObjects) {
  {
    NameStore::Locker locked;
    new FakeType("VuvuKept", NameStore::root);
  }
  script("vuvu/p.mon", {{{"VuvuP1", {}}, {"VuvuP2", {}}}, {}, {}});
  mon("vuvu/p.mon");
  build();
  ask({"PURGE"});
  EXPECT_FALSE(exists("VuvuP1"));
  EXPECT_FALSE(exists("VuvuP2"));
  EXPECT_TRUE(exists("VuvuKept"));
  EXPECT_TRUE(exists("location"));
  EXPECT_TRUE(exists("integer"));
}

TEST_F(VUVUvoroTest, TypeDeriverRepliesTheTypesNameOrTheFirstError) {
  derivedType = ZavuvivivuType::integerType;
  derivationError.clear();
  EXPECT_EQ((Reply{"TYPEDERIVER", "integer"}), ask({"TYPEDERIVER", "integer a; {a}"}));
  derivationError = "a is not defined";
  EXPECT_EQ((Reply{"TYPEDERIVER_BAD", "a is not defined"}), ask({"TYPEDERIVER", "{a}"}));
  // Syntax problems come with "-" for their message.
  derivationError.clear();
  EXPECT_EQ((Reply{"TYPEDERIVER_BAD", "-"}), ask({"TYPEDERIVER", "{1 +"}));
}

// While the service is live, a type that loses its last dependant is deleted
// at once, also outside any compilation.
TEST_F(VUVUvoroTest, ALiveServiceMakesUnusedTypesGoAtOnce) {
  ASSERT_TRUE(VUVUvoro::live());
  class DependentType : public FakeType {
   public:
    using FakeType::FakeType;
    bool hasIndependentLifetime() override { return false; }
  };
  FakeType* user;
  {
    NameStore::Locker locked;
    auto* seq = new DependentType("vuvuSeq", NameStore::root);
    user = new FakeType("vuvuSeqUser", NameStore::root);
    seq->registerDependency(user);
    seq->deregisterDependency(user);
  }
  EXPECT_FALSE(exists("vuvuSeq"));
  NameStore::Locker locked;
  delete user;
}

// Last in the program: the pool stays released.
TEST_F(VUVUvoroTest, BuildAfterThePoolIsReleasedThrowsAndStartsNothingTwice) {
  script("vuvu/late.mon", {{{"VuvuLate", {}}}, {}, {}});
  mon("vuvu/late.mon");
  Compiler::release();
  EXPECT_THROW(build(), ZavuvivivuException);
  EXPECT_FALSE(exists("VuvuLate"));
  // The failed compilations are not pending any more.
  build();
  EXPECT_TRUE(ask({"BADNESS", "vuvu/late.mon"}).empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
