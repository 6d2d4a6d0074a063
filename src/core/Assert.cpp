/*
 * Ends the process on a failed assertion, without running destructors or exit handlers.
 */
#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace tv {

void AssertionFailed(const char* condition, const char* message, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, message, condition);
    // abort need not flush stdio, so a buffered report could be lost.
    std::fflush(stderr);
    std::abort();
}

}  // namespace tv
