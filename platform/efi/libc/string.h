// The few C string functions the dependencies and the compiler call on the driver image.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies upward, so ranges that may overlap need memmove.
void* memcpy(void* destination, const void* source, size_t length);
void* memmove(void* destination, const void* source, size_t length);
void* memset(void* buffer, int value, size_t length);
// The sign comes from the first differing byte, compared as unsigned.
int memcmp(const void* a, const void* b, size_t length);
void* memchr(const void* buffer, int value, size_t length);
size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t length);
char* strchr(const char* text, int value);
char* strrchr(const char* text, int value);
char* strstr(const char* text, const char* pattern);
char* strcpy(char* destination, const char* source);
// Leaves no terminator when source has length or more characters, so the caller must add one
// before using the result as a string.
char* strncpy(char* destination, const char* source, size_t length);
char* strcat(char* destination, const char* source);

#ifdef __cplusplus
}
#endif
