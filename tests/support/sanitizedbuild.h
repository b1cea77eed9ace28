#ifndef SANITIZEDBUILD_H
#define SANITIZEDBUILD_H

// Whether this build runs under AddressSanitizer or ThreadSanitizer, as gcc
// (__SANITIZE_*__) or clang (__has_feature) tell it: such a build is several
// times slower and holds freed memory back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

#endif
