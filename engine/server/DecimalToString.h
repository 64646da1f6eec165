// decimalToString: a number as decimal text for the engine's HTTP pages and
// management answers. With a precision above 0 the text is in fixed notation
// with that many digits after the point (2.5 with 2 gives "2.50"); with 0 it
// is the stream's default notation ("2.5"). Never throws: a failure of the
// conversion gives the empty text.
//
// Thread safety: no shared state.
#ifndef VQENGINE_SERVER_DECIMALTOSTRING_H
#define VQENGINE_SERVER_DECIMALTOSTRING_H

#include <sstream>
#include <string>

namespace com::veloq::zavuvivivu {

template <typename T>
std::string decimalToString(T value, unsigned long precision) {
  try {
    std::ostringstream out;
    if (precision != 0) {
      out.setf(std::ios::fixed, std::ios::floatfield);
      out.precision(static_cast<std::streamsize>(precision));
    }
    out << value;
    return out.str();
  } catch (...) {
    return std::string();
  }
}

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_SERVER_DECIMALTOSTRING_H
