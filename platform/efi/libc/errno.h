// errno for the dependencies that mention it; nothing on the driver image sets it but them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern int errno;

#define EDOM 33
#define EINVAL 22
#define ENOMEM 12
#define ERANGE 34

#ifdef __cplusplus
}
#endif
