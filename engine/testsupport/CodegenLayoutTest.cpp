#include "testsupport/CodegenLayoutTest.h"

#include "core/ZavuvivivuImplementation.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/CodeListing.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

void CodegenLayoutTest::SetUp() { ZavuvivivuImplementation::nooptimize = true; }
void CodegenLayoutTest::TearDown() { ZavuvivivuImplementation::nooptimize = false; }

std::vector<std::string> CodegenLayoutTest::assembled(const std::string& text) {
  return codeListing(BytecodeAssembler().text(text).bytes());
}

std::vector<std::string> CodegenLayoutTest::listing(const std::string& type, const std::string& action) {
  return codeListing(roz.code(type, action));
}

std::vector<std::string> CodegenLayoutTest::opcodeNames(const std::vector<std::string>& listing) {
  std::vector<std::string> out;
  for (const std::string& line : listing) out.push_back(line.substr(0, line.find(' ')));
  return out;
}

ZavuvivivuTypeDependent* CodegenLayoutTest::owner(const std::string& type) {
  return dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find(type));
}

}  // namespace com::veloq::zavuvivivu::testsupport
