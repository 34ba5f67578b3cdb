// The C library's general functions, as far as the dependencies call them on the driver
// image. Memory comes from our heap; there is no environment and no process to exit.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7FFF

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);

int abs(int value);
long labs(long value);
long long llabs(long long value);

long strtol(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);
long long strtoll(const char* text, char** end, int base);
unsigned long long strtoull(const char* text, char** end, int base);
int atoi(const char* text);

void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*compare)(const void*, const void*));

// Always null: firmware has no environment.
char* getenv(const char* name);
// Stops the processor: a dependency that gives up has found our own mistake.
__attribute__((noreturn)) void abort(void);

#ifdef __cplusplus
}
#endif
