// WholeNumber: reads a number typed as an option or a setting, whole.
//
// A value is taken only when its text is one number from end to end (blanks
// around it allowed, as a shell or a YAML scalar may leave them) and lies
// within the range its user can take. Anything else (no digits, text after
// the number, a value past the range, an infinity or NaN) gives no value, so
// that the caller refuses the text as it was typed instead of acting on a
// part of it, on a value wrapped round, or on one that makes a loop spin or a
// sleep overflow. The tools' options, the server's command line and its
// settings all read their numbers here.
//
// Thread safety: pure functions; may be called from any thread at once.
#ifndef VQCLIENT_PLATFORM_WHOLENUMBER_H
#define VQCLIENT_PLATFORM_WHOLENUMBER_H

#include <optional>
#include <string>
#include <string_view>

namespace com::veloq {

// The integer that text spells, in [least, most]. base is 10, or 0 for the
// C forms ("0x" hexadecimal, "0b" binary, a leading 0 octal); an optional
// sign.
std::optional<long long> wholeInteger(std::string_view text, long long least, long long most, int base = 10);

// The same for an unsigned range, up to 2^64-1; a minus sign gives none.
std::optional<unsigned long long> wholeUnsigned(std::string_view text, unsigned long long least,
                                                unsigned long long most, int base = 10);

// Where text lies against [least, most], so that a refusal can say why: a
// whole integer within, below or above them (above also past what any
// 64-bit type holds), or no whole integer at all.
enum class WholeFit { kWithin, kBelow, kAbove, kNoInteger };
WholeFit wholeIntegerFit(std::string_view text, long long least, long long most, int base = 10);
WholeFit wholeUnsignedFit(std::string_view text, unsigned long long least, unsigned long long most, int base = 10);

// The finite decimal number that text spells, in [least, most].
std::optional<double> wholeReal(std::string_view text, double least, double most);

// What is wrong with text as an integer of [least, most] (or a real, for
// wholeRealFault), as a clause that a refusal puts after its own text:
// "it is not a whole number" for "1e12", "it is hexadecimal, which is not
// taken here" for "0x10" in base 10, "it has text after its number" for
// "5x", "it is past its bound of 100" for "101"; empty when text is taken.
std::string wholeIntegerFault(std::string_view text, long long least, long long most, int base = 10);
std::string wholeUnsignedFault(std::string_view text, unsigned long long least, unsigned long long most,
                               int base = 10);
std::string wholeRealFault(std::string_view text, double least, double most);

}  // namespace com::veloq

#endif
