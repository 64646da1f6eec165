// The contexts pages' URI forms, the instance ids they accept and the
// documents they write from the facade's records.
#include "http/ContextPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/POXFormatter.h"

namespace com::veloq::zavuvivivu {
namespace {

using K = ContextsPageRequest;

TEST(ContextPages, EachUriFormAsksForItsView) {
  struct Case {
    const char* uri;
    K::Kind kind;
    const char* address;
    const char* instance;
    const char* variable;
  };
  const std::vector<Case> cases = {
      {"/zavuvivivu/contexts", K::REDIRECT_TO_DIRECTORY, "", "", ""},
      {"/zavuvivivu/contexts/", K::ALL_CONTEXTS, "", "", ""},
      {"/zavuvivivu/contexts/main", K::REDIRECT_TO_DIRECTORY, "", "", ""},
      {"/zavuvivivu/contexts/main/", K::ONE_CONTEXT, "main", "", ""},
      {"/zavuvivivu/contexts/id:4/", K::ONE_CONTEXT, "id:4", "", ""},
      {"/zavuvivivu/contexts/main/x", K::REDIRECT_TO_DIRECTORY, "main", "", ""},
      {"/zavuvivivu/contexts/main/7/", K::INSTANCE_VARIABLES, "main", "7", ""},
      {"/zavuvivivu/contexts/main/x/", K::INSTANCE_VARIABLES, "main", "x", ""},
      {"/zavuvivivu/contexts/main/7/count", K::VARIABLE_VALUE, "main", "7", "count"},
      {"/zavuvivivu/contexts/main/7/count/", K::NOT_FOUND, "", "", ""},
      {"/zavuvivivu/contexts//////", K::NOT_FOUND, "", "", ""},
  };
  for (const Case& c : cases) {
    ContextsPageRequest r = classifyContextsURI(c.uri);
    EXPECT_EQ(c.kind, r.kind) << c.uri;
    EXPECT_EQ(c.address, r.address) << c.uri;
    EXPECT_EQ(c.instance, r.instance) << c.uri;
    EXPECT_EQ(c.variable, r.variable) << c.uri;
  }
}

TEST(ContextPages, InstanceIdsReadAsUnsigned32BitNumbers) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t id;
  };
  const std::vector<Case> cases = {
      {"7", true, 7},          {"+7", true, 7},          {"-1", true, 4294967295u}, {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"x", false, 0},         {"", false, 0},            {"7x", false, 0},
      {" 7", false, 0},        {"--7", false, 0},        {"-", false, 0},           {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(c.ok, parseInstanceId(c.text, id)) << c.text;
    if (c.ok) EXPECT_EQ(c.id, id) << c.text;
  }
}

TEST(ContextPages, DocumentsOrderTheInstancePropertiesPerPage) {
  ContextListing main{"main", 1, {{"a.M", {{"dummy package", "m.mon", "h1", 3}}}}};
  POXFormatter all("debugger.xslt");
  writeAllContexts(all, {main});
  EXPECT_NE(std::string::npos,
            std::string(all.getString())
                .find("<list name=\"contexts\"><map name=\"context\"><prop name=\"context\">main</prop>"
                      "<prop name=\"contextid\">1</prop><list name=\"mthreads\"><map name=\"mthread\">"
                      "<prop name=\"type\">a.M</prop><prop name=\"package\">dummy package</prop>"
                      "<prop name=\"filename\">m.mon</prop><prop name=\"filehash\">h1</prop><prop name=\"id\">3</prop>"))
      << all.getString();
  POXFormatter one("debugger.xslt");
  writeOneContext(one, "", main);
  EXPECT_NE(std::string::npos,
            std::string(one.getString())
                .find("<map name=\"context\"><prop name=\"context\"/><prop name=\"contextid\">1</prop>"
                      "<list name=\"mthreads\"><map name=\"mthread\"><prop name=\"type\">a.M</prop>"
                      "<prop name=\"filename\">m.mon</prop><prop name=\"filehash\">h1</prop>"
                      "<prop name=\"package\">dummy package</prop><prop name=\"id\">3</prop>"))
      << one.getString();
  POXFormatter variables("debugger.xslt");
  writeVariables(variables, {{"count", "integer", 0}});
  EXPECT_NE(std::string::npos,
            std::string(variables.getString())
                .find("<list name=\"mthread\"><map name=\"variable\"><prop name=\"name\">count</prop>"
                      "<prop name=\"type\">integer</prop><prop name=\"size\">0</prop></map></list>"))
      << variables.getString();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
