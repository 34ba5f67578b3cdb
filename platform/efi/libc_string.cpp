// The string moves run as the processor's string instructions: one instruction per call, fast
// on every x86-64 the driver meets, and the compiler cannot turn them back into calls to
// themselves. UEFI calls us with the direction flag clear and expects it clear again.
#include <string.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t length) {
    void* d = destination;
    // The instruction advances both pointers and counts length down to zero, so all three are
    // in-out operands and the untouched destination is what gets returned.
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(length) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t length) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    // Upward is right unless the destination starts inside the source. With s at 100 and length 8,
    // d at 96 or 108 goes upward; d at 104 would overwrite bytes 104 to 107 before they are read.
    // Length 0 always takes this branch, so length - 1 below cannot wrap.
    if (d <= s || d >= s + length) {
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(length) : : "memory");
    } else {
        // The destination overlaps the source's end: copy from the last byte down.
        d += length - 1;
        s += length - 1;
        // The flag is set and cleared within one statement, so no compiled code runs while it is
        // set.
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(length) : : "memory");
    }
    return destination;
}

void* memset(void* buffer, int value, size_t length) {
    void* p = buffer;
    // Only the low byte of value, in al, is stored.
    asm volatile("rep stosb" : "+D"(p), "+c"(length) : "a"(value) : "memory");
    return buffer;
}

int memcmp(const void* a, const void* b, size_t length) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < length; i++)
        if (x[i] != y[i])
            return x[i] - y[i];
    return 0;
}

void* memchr(const void* buffer, int value, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    for (size_t i = 0; i < length; i++)
        if (p[i] == static_cast<unsigned char>(value))
            return const_cast<unsigned char*>(p + i);
    return nullptr;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

int strcmp(const char* a, const char* b) {
    // Testing a for its end is enough: if b ends first, the characters differ.
    while (*a && *a == *b)
        a++, b++;
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; i++) {
        // A terminator shared by both strings ends the comparison with 0, so nothing after it is
        // read.
        if (a[i] != b[i] || !a[i])
            return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    }
    return 0;
}

char* strchr(const char* text, int value) {
    for (;; text++) {
        // The match is tested before the end, so searching for 0 finds the terminator.
        if (*text == static_cast<char>(value))
            return const_cast<char*>(text);
        if (!*text)
            return nullptr;
    }
}

char* strrchr(const char* text, int value) {
    const char* found = nullptr;
    for (;; text++) {
        if (*text == static_cast<char>(value))
            found = text;
        if (!*text)
            return const_cast<char*>(found);
    }
}

char* strstr(const char* text, const char* pattern) {
    size_t n = strlen(pattern);
    // Near the end of text, strncmp stops at the terminator, so a longer pattern does not read
    // past it.
    for (; *text; text++)
        if (strncmp(text, pattern, n) == 0)
            return const_cast<char*>(text);
    // Reached with an empty pattern only when text is empty too; that still counts as a match.
    return n == 0 ? const_cast<char*>(text) : nullptr;
}

char* strcpy(char* destination, const char* source) {
    char* d = destination;
    while ((*d++ = *source++))
        ;
    return destination;
}

char* strncpy(char* destination, const char* source, size_t length) {
    size_t i = 0;
    for (; i < length && source[i]; i++)
        destination[i] = source[i];
    // "ab" with length 5 becomes a, b and three zeros; with length 2 this loop has nothing to do.
    for (; i < length; i++)
        destination[i] = 0;
    return destination;
}

char* strcat(char* destination, const char* source) {
    strcpy(destination + strlen(destination), source);
    return destination;
}

}  // extern "C"
