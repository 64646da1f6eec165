// Logger: how every object of a connectivity plug-in library logs: by
// category, through the host's logging entry (trw_log_at), which formats the
// line and writes it with the host's time stamp, level and thread columns.
//
//   Logger logger("connectivity.myCodec.chain1");
//   logger.log<TRW_LOG_WARN>("Dropped %ld of %s", long(n), name.c_str());
//   logger.log(level, "Exception from %s: %s", where, e.what());
//   logger.fatal(text);   // a ready text, never read as a format
//
// Every line starts with the category in angle brackets and a blank: the
// format is "<%s> " followed by the caller's, and the category travels as
// its first argument, so a "%" in a category is never read as a conversion.
// The arguments travel through a C variable-argument list, so only plain C
// values are accepted (texts as const char*, numbers, enumerations,
// pointers): passing a std::string does not compile.
//
// The category's threshold is read once, when the logger is made; a later
// change of the host's level reaches only loggers made after it. A disabled
// level costs one integer comparison. A null format at an enabled level
// throws std::logic_error.
//
// Thread safety: immutable after construction; any thread may log through
// one logger at once.
#ifndef VQ_CONNECTIVITY_SDK_LOGGER_H
#define VQ_CONNECTIVITY_SDK_LOGGER_H

#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "connectivity/trw_log.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace logger_details {
template <typename A>
inline constexpr bool kPlainArgument = std::is_arithmetic_v<A> || std::is_enum_v<A> || std::is_pointer_v<A>;
}  // namespace logger_details

class Logger {
 public:
  explicit Logger(const std::string& category)
      : category_(category), prefix_(category), level_(trw_get_log_level(category_.c_str())) {}
  Logger(const Logger&) = default;
  Logger& operator=(const Logger&) = default;

  const std::string& getCategory() const noexcept { return category_; }
  // The threshold read at construction: 1 (FATAL) to 6 (TRACE), 0 for none.
  trw_log_level_t getLevel() const noexcept { return level_; }
  bool isEnabled(trw_log_level_t at) const noexcept { return level_ >= at; }

  // At a level fixed at compile time.
  template <trw_log_level_t L, typename... Args>
  void log(const char* format, Args... args) const {
    if (level_ >= L) write(L, format, args...);
  }
  // At a level given at run time.
  template <typename... Args>
  void log(trw_log_level_t at, const char* format, Args... args) const {
    if (level_ >= at) write(at, format, args...);
  }
  // A ready text at FATAL: a "%" in it is printed as it stands.
  void fatal(const std::string& text) const { log<TRW_LOG_FATAL>("%s", text.c_str()); }

 private:
  static constexpr char kLead[] = "<%s> ";
  static constexpr size_t kLeadLength = sizeof(kLead) - 1;
  // Formats up to this length are prefixed on the stack.
  static constexpr size_t kShortFormat = 256;

  // Out of line and away from the callers' code: the test at each call site
  // stays one compare and branch.
  template <typename... Args>
  [[gnu::noinline, gnu::cold]] void write(trw_log_level_t at, const char* format, Args... args) const {
    static_assert((logger_details::kPlainArgument<Args> && ...),
                  "Logger arguments travel through a C variable-argument list: pass c_str(), numbers or enums");
    if (format == nullptr) throw std::logic_error("Logger::log: null format");
    size_t length = std::strlen(format);
    if (length < kShortFormat) {
      char prefixed[kLeadLength + kShortFormat];
      std::memcpy(prefixed, kLead, kLeadLength);
      std::memcpy(prefixed + kLeadLength, format, length + 1);
      trw_log_at(category_.c_str(), at, prefixed, prefix_.c_str(), args...);
    } else {
      std::string prefixed = std::string(kLead) + format;
      trw_log_at(category_.c_str(), at, prefixed.c_str(), prefix_.c_str(), args...);
    }
  }

  std::string category_;
  std::string prefix_;
  trw_log_level_t level_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
