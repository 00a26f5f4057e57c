// Whether this test build runs under AddressSanitizer or ThreadSanitizer: GCC says so with its own
// macros, clang through __has_feature (clang 14 defines neither of GCC's).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VT_TEST_SANITIZED 1
#endif
#endif
#ifndef VT_TEST_SANITIZED
#define VT_TEST_SANITIZED 0
#endif
