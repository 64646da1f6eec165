/* Loading of transport and codec libraries by their configured name. A
 * LibraryInfo records one plug-in: its name, its library name and the file
 * "lib" + library name + ".so", found by the dynamic loader's search rules.
 * A library name holding "/" or ".." is refused: it would name a file
 * outside those rules.
 *
 * Thread safety: a LibraryInfo belongs to one caller at a time. */
#ifndef VQIAF_VQ_LIBRARYMANAGER_H
#define VQIAF_VQ_LIBRARYMANAGER_H

#include <stdbool.h>
#include <stddef.h>

#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* The common head of a manager's record; managers append their fields. */
typedef struct LibraryInfo {
  char* name;
  char* libraryName; /* null for a Java plug-in */
  char* fileName;    /* null without library name */
  void* handle;      /* null until loaded */
} LibraryInfo;

/* A zeroed record of size bytes (at least sizeof(LibraryInfo)). */
VQ_IAF_API LibraryInfo* vq_LibraryInfo_ctor(size_t size, const char* name, const char* libraryName);
/* Unloads a loaded library and frees the record; null is ignored. */
VQ_IAF_API void vq_LibraryInfo_dtor(LibraryInfo* info);
/* On failure *error is a heap text for the caller. */
VQ_IAF_API bool vq_LibraryManager_loadLibrary(LibraryInfo* info, char** error);
VQ_IAF_API bool vq_LibraryManager_unloadLibrary(LibraryInfo* info, char** error);
VQ_IAF_API void* vq_LibraryManager_lookup(LibraryInfo* info, const char* symbol, char** error);
/* strcmp of two names that may be null: both null 0, only a null -1,
 * only b null 1. */
VQ_IAF_API int nullorstrcmp(const char* a, const char* b);

VQ_IAF_END_DECLS

#endif
