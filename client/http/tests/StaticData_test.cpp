/*
 * Checks a table of files embedded in the program: their names and order, lengths, MIME types and
 * parts of their content. The cases read the shared staticData array up to staticDataSize, and
 * findStaticFile is the lookup by name into that same array. The list of expected names repeats
 * the table, so adding, removing or moving a member means changing that list too, and the two
 * counts in the first case when the number changes.
 */
#include "http/StaticData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace com::veloq {
namespace {

// The members in table order.
const char* const kMembers[] = {
    "jquery.js",
    "back_disabled.jpg",
    "back_enabled.jpg",
    "forward_disabled.jpg",
    "forward_enabled.jpg",
    "jquery.dataTables.js",
    "jquery.csv.js",
    "javascript-split.js",
    "shCore.js",
    "shCoreEclipse.css",
    "edit_area_full.gz",
    "images/autocompletion.gif",
    "images/close.gif",
    "images/fullscreen.gif",
    "images/go_to_line.gif",
    "images/help.gif",
    "images/highlight.gif",
    "images/load.gif",
    "images/move.gif",
    "images/newdocument.gif",
    "images/opacity.png",
    "images/processing.gif",
    "images/redo.gif",
    "images/reset_highlight.gif",
    "images/save.gif",
    "images/search.gif",
    "images/smooth_selection.gif",
    "images/spacer.gif",
    "images/statusbar_resize.gif",
    "images/undo.gif",
    "images/word_wrap.gif",
    "images/product_logo.png",
    "images/trw-footer.png",
    "langs/bg.js",
    "langs/cs.js",
    "langs/de.js",
    "langs/dk.js",
    "langs/en.js",
    "langs/eo.js",
    "langs/es.js",
    "langs/fi.js",
    "langs/fr.js",
    "langs/hr.js",
    "langs/it.js",
    "langs/ja.js",
    "langs/mk.js",
    "langs/nl.js",
    "langs/pl.js",
    "langs/pt.js",
    "langs/ru.js",
    "langs/sk.js",
    "langs/zh.js",
    "veloq.css",
    "breadcrumbs.js",
    "debugger.css",
    "debugger.js",
    "debugger.xslt",
    "management.xslt",
    "methods.js",
    "profiler.css",
    "profiler.js",
    "reg_syntax/epl.js",
    "sort_asc.png",
    "sort_both.png",
    "sort_desc.png",
    "transform.xslt",
    "xhr_props.js",
    "fonts/Glyphter.svg.gz",
    "fonts/Glyphter.ttf.gz",
    "fonts/Glyphter.woff.gz",
    "fonts/Material-Design-Iconic-Font.svg.gz",
    "fonts/Material-Design-Iconic-Font.ttf.gz",
    "fonts/Material-Design-Iconic-Font.woff.gz",
    "fonts/Material-Design-Iconic-Font.woff2.gz",
    "fonts/Roboto-Bold.eot.gz",
    "fonts/Roboto-Bold.svg.gz",
    "fonts/Roboto-Bold.ttf.gz",
    "fonts/Roboto-Bold.woff.gz",
    "fonts/Roboto-Bold.woff2.gz",
    "fonts/Roboto-BoldItalic.eot.gz",
    "fonts/Roboto-BoldItalic.svg.gz",
    "fonts/Roboto-BoldItalic.ttf.gz",
    "fonts/Roboto-BoldItalic.woff.gz",
    "fonts/Roboto-BoldItalic.woff2.gz",
    "fonts/Roboto-Light.eot.gz",
    "fonts/Roboto-Light.svg.gz",
    "fonts/Roboto-Light.ttf.gz",
    "fonts/Roboto-Light.woff.gz",
    "fonts/Roboto-Light.woff2.gz",
    "fonts/Roboto-LightItalic.eot.gz",
    "fonts/Roboto-LightItalic.svg.gz",
    "fonts/Roboto-LightItalic.ttf.gz",
    "fonts/Roboto-LightItalic.woff.gz",
    "fonts/Roboto-LightItalic.woff2.gz",
    "fonts/Roboto-Medium.eot.gz",
    "fonts/Roboto-Medium.svg.gz",
    "fonts/Roboto-Medium.ttf.gz",
    "fonts/Roboto-Medium.woff.gz",
    "fonts/Roboto-Medium.woff2.gz",
    "fonts/Roboto-MediumItalic.eot.gz",
    "fonts/Roboto-MediumItalic.svg.gz",
    "fonts/Roboto-MediumItalic.ttf.gz",
    "fonts/Roboto-MediumItalic.woff.gz",
    "fonts/Roboto-MediumItalic.woff2.gz",
    "fonts/Roboto-Regular.eot.gz",
    "fonts/Roboto-Regular.svg.gz",
    "fonts/Roboto-Regular.ttf.gz",
    "fonts/Roboto-Regular.woff.gz",
    "fonts/Roboto-Regular.woff2.gz",
    "fonts/Roboto-RegularItalic.eot.gz",
    "fonts/Roboto-RegularItalic.svg.gz",
    "fonts/Roboto-RegularItalic.ttf.gz",
    "fonts/Roboto-RegularItalic.woff.gz",
    "fonts/Roboto-RegularItalic.woff2.gz",
    "fonts/glyphicons-halflings-regular.eot.gz",
    "fonts/glyphicons-halflings-regular.svg.gz",
    "fonts/glyphicons-halflings-regular.ttf.gz",
    "fonts/glyphicons-halflings-regular.woff.gz",
    "fonts/glyphicons-halflings-regular.woff2.gz",
    "fonts/mapper-icons.eot.gz",
    "fonts/mapper-icons.ttf.gz",
    "fonts/mapper-icons.woff.gz",
    "fonts/mapper-icons.woff2.gz",
    "swagger_zavuvivivu.json",
    "swagger_vud.json",
    "swagger_dashboard.json"};

TEST(StaticData, MembersInTableOrder) {
  // Both sizes are asserted before the loop, because it uses one index for both arrays and would
  // run past the shorter one.
  ASSERT_EQ(staticDataSize, 126);
  ASSERT_EQ(std::size(kMembers), 126u);
  std::set<std::string> seen;
  for (int i = 0; i < staticDataSize; ++i) {
    EXPECT_STREQ(staticData[i].name, kMembers[i]);
    // insert reports false in second when the name is already there. Names must be unique, since a
    // lookup by name can return only one entry.
    EXPECT_TRUE(seen.insert(staticData[i].name).second) << staticData[i].name;
    EXPECT_GT(staticData[i].length, 0u) << staticData[i].name;
    // One zero byte after the counted bytes.
    EXPECT_EQ(staticData[i].content[staticData[i].length], 0) << staticData[i].name;
    // Addresses are compared, so the lookup must return the table entry itself and not a copy of
    // it.
    EXPECT_EQ(findStaticFile(staticData[i].name), &staticData[i]);
  }
  // An unknown name and a null name both give null, so a caller can pass either without checking
  // first.
  EXPECT_EQ(findStaticFile("nothing.js"), nullptr);
  EXPECT_EQ(findStaticFile(nullptr), nullptr);
}

// Pairs the end of a member name with the MIME type it calls for.
struct TypeCase {
  const char* ending;
  const char* type;
};

TEST(StaticData, MimeTypesFollowTheEnding) {
  // For compressed members the type is that of the file inside, not of gzip, which is why these
  // endings include the part before .gz. No ending here is the tail of another, so at most one row
  // matches a name and the order of rows does not matter.
  const TypeCase types[] = {{".svg.gz", "image/svg+xml"},    {".ttf.gz", "application/x-font-ttf"},
                            {".woff2.gz", "font/font-woff"}, {".woff.gz", "application/font-woff"},
                            {".eot.gz", "application/vnd.ms-fontobject"},
                            {".js", "application/javascript"}, {".css", "text/css"},
                            {".xslt", "application/xslt+xml"}, {".json", "application/json"},
                            {".gif", "image/gif"},           {".png", "image/png"},
                            {".jpg", "image/jpg"}};
  for (int i = 0; i < staticDataSize; ++i) {
    std::string name = staticData[i].name;
    // This name has nothing before .gz to show its content, so no row would match it and it is
    // checked by itself.
    if (name == "edit_area_full.gz") {
      EXPECT_STREQ(staticData[i].mimeType, "application/javascript");
      continue;
    }
    // Stays false for a name with an ending not listed above, so a new kind of file fails the test
    // until its type is added.
    bool matched = false;
    for (const TypeCase& t : types) {
      size_t n = strlen(t.ending);
      // The size test comes first because the subtraction is unsigned and would wrap around for a
      // name shorter than the ending. For "langs/bg.js", 11 characters, and ".js", the comparison
      // starts at position 8.
      if (name.size() > n && name.compare(name.size() - n, n, t.ending) == 0) {
        EXPECT_STREQ(staticData[i].mimeType, t.type) << name;
        matched = true;
        break;
      }
    }
    EXPECT_TRUE(matched) << name;
  }
}

TEST(StaticData, CompressedMembersAreGzip) {
  for (int i = 0; i < staticDataSize; ++i) {
    std::string name = staticData[i].name;
    // Looks at the last two letters only and skips every other member. The size test again keeps
    // the unsigned subtraction from wrapping.
    if (name.size() < 2 || name.compare(name.size() - 2, 2, "gz") != 0) continue;
    // A gzip stream starts with the bytes 1f 8b. Comparing with 0x8b needs content to hold
    // unsigned bytes, as a signed one would be negative.
    EXPECT_EQ(staticData[i].content[0], 0x1f) << name;
    EXPECT_EQ(staticData[i].content[1], 0x8b) << name;
  }
}

TEST(StaticData, OwnDocumentsAreText) {
  // strstr needs text that ends in a zero byte, which the counted length does not include; the
  // first case checks that this byte is there. The lookup result is used without a null check, so
  // this name must stay in the table.
  const char* transform = reinterpret_cast<const char*>(findStaticFile("transform.xslt")->content);
  EXPECT_NE(strstr(transform, "/resources/xhr_props.js"), nullptr);
  EXPECT_NE(strstr(transform, "<title>Veloq</title>"), nullptr);
  for (const char* swagger : {"swagger_zavuvivivu.json", "swagger_vud.json", "swagger_dashboard.json"}) {
    const char* text = reinterpret_cast<const char*>(findStaticFile(swagger)->content);
    EXPECT_NE(strstr(text, "\"openapi\": \"3.0.1\""), nullptr) << swagger;
    // The @VERSION@ and @HOST@ marks must still be in the embedded text, so the table holds these
    // documents with the marks not yet filled in.
    EXPECT_NE(strstr(text, "@VERSION@"), nullptr) << swagger;
    EXPECT_NE(strstr(text, "http://@HOST@/"), nullptr) << swagger;
  }
}

}  // namespace
}  // namespace com::veloq
