#include "vqiaf/vq_evp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One reader applied at the start of text: its message (or "") and what
// it appended.
struct Read {
  std::string message;
  std::string out;
  std::string rest;
};

Read read(const char* (*reader)(const char**, CStringBuffer*), const char* text) {
  const char* cursor = nullptr;
  vq_evpInit(&cursor, text);
  CStringBuffer out;
  vq_strbufInit(&out, 0);
  const char* message = reader(&cursor, &out);
  Read result{message != nullptr ? message : "", vq_strbufGetString(&out), cursor};
  vq_strbufDestroy(&out, true);
  vq_evpDestroy(&cursor);
  return result;
}

TEST(vq_evp, ReadersAndTheirMessages) {
  struct Case {
    const char* reader;
    const char* (*function)(const char**, CStringBuffer*);
    const char* text;
    const char* message;
    const char* out;
  };
  const Case cases[] = {
      {"string", &vq_evpGetString, "\"a\\\"b\\\\\\n\\r\\t\",x", "", "a\"b\\\n\r\t"},
      {"string", &vq_evpGetString, "\"x\")", "", "x"},
      {"string", &vq_evpGetString, "\"x\");", "Expected end of event string", "x"},
      {"string", &vq_evpGetString, "\"x\",", "Unexpected end of event string", "x"},
      {"string", &vq_evpGetString, "\"x\";", "Found invalid field separator", "x"},
      {"string", &vq_evpGetString, "\"x\"", "Found invalid field separator", "x"},
      {"string", &vq_evpGetString, "x\"", "Field not of type string", ""},
      {"string", &vq_evpGetString, "\"a\\qb\")", "Invalid escape code in string", "a"},
      {"string", &vq_evpGetString, "\"ab", "Unexpected end of event", "ab"},
      {"reference", &vq_evpGetReference, "[1,\"],\\\"\",E(2,3)],x", "", "[1,\"],\\\"\",E(2,3)]"},
      {"reference", &vq_evpGetReference, "{\"a\":[1]})", "", "{\"a\":[1]}"},
      {"reference", &vq_evpGetReference, "]1)", "Unexpected ] in reference type", ""},
      {"reference", &vq_evpGetReference, "}1)", "Unexpected } in reference type", ""},
      {"reference", &vq_evpGetReference, "[a\\b]", "Unexpected \\ character in non-string", "[a"},
      {"reference", &vq_evpGetReference, "[\"\\x\"]", "Invalid escape code in string", "[\""},
      {"reference", &vq_evpGetReference, "[1,2", "Unexpected end of event", "[1,2"},
      {"field", &vq_evpGetField, "12,x", "", "12"},
      {"field", &vq_evpGetField, "12", "Unexpected end of event", ""},
      {"location", &vq_evpGetLocation, "(1.0,2.0,3.0,4.0))", "", "(1.0,2.0,3.0,4.0)"},
      {"location", &vq_evpGetLocation, "1.0)", "Found a field of type location which did not start with an opening bracket.",
       ""},
      {"location", &vq_evpGetLocation, "(1.0", "Unexpected end of event", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " on " + c.text);
    Read r = read(c.function, c.text);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(vq_evp, WalksAFlatEventFieldByField) {
  const char* text = "pkg.E(\"s\",12,[1,2],(0,0,1,1))";
  const char* cursor = nullptr;
  vq_evpInit(&cursor, text);
  CStringBuffer out;
  vq_strbufInit(&out, 0);
  ASSERT_EQ(vq_evpGetName(&cursor, &out), 0);
  EXPECT_STREQ(vq_strbufGetString(&out), "pkg.E");
  vq_strbufTruncate(&out, 0);
  EXPECT_EQ(vq_evpGetString(&cursor, &out), nullptr);
  EXPECT_EQ(vq_evpGetField(&cursor, &out), nullptr);
  EXPECT_EQ(vq_evpGetReference(&cursor, &out), nullptr);
  EXPECT_EQ(vq_evpGetLocation(&cursor, &out), nullptr);
  EXPECT_STREQ(vq_strbufGetString(&out), "s12[1,2](0,0,1,1)");
  EXPECT_EQ(*cursor, '\0');
  vq_strbufDestroy(&out, true);

  const char* noBracket = "NoFields";
  vq_evpInit(&cursor, noBracket);
  vq_strbufInit(&out, 0);
  EXPECT_EQ(vq_evpGetName(&cursor, &out), 1);
  EXPECT_STREQ(vq_strbufGetString(&out), "");
  vq_strbufDestroy(&out, true);
}

}  // namespace
