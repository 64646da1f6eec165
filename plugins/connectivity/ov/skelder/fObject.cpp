/*
 * Turns the held variant into text, an element count or an array flag, mostly by std::visit on the
 * type really stored. The textOf overloads do the formatting, and the vector one calls back into
 * the scalar ones. The type code in type_ is consulted only where the variant cannot tell, and in
 * the error text.
 */
#include "fObject.h"

#include <cstdio>

#include "sExceptions.h"

namespace com::vontix::foundation::fbase {
namespace {

std::string textOf(const std::string& v) { return v; }
std::string textOf(bool v) { return v ? "true" : "false"; }
// Characters print as signed numbers whatever the platform's plain char is: 'A' gives "65" and the
// byte 0xFF gives "-1".
std::string textOf(char v) { return std::to_string(static_cast<int>(static_cast<signed char>(v))); }
std::string textOf(uint8_t v) { return std::to_string(static_cast<unsigned>(v)); }
std::string textOf(double v) {
  char text[32];
  // Seventeen significant digits let a double be read back exactly, so 0.1 prints as
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
std::string textOf(float v) { return textOf(static_cast<double>(v)); }
template <typename T>
std::string textOf(T v) requires std::is_integral_v<T> {
  return std::to_string(v);
}
template <typename T>
std::string textOf(const std::vector<T>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ",";
    // The cast turns the proxy that std::vector<bool> yields into a real bool, so the right
    // overload is chosen.
    text += textOf(static_cast<T>(values[i]));
  }
  return text + "]";
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace

bool fObject::isArray() const {
  // A DICTIONARY_ARRAY holds std::monostate here, so only its code shows that it is an array.
  return type_ == DICTIONARY_ARRAY ||
         std::visit([](const auto& v) { return IsVector<std::decay_t<decltype(v)>>::value; }, value_);
}

int fObject::getSize() const {
  return std::visit(
      [](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (IsVector<T>::value) {
          return static_cast<int>(v.size());
        } else {
          return 1;
        }
      },
      value_);
}

std::string fObject::toString() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "";
        } else {
          return textOf(v);
        }
      },
      value_);
}

void fObject::wrongKind() const {
  // Reached when the variant holds another type than the getter asks for; nothing is converted, so
  // getLong on an INTEGER value ends here too.
  throw com::vontix::skelder::client::sIllegalArgumentException("Property value of type " + std::to_string(type_) +
                                                                " read as another type");
}

}  // namespace com::vontix::foundation::fbase
