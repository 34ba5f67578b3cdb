// Just enough of stdio for the dependencies' headers: there are no files on the driver
// image (fonts and pictures come from memory), so FILE is opaque and only the formatted
// printers into a buffer exist.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EfiNoFile FILE;

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

// %d %i %u %x %X %o %c %s %p %% with flags "-0 +#", width, precision and the l, ll, z, h
// length modifiers; no floating point.
int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
int snprintf(char* buffer, size_t size, const char* format, ...);

#ifdef __cplusplus
}
#endif
