// The contexts page over injected code: every context with its monitor
// instances, one context, an instance's variables and a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/DebugPageClient.h"
#include "testsupport/InjectionFixture.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::DebugPageClient;
using Props = std::map<std::string, std::string>;

// Anything that is not a list, null included, makes the cast null and ends the loop at once, so a
// page without the list gives an empty vector. The items are not copied: the pointers are those
// the list hands out.
std::vector<const POXNamedObject*> itemsOf(const POXNamedObject* object) {
  std::vector<const POXNamedObject*> out;
  const auto* list = dynamic_cast<const POXList*>(object);
  for (size_t i = 0; list != nullptr && i < list->size(); ++i) out.push_back(list->at(i));
  return out;
}

// Null for a null object, for one that is no map, and for whatever getChild gives as null. itemsOf
// accepts null, so the two can be chained without a check between them.
const POXNamedObject* childOf(const POXNamedObject* map, const char* name) {
  const auto* m = dynamic_cast<const POXMap*>(map);
  return m != nullptr ? m->getChild(name, true) : nullptr;
}

class DebuggerContextsPageTest : public testsupport::InjectionFixture {
 protected:
  // Gives the main context an instance with one known variable. The listener on Keep holds the
  // instance after onload ends; without it there would be nothing left for the pages to list.
  void SetUp() override {
    InjectionFixture::SetUp();
    unit = package();
    Lines warnings, errors;
    printedBy([&] {
      engine().injectMonitor(("package " + unit + ";\nevent Keep {}\nmonitor Counted {\n  integer count := 42;\n"
                              "  action onload() { on all Keep() {} }\n}\n")
                                 .c_str(),
                             warnings, errors, "counted.mon");
    });
    ASSERT_TRUE(errors.empty()) << errors.front();
  }

  // The "mthread" maps of the main context's entry on the all-contexts page.
  std::vector<Props> mainInstances(const DebugPageClient::Answer& all) {
    // The properties are copied into maps, so the result can be used without the answer it was
    // read from.
    std::vector<Props> out;
    for (const POXNamedObject* context : itemsOf(all.child("contexts"))) {
      // The [] on the temporary map gives empty text for an entry without a "context" property,
      // where at() would throw.
      if (testsupport::propertiesOf(context)["context"] != mainContext().getName()) continue;
      for (const POXNamedObject* m : itemsOf(childOf(context, "mthreads"))) out.push_back(testsupport::propertiesOf(m));
    }
    return out;
  }

  std::string unit;
  DebugPageClient pages;
};

TEST_F(DebuggerContextsPageTest, ContextsListTheirInstancesAndAnInstanceItsVariables) {
  DebugPageClient::Answer all = pages.call(HTTPRequest::GET, "/zavuvivivu/contexts/");
  ASSERT_EQ(200u, all.status);
  std::vector<Props> instances = mainInstances(all);
  std::string id;
  // Other instances may live in the main context too, so the test picks its own by full type name,
  // which the package from package() sets apart. at() throws on a missing property and so fails
  // the test.
  for (const Props& i : instances) {
    if (i.at("type") != unit + ".Counted") continue;
    id = i.at("id");
    EXPECT_EQ("dummy package", i.at("package"));
    EXPECT_EQ("counted.mon", i.at("filename"));
    EXPECT_EQ(32u, i.at("filehash").size());
  }
  // An empty id would turn the instance address below into a different one, so the test stops here
  // if the instance was not listed.
  ASSERT_FALSE(id.empty());

  const std::string main = mainContext().getName();
  DebugPageClient::Answer one = pages.call(HTTPRequest::GET, "/zavuvivivu/contexts/" + main + "/");
  ASSERT_EQ(200u, one.status);
  Props context = testsupport::propertiesOf(one.child("context"));
  EXPECT_EQ(main, context["context"]);
  EXPECT_EQ(std::to_string(mainContext().getContextId()), context["contextid"]);
  // Addressed by id, the context's name is not shown.
  DebugPageClient::Answer byId =
      pages.call(HTTPRequest::GET, "/zavuvivivu/contexts/id:" + std::to_string(mainContext().getContextId()) + "/");
  // A missing name and an empty one both pass, since [] gives empty text for either.
  EXPECT_EQ("", testsupport::propertiesOf(byId.child("context"))["context"]);

  DebugPageClient::Answer variables =
      pages.call(HTTPRequest::GET, "/zavuvivivu/contexts/" + main + "/" + id + "/");
  ASSERT_EQ(200u, variables.status);
  std::vector<const POXNamedObject*> vars = itemsOf(variables.child("mthread"));
  ASSERT_EQ(1u, vars.size());
  // The whole map is compared, so an added property would fail as well. The 42 that count holds
  // must not appear here.
  EXPECT_EQ((Props{{"name", "count"}, {"type", "integer"}, {"size", "0"}}), testsupport::propertiesOf(vars[0]));
  // A value needs the context inside ROZ or stopped there.
  DebugPageClient::Answer value =
      pages.call(HTTPRequest::GET, "/zavuvivivu/contexts/" + main + "/" + id + "/count");
  EXPECT_EQ(422u, value.status);
  EXPECT_EQ("Context " + main + " cannot be inspected at this time", value.reason);
}

TEST_F(DebuggerContextsPageTest, AddressesAndIdsThatNameNothingAreRefused) {
  // The refused ids below are built from the real one, so that a lenient reading of them would
  // find the main context.
  const std::string mainId = std::to_string(mainContext().getContextId());
  // The reason is compared in full, because several rows share 422 and differ just in what was not
  // found: a context name, an instance id or a context id. For the last row, a main id of 1 gives
  // 1 + 4294967296 = 4294967297, whose low 32 bits are 1 again.
  struct Case {
    std::string uri;
    unsigned status;
    std::string reason;
  } cases[] = {
      {"/zavuvivivu/contexts", 301, "Moved Permanently"},
      {"/zavuvivivu/contexts/main", 301, "Moved Permanently"},
      {"/zavuvivivu/contexts/no-such-context/", 422, "Invalid context name: 'no-such-context'"},
      {"/zavuvivivu/contexts/" + mainContext().getName() + "/x/", 422, "Invalid mThread id: x"},
      {"/zavuvivivu/contexts/" + mainContext().getName() + "/4000000/", 422, "Invalid mThread id: 4000000"},
      {"/zavuvivivu/contexts/a/b/c/d", 404, "Not Found"},
      // An id read by its leading digits, or cut to 32 bits, would be main's.
      {"/zavuvivivu/contexts/id:" + mainId + "x/", 422, "Invalid context id: '" + mainId + "x'"},
      {"/zavuvivivu/contexts/id:" + std::to_string(std::stoull(mainId) + (1ull << 32)) + "/", 422,
       "Invalid context id: '" + std::to_string(std::stoull(mainId) + (1ull << 32)) + "'"},
  };
  // The address is printed with a failure, since the rows share these two checks.
  for (const Case& c : cases) {
    DebugPageClient::Answer a = pages.call(HTTPRequest::GET, c.uri);
    EXPECT_EQ(c.status, a.status) << c.uri;
    EXPECT_EQ(c.reason, a.reason) << c.uri;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
