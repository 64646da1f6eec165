// A program on the allocation interposer, for MallocInterposer_test: each
// scenario named on the command line allocates through the process's own
// functions and prints what the tracked total did, one "name=value" a line.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "MallocInterposer.h"
#include "vqcommon/vq_memory.h"

namespace {

// Keeps the compiler from pairing away allocations whose result is unused.
void* volatile g_sink;
volatile size_t g_huge = SIZE_MAX - 8;

long long delta(int64_t before) { return static_cast<long long>(getMallocMemoryAllocated() - before); }
int aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

void counts() {
  int64_t start = getMallocMemoryAllocated();
  void* block = malloc(100);
  g_sink = block;
  printf("malloc=%lld\n", delta(start));
  printf("aligned16=%d\n", aligned(block, 16));
  printf("usable=%d\n", malloc_usable_size(block) >= 100 ? 1 : 0);
  free(block);
  printf("free=%lld\n", delta(start));

  void* wide = aligned_alloc(64, 100);
  g_sink = wide;
  printf("aligned_alloc=%lld aligned64=%d\n", delta(start), aligned(wide, 64));
  free(wide);
  void* posix = nullptr;
  int rc = posix_memalign(&posix, 128, 10);
  printf("posix_memalign=%d aligned128=%d\n", rc, aligned(posix, 128));
  free(posix);
  void* page = valloc(10);
  printf("valloc_aligned=%d\n", aligned(page, static_cast<size_t>(sysconf(_SC_PAGESIZE))));
  free(page);

  auto* zeroed = static_cast<unsigned char*>(calloc(3, 5));
  int allZero = 1;
  for (int i = 0; i < 15; ++i) allZero &= zeroed[i] == 0;
  printf("calloc_zero=%d\n", allZero);
  free(zeroed);

  // The library's own allocations (strdup, C++ new, aligned new) come back
  // through the same functions.
  // reallocarray of glibc would reallocate a tracked block from the wrong
  // address; the interposer's own goes through realloc.
  void* grown = reallocarray(nullptr, 10, 10);
  grown = reallocarray(grown, 100, 10);
  g_sink = grown;
  printf("reallocarray=%lld\n", delta(start));
  free(grown);

  char* copy = strdup("text");
  free(copy);
  std::string* text = new std::string(200, 'x');
  delete text;
  struct alignas(256) Wide {
    char bytes[256];
  };
  Wide* w = new Wide;
  printf("new_aligned256=%d\n", aligned(w, 256));
  delete w;
  printf("end=%lld\n", delta(start));
}

// Whether C++ text lands on the system library's heap.
void source() {
  const size_t before = mallinfo2().uordblks;
  std::vector<std::string*> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(new std::string(200, 'x'));
  const size_t after = mallinfo2().uordblks;
  printf("system_heap_grew=%d\n", after >= before + 1000 * 200 ? 1 : 0);
  for (std::string* text : texts) delete text;
}

void wrap() {
  g_sink = malloc(g_huge);
  printf("survived\n");
}

}  // namespace

int main(int argc, char** argv) {
  vq_installOutOfMemoryCatcher();
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc > 1 && strcmp(argv[1], "counts") == 0) counts();
  if (argc > 1 && strcmp(argv[1], "wrap") == 0) wrap();
  if (argc > 1 && strcmp(argv[1], "source") == 0) source();
  return 0;
}
