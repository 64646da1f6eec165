// AnswerLimit: how long a tool waits for each answer of the component it
// talks to. A program that takes the connection and never answers (a
// stopped server, another program on the port) would otherwise hold the
// tool for ever; past the limit the request fails with a line that names
// the endpoint and says that no answer came. Every tool has the same
// default and the same option to change it.
//
// Thread safety: applyAnswerLimit sets a process-wide value; call it before
// the tool's first request.
#ifndef VQTOOLS_COMMON_ANSWERLIMIT_H
#define VQTOOLS_COMMON_ANSWERLIMIT_H

#include <cstddef>
#include <string>

namespace com::veloq::tools {

// The limit when the command line sets none.
constexpr int kDefaultAnswerSeconds = 10;
// The option that sets it, and its usage text.
constexpr const char* kAnswerOption = "--timeout";
constexpr const char* kAnswerOptionUsage = "Fail a request that has no answer within <num> seconds (default 10)";

// The option's usage line, as the tools' usage texts lay theirs out: the
// option indented as a long form after a short one, its text from column.
std::string answerUsageLine(size_t column);

// The most seconds the option takes: a day.
constexpr int kMostAnswerSeconds = 86400;

// The seconds text names, when it is a whole number from 1 to
// kMostAnswerSeconds; else 0.
int answerSecondsOf(const char* text);
// The refusal of a value that answerSecondsOf refuses, naming the option
// and its range.
std::string invalidAnswerSeconds(const char* text);

// Makes every request of the process wait at most seconds for its answer,
// over HTTP and over the messaging connections alike; a request the engine
// acknowledges later (an injection) waits while the engine still answers a
// ping within that limit.
void applyAnswerLimit(int seconds);

}  // namespace com::veloq::tools

#endif
