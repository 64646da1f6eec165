// Vector: growable array of untyped pointers with optional callbacks.
#include "vqcommon/vq_vector.h"

#include <cstdint>
#include <cstring>

#include "vqcommon/vq_memory.h"

namespace {

// Moves the elements into a new zero-filled array of newCapacity slots (none
// for 0) and frees the old one.
void reallocate(Vector* v, uint32_t newCapacity) {
  void** elements = nullptr;
  if (newCapacity != 0) {
    elements = static_cast<void**>(vq_malloc(sizeof(void*) * newCapacity));
    memset(elements, 0, sizeof(void*) * newCapacity);
    if (v->size != 0) memcpy(elements, v->elements, sizeof(void*) * v->size);
  }
  vq_free(v->elements);
  v->elements = elements;
  v->capacity = newCapacity;
}

void releaseAll(Vector* v) {
  if (v->release == nullptr) return;
  for (uint32_t i = 0; i < v->size; ++i) v->release(v->elements[i]);
}

// After removeAll and clear: a shrinking vector goes back to its initial size.
void emptied(Vector* v) {
  v->size = 0;
  if (v->shrink && v->capacity > v->initialCapacity) reallocate(v, v->initialCapacity);
}

// A shrinking vector gives storage back once at most a quarter is used. The
// new capacity is the smallest halving of the old one that still holds the
// elements with room to spare, doubled again; an empty vector goes back to
// its initial capacity.
void shrinkAfterRemove(Vector* v) {
  if (!v->shrink || v->size > v->capacity / 4 || v->capacity <= v->initialCapacity) return;
  uint32_t newCapacity;
  if (v->size == 0) {
    newCapacity = v->initialCapacity;
  } else {
    uint32_t c = v->capacity;
    do {
      if (c < v->initialCapacity) break;
      c /= 2;
    } while (v->size < c);
    newCapacity = 2 * c;
  }
  reallocate(v, newCapacity);
}

// What leaves the vector: the element, or the release callback's result.
void* released(const Vector* v, void* element) {
  return v->release != nullptr ? v->release(element) : element;
}

}  // namespace

extern "C" {

Vector* vq_Vector_ctor(VQ_VectorCompareFunction compare, VQ_VectorInsertFunction insert,
                       VQ_VectorReleaseFunction release, uint32_t initialCapacity, bool shrink) {
  Vector* v = static_cast<Vector*>(vq_malloc(sizeof(Vector)));
  vq_Vector_init(v, compare, insert, release, initialCapacity, shrink);
  return v;
}

void vq_Vector_init(Vector* v, VQ_VectorCompareFunction compare, VQ_VectorInsertFunction insert,
                    VQ_VectorReleaseFunction release, uint32_t initialCapacity, bool shrink) {
  v->size = 0;
  v->capacity = 0;
  v->initialCapacity = initialCapacity;
  v->shrink = shrink;
  v->elements = nullptr;
  v->compare = compare;
  v->insert = insert;
  v->release = release;
  reallocate(v, initialCapacity);
}

void vq_Vector_cleanup(Vector* v) {
  releaseAll(v);
  vq_free(v->elements);
  v->elements = nullptr;
  v->size = 0;
  v->capacity = 0;
}

void vq_Vector_dtor(Vector* v) {
  if (v == nullptr) return;
  vq_Vector_cleanup(v);
  vq_free(v);
}

uint32_t vq_Vector_size(const Vector* v) { return v->size; }

bool vq_Vector_empty(const Vector* v) { return v->size == 0; }

uint32_t vq_Vector_add(Vector* v, const void* element) {
  if (v->size == v->capacity) {
    // The index type bounds the vector; past it there is no memory to give.
    if (v->size == UINT32_MAX) vq_outOfMemory();
    uint32_t newCapacity = v->size == 0 ? 1 : (v->size > UINT32_MAX / 2 ? UINT32_MAX : 2 * v->size);
    reallocate(v, newCapacity);
  }
  void* stored = v->insert != nullptr ? v->insert(element) : nullptr;
  v->elements[v->size] = stored != nullptr ? stored : const_cast<void*>(element);
  return v->size++;
}

void* vq_Vector_get(const Vector* v, uint32_t index) { return index < v->size ? v->elements[index] : nullptr; }

void* vq_Vector_set(Vector* v, uint32_t index, const void* element) {
  if (index >= v->size) return nullptr;
  void* old = v->elements[index];
  v->elements[index] = const_cast<void*>(element);
  return released(v, old);
}

void* vq_Vector_remove(Vector* v, uint32_t index) {
  if (index >= v->size) return nullptr;
  void* element = v->elements[index];
  --v->size;
  v->elements[index] = v->elements[v->size];
  v->elements[v->size] = nullptr;
  shrinkAfterRemove(v);
  return released(v, element);
}

bool vq_Vector_find(const Vector* v, const void* key, uint32_t* index) {
  if (v->compare == nullptr) return false;
  for (uint32_t i = 0; i < v->size; ++i) {
    if (v->compare(v->elements[i], key) == 0) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

void vq_Vector_removeAll(Vector* v) {
  releaseAll(v);
  emptied(v);
}

void vq_Vector_clear(Vector* v) { emptied(v); }

}  // extern "C"
