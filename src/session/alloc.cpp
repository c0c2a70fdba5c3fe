#include "session/alloc.h"

#include <cstdlib>

namespace krom {

namespace {
// Per thread: a test that makes its own thread's allocations fail leaves other threads'
// sessions alone.
thread_local long g_fail_countdown = 0;
thread_local bool g_failing = false;

bool injected_failure() {
    if (g_failing) return true;
    if (g_fail_countdown <= 0) return false;
    g_failing = --g_fail_countdown == 0;
    return g_failing;
}
}  // namespace

void* krom_malloc(std::size_t n) {
    if (injected_failure()) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}

void* krom_realloc(void* p, std::size_t n) {
    if (injected_failure()) return nullptr;
    return std::realloc(p, n == 0 ? 1 : n);
}

void krom_free(void* p) { std::free(p); }

void test_fail_alloc_after(long n) {
    g_fail_countdown = n;
    g_failing = false;
}

}  // namespace krom
