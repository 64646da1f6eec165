// vqtl::StringUtil: writes and reads texts as double-quoted strings with
// backslash escapes, the form in which event streams carry string values.
//
// Five escapes are used, the same both ways: \t (tab), \n (line feed),
// \r (carriage return), \" (double quote) and \\ (backslash). Every other
// byte stands for itself, so parse() reads back exactly what toString()
// wrote.
//
// Thread safety: stateless; the functions may be called from any thread.
#ifndef VQCLIENT_VQTL_STRINGUTIL_H
#define VQCLIENT_VQTL_STRINGUTIL_H

namespace com::veloq {
class StringBuffer;
}

namespace vqtl {

class StringUtil {
 public:
  StringUtil() = delete;

  // Reads the quoted string whose opening double quote p points at.
  // On success returns a NUL-terminated unescaped copy from malloc (the
  // caller releases it with free), sets length to its length and leaves p at
  // the closing quote.
  // When p does not point at a double quote, or the text ends (NUL) before
  // the closing quote, returns null and sets p to null; length is unchanged.
  // When the string holds an escape other than the five, returns null, sets
  // length to 0 and leaves p at the closing quote.
  // Never reads past the NUL that ends the text. Exhausted memory ends the
  // process through vq_outOfMemory().
  static char* parse(const char*& p, unsigned long& length);

  // Appends the NUL-terminated text to out as a quoted string, without a
  // terminator.
  static void toString(const char* text, com::veloq::StringBuffer& out);

  // Whether toString writes byte c as one of the five escapes.
  static bool escapes(char c);
};

}  // namespace vqtl

#endif
