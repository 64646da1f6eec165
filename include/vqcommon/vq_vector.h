/* Vector: a growable array of untyped pointers behind plain C-callable
 * functions, with optional callbacks that compare, copy and release elements.
 *
 * Behaviour callers see and may rely on:
 *   - vq_Vector_add appends; when the array is full its capacity becomes twice
 *     the size (1 when empty).
 *   - vq_Vector_remove(v, i) moves the last element into slot i: the order of
 *     the remaining elements is not kept.
 *   - A vector created with the shrink flag gives storage back once at most a
 *     quarter of it is used, never going below what it needs to hold its
 *     elements.
 *   - The release callback runs on elements that leave through set, remove,
 *     removeAll, cleanup and dtor; clear drops elements without it.
 *
 * The vector never copies elements unless its insert callback does; the
 * release callback is where such copies are freed. Memory comes from
 * vq_malloc, so exhaustion ends the process instead of returning null.
 *
 * Thread safety: none. A vector is used by one thread at a time or under the
 * caller's lock. */
#ifndef VQCOMMON_VQ_VECTOR_H
#define VQCOMMON_VQ_VECTOR_H

#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

/* Returns 0 when element matches key (used by vq_Vector_find). */
typedef int (*VQ_VectorCompareFunction)(const void* element, const void* key);
/* Returns the pointer to store in place of element (e.g. a copy), or null to
 * store element as given. */
typedef void* (*VQ_VectorInsertFunction)(const void* element);
/* Called on an element that leaves the vector; its result is handed back to
 * the caller of set and remove. */
typedef void* (*VQ_VectorReleaseFunction)(void* element);

/* The fields are visible so that a Vector can live in caller storage; read
 * them through the functions below and never write them. */
typedef struct Vector {
  uint32_t size;
  uint32_t capacity;
  uint32_t initialCapacity;
  bool shrink;
  void** elements; /* capacity slots; null while capacity is 0 */
  VQ_VectorCompareFunction compare;
  VQ_VectorInsertFunction insert;
  VQ_VectorReleaseFunction release;
} Vector;

/* Any callback may be null. The element array gets initialCapacity slots. */
VQ_COMMON_API Vector* vq_Vector_ctor(VQ_VectorCompareFunction compare, VQ_VectorInsertFunction insert,
                                     VQ_VectorReleaseFunction release, uint32_t initialCapacity, bool shrink);
VQ_COMMON_API void vq_Vector_init(Vector* vector, VQ_VectorCompareFunction compare, VQ_VectorInsertFunction insert,
                                  VQ_VectorReleaseFunction release, uint32_t initialCapacity, bool shrink);
/* Releases every element, then the element array (for vq_Vector_init). */
VQ_COMMON_API void vq_Vector_cleanup(Vector* vector);
/* vq_Vector_cleanup, then frees a vector made by vq_Vector_ctor. */
VQ_COMMON_API void vq_Vector_dtor(Vector* vector);

VQ_COMMON_API uint32_t vq_Vector_size(const Vector* vector);
VQ_COMMON_API bool vq_Vector_empty(const Vector* vector);

/* Appends element (or what the insert callback returns for it) and returns
 * its index, the old size. */
VQ_COMMON_API uint32_t vq_Vector_add(Vector* vector, const void* element);
/* The element at index, or null when index >= size. */
VQ_COMMON_API void* vq_Vector_get(const Vector* vector, uint32_t index);
/* Null when index >= size. Otherwise stores element as given (no insert
 * callback) and returns the old element, or the release callback's result
 * for it when there is one. */
VQ_COMMON_API void* vq_Vector_set(Vector* vector, uint32_t index, const void* element);
/* Null when index >= size. Otherwise removes the element, moving the last
 * element into its slot, and returns it, or the release callback's result
 * for it when there is one. */
VQ_COMMON_API void* vq_Vector_remove(Vector* vector, uint32_t index);
/* True when some element compares equal to key; *index (when index is not
 * null) receives the first such index. False without a compare callback. */
VQ_COMMON_API bool vq_Vector_find(const Vector* vector, const void* key, uint32_t* index);
/* Releases every element in index order, then empties the vector. */
VQ_COMMON_API void vq_Vector_removeAll(Vector* vector);
/* Empties the vector without the release callback. */
VQ_COMMON_API void vq_Vector_clear(Vector* vector);

VQ_END_DECLS

#endif
