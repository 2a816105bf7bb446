/* Common definitions of the libzolt C interface. */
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

/* Functions of the public interface; everything else in libzolt.so stays hidden. */
#define ZOLT_API __attribute__((visibility("default")))

/* Marks a fallible function: ignoring its result draws a warning in C and in C++. In C++ a
 * cast to void says the result is dropped on purpose; C compilers take no such cast, so C
 * callers test the result. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define ZOLT_NODISCARD [[nodiscard]]
#else
#define ZOLT_NODISCARD __attribute__((warn_unused_result))
#endif

#endif
