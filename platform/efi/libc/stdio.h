// Just enough of stdio for the dependencies' headers: there are no files on the driver
// image (fonts and pictures come from memory), so FILE is opaque and no function is
// declared; none of the libraries as configured calls one. The system's own formatted
// printer lives in platform/lib.
#pragma once

#include <stdarg.h>
#include <stddef.h>

typedef struct EfiNoFile FILE;

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
