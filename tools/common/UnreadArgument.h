// UnreadArgument: the line a tool prints before its texts for a refused
// command line, naming the argument it could not read, so that a user who
// mistyped one word finds it without reading the whole usage text. Every
// tool words these lines alike.
//
// Thread safety: pure functions.
#ifndef VQTOOLS_COMMON_UNREADARGUMENT_H
#define VQTOOLS_COMMON_UNREADARGUMENT_H

#include <string>
#include <vector>

namespace com::veloq::tools {

// The options a usage text names: each word of text that begins with "-"
// and a letter, without the punctuation that follows it ("--help", "-p").
std::vector<std::string> optionsNamedIn(const std::string& usage);

// "Unknown option: <arg>", with " (did you mean <option>?)" when one of
// options differs from arg only in the case of its letters.
std::string unknownOption(const std::string& arg, const std::vector<std::string>& options);

// "Missing value after <option>".
std::string missingValue(const std::string& option);

// "Invalid <what>: <value>".
std::string invalidValue(const std::string& what, const std::string& value);

// "Invalid <what>: <value> (<option> takes a whole number from <least> to
// <most>)": the refusal of a number that is not one or lies outside its
// range.
std::string outOfRange(const std::string& what, const std::string& value, const std::string& option, long long least,
                       long long most);

// "Unknown <what>: <value> (the <what>s are <A>, <B> and <C>)", with
// "; did you mean <B>?" before the closing bracket when value is one of
// known in another case.
std::string unknownName(const std::string& what, const std::string& value, const std::vector<std::string>& known);

}  // namespace com::veloq::tools

#endif
