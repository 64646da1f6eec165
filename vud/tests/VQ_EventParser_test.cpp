/*
 * Exercises the event text parser through its function table. A text is classified by its
 * beginning into a numeric kind, its elements are counted and read by index or one after the
 * other, and nested values come back as further parsers. The tests free the outermost parser and
 * leave the nested ones and the strings to it. Kinds appear as bare numbers: 1 is a string, 3 a
 * float or other number, 5 a boolean, 6 a sequence, 7 a dictionary and 8 an event. The last test
 * feeds the writer's output back in, so both sides have to agree on escapes, brackets and type
 * names.
 */
#include "vqiaf/VQ_EventParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "vqiaf/VQ_EventWriter.h"
#include "vqiaf/vq_dec.h"

namespace {

// Parsers come from VQ_EventParser_ctor and have to go back through the matching function. The
// default deleter of unique_ptr would use delete instead.
struct ParserDeleter {
  void operator()(VQ_EventParser* parser) const { VQ_EventParser_dtor(parser); }
};
using Parser = std::unique_ptr<VQ_EventParser, ParserDeleter>;

TEST(VQ_EventParser, EventFieldsWithNestedValuesAndStrings) {
  const char* text = "E(1,\"a,b\",[1,2])";
  Parser p(VQ_EventParser_ctor(text));
  EXPECT_EQ(p->kind, 8);
  EXPECT_STREQ(p->typeName, "E");
  // Three elements, although the text has four commas: the one inside the quotes and the one
  // inside the brackets do not separate fields.
  EXPECT_EQ(p->functions.getNumberElements(p.get()), 3);
  EXPECT_EQ(p->functions.getInt(p.get(), 0), 1);
  EXPECT_STREQ(p->functions.getString(p.get(), 1), "a,b");
  EXPECT_EQ(p->functions.getString(p.get(), 1), p->functions.getString(p.get(), 1));  // cached
  VQ_EventParser* sequence = p->functions.getRefValue(p.get(), 2);
  ASSERT_NE(sequence, nullptr);
  // A second request gives the same nested parser, not a new one, so the pointer must not be freed
  // by whoever asked for it.
  EXPECT_EQ(sequence, p->functions.getRefValue(p.get(), 2));
  EXPECT_EQ(sequence->kind, 6);
  EXPECT_EQ(sequence->functions.getNumberElements(sequence), 2);
  EXPECT_EQ(sequence->functions.getInt(sequence, 1), 2);
  // Missing fields read as nothing.
  EXPECT_EQ(p->functions.getInt(p.get(), 5), 0);
  // A missing string reads as empty text, whereas a missing nested value or type is null and has
  // to be checked before use.
  EXPECT_STREQ(p->functions.getString(p.get(), 5), "");
  EXPECT_EQ(p->functions.getRefValue(p.get(), 5), nullptr);
  EXPECT_EQ(p->functions.getAnyType(p.get(), 5), nullptr);
}

TEST(VQ_EventParser, NextFieldGettersAdvanceEvenWithoutAField) {
  Parser p(VQ_EventParser_ctor("E(7, true ,2.5,\"s\")"));
  EXPECT_EQ(p->functions.getNextInt(p.get()), 7);
  EXPECT_TRUE(p->functions.getNextBoolean(p.get()));
  EXPECT_DOUBLE_EQ(p->functions.getNextFloat(p.get()), 2.5);
  EXPECT_STREQ(p->functions.getNextString(p.get()), "s");
  EXPECT_EQ(p->functions.getNextInt(p.get()), 0);
  // The text has four fields, so next stands at 4 after the string. The failed read of a fifth
  // field still moves it to 5, and the one after that to 6. A result of 0 or null therefore does
  // not tell that the end was reached.
  EXPECT_EQ(p->next, 5);
  EXPECT_EQ(p->functions.getNextRefValue(p.get()), nullptr);
  EXPECT_EQ(p->next, 6);
}

TEST(VQ_EventParser, DictionaryEntriesGiveKeyAndValueParsers) {
  Parser p(VQ_EventParser_ctor("{\"k\":1,\"l\":2}"));
  EXPECT_EQ(p->kind, 7);
  EXPECT_EQ(p->functions.getNumberElements(p.get()), 2);
  VQ_EventParser* key = nullptr;
  VQ_EventParser* value = nullptr;
  // The macro takes its arguments by reference, so value is compared after the call has set it.
  // Index 1 is the second pair.
  EXPECT_EQ(p->functions.getDictPair(p.get(), 1, &key, &value), value);
  ASSERT_NE(key, nullptr);
  // Keys are parsers too. A single value like this one is read at index 0.
  EXPECT_EQ(key->kind, 1);
  EXPECT_STREQ(key->functions.getString(key, 0), "l");
  EXPECT_EQ(value->functions.getInt(value, 0), 2);
  // Index 2 lies past the last pair. The call clears both outputs, so the pointers from the
  // earlier call do not linger.
  EXPECT_EQ(p->functions.getDictPair(p.get(), 2, &key, &value), nullptr);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
}

TEST(VQ_EventParser, CountsEmptyContentAndMissingClosingBrackets) {
  struct Case {
    const char* text;
    int elements;
  };
  // A missing closing bracket gives -1, which keeps a cut text apart from an empty one with 0. An
  // empty place between commas counts, so [1,,2] has three elements. Brackets inside strings are
  // ignored: the last text has a closing and an opening one in quotes and still counts two.
  for (const Case& c : {Case{"[]", 0}, Case{"E()", 0}, Case{"[ ]", 0}, Case{"[1,2", -1}, Case{"E(1,", -1},
                        Case{"[1,,2]", 3}, Case{"{\"a\":[1,2],\"b\":{}}", 2}, Case{"[\"]\",\"[\"]", 2}}) {
    SCOPED_TRACE(c.text);
    Parser p(VQ_EventParser_ctor(c.text));
    EXPECT_EQ(p->functions.getNumberElements(p.get()), c.elements);
  }
}

TEST(VQ_EventParser, ClassifiesByTheFirstCharacters) {
  struct Case {
    const char* text;
    int kind;
  };
  // A word such as true or NaN needs a look at what follows. With a separator behind it true is a
  // boolean, but trueish is taken as an event name, and NaN followed by a blank and a parenthesis
  // is an event as well. Leading blanks are skipped.
  for (const Case& c : {Case{"  \"s\"", 1}, Case{"-3", 3}, Case{".5", 3}, Case{"NaN", 3}, Case{"Infinity ", 3},
                        Case{"NaN (1)", 8}, Case{"true,", 5}, Case{"false)", 5}, Case{"trueish", 8},
                        Case{"[1]", 6}, Case{"{}", 7}, Case{"any(integer,1)", 8}}) {
    SCOPED_TRACE(c.text);
    Parser p(VQ_EventParser_ctor(c.text));
    EXPECT_EQ(p->kind, c.kind);
  }
}

TEST(VQ_EventParser, StringsDecodeTheirEscapes) {
  // The C++ literal doubles the backslashes, so the parser sees two-character escapes. The second
  // string has eleven characters between its quotes and becomes seven: q, a quote, t, a tab, n, a
  // newline and a backslash.
  Parser p(VQ_EventParser_ctor("[\"a\\rb\",\"q\\\"t\\tn\\n\\\\\",\"x\",\"\"]"));
  EXPECT_STREQ(p->functions.getString(p.get(), 0), "a\rb");
  EXPECT_STREQ(p->functions.getString(p.get(), 1), "q\"t\tn\n\\");
  EXPECT_STREQ(p->functions.getString(p.get(), 2), "x");
  EXPECT_STREQ(p->functions.getString(p.get(), 3), "");
}

TEST(VQ_EventParser, AnyAndOptionalValues) {
  Parser any(VQ_EventParser_ctor("any(dictionary<string,integer>,{\"a\":1})"));
  EXPECT_STREQ(any->typeName, "any");
  // The comma inside the angle brackets belongs to the type name. The text therefore has two
  // elements, the type at index 0 and the value at index 1.
  EXPECT_EQ(any->functions.getNumberElements(any.get()), 2);
  const char* type = any->functions.getAnyType(any.get(), 0);
  EXPECT_STREQ(type, "dictionary<string,integer>");
  EXPECT_EQ(VQ_EventParser_toType(type), 7);
  VQ_EventParser* value = any->functions.getRefValue(any.get(), 1);
  EXPECT_EQ(value->functions.getNumberElements(value), 1);

  Parser emptyAny(VQ_EventParser_ctor("any()"));
  EXPECT_EQ(emptyAny->functions.getNextAnyType(emptyAny.get()), nullptr);
  Parser emptyOptional(VQ_EventParser_ctor("optional()"));
  EXPECT_TRUE(emptyOptional->functions.isOptionalEmpty(emptyOptional.get()));
  Parser optional(VQ_EventParser_ctor("optional(\"v\")"));
  EXPECT_FALSE(optional->functions.isOptionalEmpty(optional.get()));
  EXPECT_STREQ(optional->functions.getString(optional.get(), 0), "v");
  // An optional counts as empty when its closing parenthesis follows at once. A text cut off after
  // the opening one does not qualify.
  Parser cut(VQ_EventParser_ctor("optional("));
  EXPECT_FALSE(cut->functions.isOptionalEmpty(cut.get()));
}

TEST(VQ_EventParser, TypeNamesAndSeparators) {
  struct Case {
    const char* name;
    int kind;
  };
  // Names with type arguments are recognised by their beginning. A name that is no built-in type,
  // such as location, counts as an event with 8, and a null name gives 10.
  for (const Case& c : {Case{"integer", 0}, Case{"string", 1}, Case{"float", 3}, Case{"decimal", 4},
                        Case{"boolean", 5}, Case{"sequence<integer>", 6}, Case{"dictionary", 7},
                        Case{"location", 8}, Case{nullptr, 10}}) {
    EXPECT_EQ(VQ_EventParser_toType(c.name), c.kind) << (c.name != nullptr ? c.name : "null");
  }
  // Closing brackets, comma, colon and blank end a value. Opening brackets and the quote begin one
  // and so must not count.
  for (char c : std::string(" ),:]}")) EXPECT_TRUE(isSeparator(c)) << c;
  for (char c : std::string("([{a\"")) EXPECT_FALSE(isSeparator(c)) << c;
}

TEST(VQ_EventParser, DecimalsAndTheirHelpers) {
  Parser p(VQ_EventParser_ctor("[1.5,NaN,Infinity]"));
  char text[VQ_DEC_STRING_SIZE];
  // The decimal text is a sign, the digits as a whole number and an exponent: 1.5 is 15 times ten
  // to the power of -1.
  vq_dec_to_string(p->functions.getDecimal(p.get(), 0), text);
  EXPECT_STREQ(text, "+15E-1");
  EXPECT_TRUE(vq_dec_isnan(p->functions.getDecimal(p.get(), 1)));
  EXPECT_TRUE(vq_dec_isinfinite(p->functions.getDecimal(p.get(), 2)));
  EXPECT_EQ(p->functions.getDecimal(p.get(), 2), VQ_DEC_INFINITY());
  EXPECT_TRUE(vq_dec_isnan(VQ_DEC_NAN()));
  EXPECT_TRUE(vq_dec_isfinite(p->functions.getDecimal(p.get(), 0)));
  EXPECT_FALSE(vq_dec_isfinite(VQ_DEC_INFINITY()));
}

// Texts the writer makes are read back by the parser field for field.
uint64_t payload(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Each case pairs a function that fills a writer with one that checks the parser made from its
// text. The lambdas capture nothing, which is what lets them be stored as plain function pointers.
TEST(VQ_EventParser, ReadsBackWhatTheWriterWrites) {
  struct Case {
    const char* name;
    void (*fill)(VQ_EventWriter* writer);
    void (*check)(VQ_EventParser* parser);
  };
  const Case cases[] = {
      {"scalars",
       [](VQ_EventWriter* w) {
         w->functions.addInt(w, -9);
         w->functions.addFloat(w, 0.25);
         w->functions.addBoolean(w, 1);
         w->functions.addBoolean(w, 0);
       },
       [](VQ_EventParser* p) {
         EXPECT_EQ(p->functions.getInt(p, 0), -9);
         EXPECT_DOUBLE_EQ(p->functions.getFloat(p, 1), 0.25);
         EXPECT_TRUE(p->functions.getBoolean(p, 2));
         EXPECT_FALSE(p->functions.getBoolean(p, 3));
       }},
      {"strings with every escape and separators",
       [](VQ_EventWriter* w) {
         // The string holds the separators and closing brackets that would end an unquoted value.
         // Reading it back whole shows that the parser honours the quotes.
         w->functions.addString(w, "a,b)c]d}e:f");
         w->functions.addString(w, "q\"b\\t\tn\n");
         w->functions.addChar(w, '"');
         w->functions.addString(w, "");
       },
       [](VQ_EventParser* p) {
         EXPECT_STREQ(p->functions.getString(p, 0), "a,b)c]d}e:f");
         EXPECT_STREQ(p->functions.getString(p, 1), "q\"b\\t\tn\n");
         EXPECT_STREQ(p->functions.getString(p, 2), "\"");
         EXPECT_STREQ(p->functions.getString(p, 3), "");
       }},
      {"nested sequence, dictionary and event",
       [](VQ_EventWriter* w) {
         VQ_EventWriter* s = VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr);
         s->functions.addString(s, "x,y");
         s->functions.addInt(s, 3);
         // The nested writer passes to the outer one here. It is not freed in the test and must
         // not be used afterwards.
         w->functions.addRefValue(w, s);
         VQ_EventWriter* d = VQ_EventWriter_ctor(VQ_EVENT_VALUE_DICTIONARY, nullptr);
         // The colon inside the key must not be taken for the one between key and value.
         d->functions.addDictValue(d, VQ_EVENT_VALUE_STRING, payload("k:1"), VQ_EVENT_VALUE_INTEGER, 4);
         w->functions.addRefValue(w, d);
         VQ_EventWriter* e = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "pkg.Inner");
         // An opening parenthesis without a partner: if the parser counted it, the inner event
         // would seem to have no end.
         e->functions.addString(e, "(");
         w->functions.addRefValue(w, e);
       },
       [](VQ_EventParser* p) {
         ASSERT_EQ(p->functions.getNumberElements(p), 3);
         VQ_EventParser* s = p->functions.getRefValue(p, 0);
         EXPECT_STREQ(s->functions.getString(s, 0), "x,y");
         EXPECT_EQ(s->functions.getInt(s, 1), 3);
         VQ_EventParser* key = nullptr;
         VQ_EventParser* value = nullptr;
         VQ_EventParser* d = p->functions.getRefValue(p, 1);
         d->functions.getDictPair(d, 0, &key, &value);
         EXPECT_STREQ(key->functions.getString(key, 0), "k:1");
         EXPECT_EQ(value->functions.getInt(value, 0), 4);
         VQ_EventParser* e = p->functions.getRefValue(p, 2);
         EXPECT_STREQ(e->typeName, "pkg.Inner");
         EXPECT_STREQ(e->functions.getString(e, 0), "(");
       }},
      {"any and optional",
       [](VQ_EventWriter* w) {
         // No type name is given, so the any value takes it from the kind. The check reads it back
         // as 0, the number for integer.
         w->functions.addAny(w, VQ_EVENT_VALUE_INTEGER, 7, nullptr);
         w->functions.addOptional(w, VQ_EVENT_VALUE_STRING, payload("o,p"));
         w->functions.addOptional(w, VQ_EVENT_VALUE_NONE, 0);
       },
       [](VQ_EventParser* p) {
         VQ_EventParser* any = p->functions.getRefValue(p, 0);
         EXPECT_EQ(VQ_EventParser_toType(any->functions.getAnyType(any, 0)), 0);
         EXPECT_EQ(any->functions.getInt(any, 1), 7);
         VQ_EventParser* optional = p->functions.getRefValue(p, 1);
         EXPECT_FALSE(optional->functions.isOptionalEmpty(optional));
         EXPECT_STREQ(optional->functions.getString(optional, 0), "o,p");
         VQ_EventParser* empty = p->functions.getRefValue(p, 2);
         EXPECT_TRUE(empty->functions.isOptionalEmpty(empty));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_EventWriter* writer = VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, "pkg.Event");
    c.fill(writer);
    // The text is a separate buffer that outlives the writer and has to be freed by the caller.
    char* text = writer->functions.toString(writer);
    VQ_EventWriter_dtor(writer);
    SCOPED_TRACE(text);
    Parser parser(VQ_EventParser_ctor(text));
    EXPECT_STREQ(parser->typeName, "pkg.Event");
    c.check(parser.get());
    // The parser goes before the text it was made from, so the order holds even if it still refers
    // to that buffer.
    parser.reset();
    free(text);
  }
}

}  // namespace
