// assert() of the dependencies: compiled out, as in their release builds.
#pragma once

#undef assert
#define assert(condition) ((void)0)
