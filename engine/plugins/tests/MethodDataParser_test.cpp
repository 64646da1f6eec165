// Signature texts of C++ ROZ and Python plug-in methods: what they give,
// the one "@" removed from the very end, and the texts that are refused.
#include "plugins/MethodDataParser.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/BuiltinTypes.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

// Checks how a plug-in method's signature text becomes a name, parameter types, a return type and
// flags. The fixture sets up the built-in types once for the suite and makes one fake plug-in
// type, which the tests pass to each parser as its scope. C++ methods come in as a table record,
// Python methods as a bare signature and name. Each test holds the NameStore lock while it builds
// parsers.
class MethodDataParserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    // Taken only after the built-in types are set up; the scope type is made, and later deleted,
    // with the lock held.
    NameStore::Locker locked;
    scope_ = new testsupport::FakePluginType("MethodDataParserScope");
  }
  static void TearDownTestSuite() {
    NameStore::Locker locked;
    delete scope_;
  }

  static testsupport::FakePluginType* scope_;
};

testsupport::FakePluginType* MethodDataParserTest::scope_ = nullptr;

struct ParsedCase {
  const char* signature;
  unsigned params;
  const char* returns;  // the return type's name; null for none
  // Expected true just where the signature ends in "@".
  bool noCopyStrings;
};

TEST_F(MethodDataParserTest, ActionTypesGiveParametersReturnTypeAndTheNoCopyFlag) {
  const ParsedCase cases[] = {
      {"action<chunk, string>@", 2, nullptr, true},
      {"action<> returns dictionary<string, string>", 0, "dictionary<string,string>", false},
      {"action<chunk, string> returns chunk", 2, "chunk", false},
      {"action<chunk, string> returns chunk@", 2, "chunk", true},
      {"action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,float> returns integer", 7, "integer",
       false},
      {"action<chunk, sequence<string>, sequence<string> >", 3, nullptr, false},
  };
  // Only its address matters: a distinct non-null pointer that the parser must hand back
  // unchanged.
  static int wrapper;
  NameStore::Locker locked;
  for (const ParsedCase& c : cases) {
    SCOPED_TRACE(c.signature);
    // The last field is the blocking flag: 1 here makes isBlocking() true, the 0 in the record
    // after the loop makes it false.
    const VeloqEPLMethodData record{"m", c.signature, &wrapper, 1};
    MethodDataParser parsed(&record, scope_);
    EXPECT_EQ(parsed.getName(), "m");
    EXPECT_EQ(parsed.getWrapper(), &wrapper);
    EXPECT_TRUE(parsed.isBlocking());
    EXPECT_EQ(parsed.getParamCount(), c.params);
    // Without parameters the type array is null, not empty, as for "action<> returns ...", so the
    // count has to be looked at before indexing.
    EXPECT_EQ(parsed.getParamTypes() == nullptr, c.params == 0);
    if (c.returns == nullptr) {
      EXPECT_EQ(parsed.getReturnType(), nullptr);
    } else {
      ASSERT_NE(parsed.getReturnType(), nullptr);
      // The name comes from the resolved type, not from the text: "dictionary<string, string>"
      // loses its space.
      EXPECT_EQ(std::string(parsed.getReturnType()->getFullName()), c.returns);
    }
    EXPECT_EQ(parsed.noCopyStrings(), c.noCopyStrings);
  }
  const VeloqEPLMethodData first{"m", "action<chunk, string>@", nullptr, 0};
  MethodDataParser parsed(&first, scope_);
  EXPECT_EQ(parsed.getParamTypes()[0], ZavuvivivuType::chunkType);
  EXPECT_EQ(parsed.getParamTypes()[1], ZavuvivivuType::stringType);
  // The kept signature no longer has the "@"; only the flag still tells of it.
  EXPECT_EQ(parsed.getSignature(), "action<chunk, string>");
  EXPECT_FALSE(parsed.isBlocking());
}

TEST_F(MethodDataParserTest, PythonMethodsHaveNoWrapperAndMayAlwaysBlock) {
  NameStore::Locker locked;
  // Here the signature comes before the name, the reverse of the record's order.
  MethodDataParser parsed("action<integer> returns integer", "py", scope_);
  EXPECT_EQ(parsed.getName(), "py");
  EXPECT_EQ(parsed.getWrapper(), nullptr);
  EXPECT_TRUE(parsed.isBlocking());
  EXPECT_EQ(parsed.getParamCount(), 1u);
  EXPECT_EQ(parsed.getReturnType(), ZavuvivivuType::integerType);
}

TEST_F(MethodDataParserTest, TextsThatAreNoActionTypeAreRefused) {
  // "integer" names a type, but not an action. "action<>@@" loses one "@", and the message quotes
  // what is left, "action<>@".
  const std::pair<const char*, const char*> cases[] = {
      {"integer", "Invalid signature: integer"},
      {"action<>@@", "Invalid signature: action<>@"},
      {"", "Invalid signature: "},
      {"action<integer", "Invalid signature: action<integer"},
  };
  NameStore::Locker locked;
  for (const auto& [signature, message] : cases) {
    const VeloqEPLMethodData record{"m", signature, nullptr, 0};
    EXPECT_EQ(thrownBy([&] { MethodDataParser(&record, scope_); }).message, message);
  }
  // A well-formed action with an unknown parameter type fails with an exception of its own type,
  // so the type is compared here, not the message.
  const VeloqEPLMethodData unknown{"m", "action<NoSuchTypeAnywhere>", nullptr, 0};
  EXPECT_EQ(thrownBy([&] { MethodDataParser(&unknown, scope_); }).type, "CompilerException");
}

TEST_F(MethodDataParserTest, ARecordWithoutNameOrSignatureIsRefusedBeforeAnyText) {
  const VeloqEPLMethodData records[] = {{nullptr, "action<>", nullptr, 0}, {"m", nullptr, nullptr, 0}};
  NameStore::Locker locked;
  for (const VeloqEPLMethodData& record : records)
    EXPECT_EQ(thrownBy([&] { MethodDataParser(&record, scope_); }).message,
              "Null method name or signature in plugin method table");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
