// The failure path of the iterator checks of maps and lists: the guard
// against using a position after its container changed.
//
// A failed check throws std::runtime_error with the given text, unless the
// environment variable VQ_SKIP_DATA_T_ITERATOR_CHECKS exists (any value,
// empty included) at that moment; then the call returns and the operation
// goes on as if the check had passed. The environment is consulted only when
// a check fails, so passing checks cost nothing.
//
// Thread safety: may be called from any thread.
#ifndef CONNECTIVITY_ITERATOR_CHECK_H
#define CONNECTIVITY_ITERATOR_CHECK_H

namespace com::tarnwell::connectivity10_11_1::details {

inline constexpr const char kDifferentMaps[] = "Invalid comparison of iterators into different maps";
inline constexpr const char kMapModified[] = "Iterator invalidated by modifying map";
inline constexpr const char kListModified[] = "Iterator invalidated by modifying list";

void iterator_check_failed(const char* message);

}  // namespace com::tarnwell::connectivity10_11_1::details

#endif
