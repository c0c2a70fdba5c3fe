// Heap blocks of the library. Every allocation whose failure the library reports goes
// through here, so that tests can make the n-th one fail.
#pragma once

#include <cstddef>

namespace krom {

void* krom_malloc(std::size_t n);
void* krom_realloc(void* p, std::size_t n);
void krom_free(void* p);

// Tests: from the n-th allocation of the calling thread from now on (1 = the next one)
// every allocation of that thread fails, until the next call; 0 switches it off.
void test_fail_alloc_after(long n);

}  // namespace krom
