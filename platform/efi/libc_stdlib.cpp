// The C library's general functions for the dependencies on the driver image.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/lib/checked_math.h"
#include "platform/lib/heap.h"

extern "C" {

// The number parsers below set this to ERANGE but never clear it, so a caller that tests it has to
// zero it first.
int errno = 0;

void* malloc(size_t size) { return HeapAllocate(size); }

void* calloc(size_t count, size_t size) {
    UINTN total = 0;
    // A product that does not fit gives null rather than a block shorter than the caller will
    // index.
    if (!CheckedMultiply(UINTN(count), UINTN(size), &total))
        return nullptr;
    return HeapAllocateZeroed(total);
}

void* realloc(void* block, size_t size) { return HeapReallocate(block, size); }

void free(void* block) { HeapFree(block); }

int abs(int value) { return value < 0 ? -value : value; }
long labs(long value) { return value < 0 ? -value : value; }
long long llabs(long long value) { return value < 0 ? -value : value; }

int isdigit(int c) { return c >= '0' && c <= '9'; }
int isupper(int c) { return c >= 'A' && c <= 'Z'; }
int islower(int c) { return c >= 'a' && c <= 'z'; }
int isalpha(int c) { return isupper(c) || islower(c); }
int isalnum(int c) { return isalpha(c) || isdigit(c); }
int isxdigit(int c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int isprint(int c) { return c >= 0x20 && c < 0x7F; }
int toupper(int c) { return islower(c) ? c - 'a' + 'A' : c; }
int tolower(int c) { return isupper(c) ? c - 'A' + 'a' : c; }

}  // extern "C"

namespace {

// strtoull's parse: the magnitude saturates at the limit and sets ERANGE, so callers see an
// out-of-range number rather than a wrapped one.
unsigned long long ParseUnsigned(const char* text, char** end, int base, unsigned long long limit,
                                 bool* outNegative) {
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    *outNegative = false;
    if (*p == '+' || *p == '-')
        *outNegative = *p++ == '-';
    // The prefix is taken only when a hex digit follows. "0xg" in base 0 or 16 therefore parses as
    // 0 with the end at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    // An unusable base consumes nothing and leaves errno alone.
    if (base < 2 || base > 36) {
        if (end)
            *end = const_cast<char*>(text);
        return 0;
    }
    unsigned long long value = 0;
    bool any = false;
    bool overflow = false;
    for (;; p++) {
        int c = static_cast<unsigned char>(*p);
        // Letters stand for 10 to 35 in either case; 99 is above every accepted base, so any other
        // character, the terminator included, ends the loop.
        int digit = isdigit(c) ? c - '0' : isalpha(c) ? tolower(c) - 'a' + 10 : 99;
        if (digit >= base)
            break;
        any = true;
        // Tests before multiplying, so value itself cannot wrap. With limit 255, base 10 and value
        // 25, digit 5 gives 250 / 10 = 25 and passes, while digit 6 gives 249 / 10 = 24 and
        // overflows. The loop still runs on, so the end lands after the whole number.
        if (value > (limit - static_cast<unsigned>(digit)) / static_cast<unsigned>(base))
            overflow = true;
        else
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    // Without a single digit the end goes back to the start, before any skipped spaces and sign.
    if (end)
        *end = const_cast<char*>(any ? p : text);
    if (overflow) {
        errno = ERANGE;
        return limit;
    }
    return value;
}

long long ParseSigned(const char* text, char** end, int base, long long minimum, long long maximum) {
    bool negative = false;
    // The magnitude of the minimum is one more than the maximum.
    unsigned long long magnitude =
        ParseUnsigned(text, end, base, static_cast<unsigned long long>(maximum) + 1, &negative);
    // A magnitude of maximum + 1 is the minimum itself and is returned directly, as its negation
    // cannot be formed from a positive long long. Larger ones were cut to that same limit with
    // ERANGE already set, so only errno tells the two apart.
    if (negative)
        return magnitude > static_cast<unsigned long long>(maximum) ? minimum : -static_cast<long long>(magnitude);
    // Exactly maximum + 1 passed ParseUnsigned without an error, so ERANGE has to be set here for
    // positive numbers.
    if (magnitude > static_cast<unsigned long long>(maximum)) {
        errno = ERANGE;
        return maximum;
    }
    return static_cast<long long>(magnitude);
}

}  // namespace

extern "C" {

long strtol(const char* text, char** end, int base) {
    return static_cast<long>(ParseSigned(text, end, base, LONG_MIN, LONG_MAX));
}

long long strtoll(const char* text, char** end, int base) { return ParseSigned(text, end, base, LLONG_MIN, LLONG_MAX); }

unsigned long strtoul(const char* text, char** end, int base) {
    bool negative = false;
    unsigned long value = static_cast<unsigned long>(ParseUnsigned(text, end, base, ULONG_MAX, &negative));
    // A minus sign negates modulo the type's range: "-1" gives ULONG_MAX.
    return negative ? 0UL - value : value;
}

unsigned long long strtoull(const char* text, char** end, int base) {
    bool negative = false;
    unsigned long long value = ParseUnsigned(text, end, base, ULLONG_MAX, &negative);
    return negative ? 0ULL - value : value;
}

int atoi(const char* text) { return static_cast<int>(strtol(text, nullptr, 10)); }

// Shell sort by bytes: no recursion (small firmware stacks) and no scratch memory.
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    unsigned char* bytes = static_cast<unsigned char*>(base);
    auto swap = [size](unsigned char* a, unsigned char* b) {
        for (size_t k = 0; k < size; k++) {
            unsigned char t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    };
    // Ten elements are sorted with gaps 5, 2 and 1; the last pass is a plain insertion sort, which
    // guarantees the order. Counts 0 and 1 start at gap 0 and do nothing. Equal elements may
    // change their relative order.
    for (size_t gap = count / 2; gap > 0; gap /= 2)
        for (size_t i = gap; i < count; i++)
            for (size_t j = i; j >= gap && compare(bytes + (j - gap) * size, bytes + j * size) > 0; j -= gap)
                swap(bytes + (j - gap) * size, bytes + j * size);
}

void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*compare)(const void*, const void*)) {
    const unsigned char* bytes = static_cast<const unsigned char*>(base);
    size_t low = 0;
    size_t high = count;
    // A match can only lie in [low, high). The key is always compare's first argument, and among
    // equal elements whichever is probed first is returned.
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int order = compare(key, bytes + middle * size);
        if (order == 0)
            return const_cast<unsigned char*>(bytes + middle * size);
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

char* getenv(const char*) { return nullptr; }

void abort(void) {
    // A non-maskable interrupt can still wake the processor from hlt, hence the loop.
    for (;;)
        __asm__ volatile("cli; hlt");
}

}  // extern "C"
