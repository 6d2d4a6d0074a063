// TV_ASSERT: a check of an invariant the code itself keeps (not of input), active in debug
// and sanitizer builds and compiled out in release builds.
//
// A failed assertion prints the condition, the message and the place on standard error and
// aborts the program, so a test that meets one fails. Builds define TALVORENT_ASSERTIONS to
// have them on; without it they are on unless NDEBUG is defined. In a build without them the
// condition is not evaluated (it must have no effect the program depends on).
#pragma once

#if defined(TALVORENT_ASSERTIONS) || !defined(NDEBUG)
#define TV_ASSERTIONS_ON 1
#else
#define TV_ASSERTIONS_ON 0
#endif

namespace tv {
[[noreturn]] void AssertionFailed(const char* condition, const char* message, const char* file, int line);
}  // namespace tv

#if TV_ASSERTIONS_ON
#define TV_ASSERT(condition, message) \
    ((condition) ? void(0) : ::tv::AssertionFailed(#condition, message, __FILE__, __LINE__))
#else
#define TV_ASSERT(condition, message) void(sizeof(!(condition)))
#endif
