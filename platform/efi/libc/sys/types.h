// off_t and ssize_t, which zlib's headers name; the driver image has no files to seek.
#pragma once

#include <stddef.h>

typedef long long off_t;
typedef long long ssize_t;
