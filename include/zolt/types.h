/* Common definitions of the libzolt C interface.
 *
 * Argument names carry a prefix that says what they hold: sz a NUL-terminated string or a
 * caller's character buffer, p a pointer (pp a pointer to a pointer, pfn a function), cb a
 * size in bytes (a buffer's size is cb and the buffer's name: szOut, cbOut), n a number of
 * elements, f a yes/no flag, i any other integer (a bit set, kind, mode, index or id).
 * Prefixes combine: pcbOut points to a byte count. */
#ifndef ZOLT_TYPES_H
#define ZOLT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZOLT_BEGIN_DECLS extern "C" {
#define ZOLT_END_DECLS }
#else
#define ZOLT_BEGIN_DECLS
#define ZOLT_END_DECLS
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
/* Marks a function of the public interface; everything else in libzolt.so stays hidden.
 * The standard attribute form, so that ZOLT_NODISCARD may follow it (clang takes no
 * [[...]] after __attribute__). */
#define ZOLT_API [[gnu::visibility("default")]]
#else
/* Marks a function of the public interface; everything else in libzolt.so stays hidden. */
#define ZOLT_API __attribute__((visibility("default")))
#endif

/* Marks a fallible function: ignoring its result draws a warning in C and in C++. In C++ a
 * cast to void says the result is dropped on purpose; C compilers take no such cast, so C
 * callers test the result. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define ZOLT_NODISCARD [[nodiscard]]
#else
#define ZOLT_NODISCARD __attribute__((warn_unused_result))
#endif

#endif
