/* Dynamic libraries loaded by UTF-8 file name.
 *
 * Plug-ins and optional dependencies are opened here. Every function that can
 * fail returns null on success and otherwise an allocated error text (the
 * dynamic loader's own message, or "Unknown error" when it gives none) that
 * the caller releases with vq_free.
 *
 * Thread safety: every function may be called from any thread; the loader's
 * error text is per thread. */
#ifndef VQCOMMON_VQ_LIBRARY_H
#define VQCOMMON_VQ_LIBRARY_H

#include <stdbool.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

/* Opens the library with every symbol resolved at once. On success *handle is
 * set; on failure *handle is null. A name without '/' is searched for as
 * dlopen(3) searches, then in $VELOQ_HOME/lib (the installation's libraries,
 * the shipped plug-ins among them); the error text is that of the first
 * search. */
VQ_COMMON_API char* vq_loadLibraryUTF8(void** handle, const char* path);
/* On success *address holds the symbol's address (which may itself be null);
 * on failure *address is null. */
VQ_COMMON_API char* vq_findLibrarySymbol(void** address, void* handle, const char* name);
/* Releases one load of the library; a null handle has nothing to release. */
VQ_COMMON_API char* vq_unloadLibrary(void* handle);
/* True when the library is not loaded in the process at the moment. Asking
 * loads nothing and leaves the library's load count as it was. */
VQ_COMMON_API bool vq_assertUnloadedLibrary(const char* path);

VQ_END_DECLS

#endif
