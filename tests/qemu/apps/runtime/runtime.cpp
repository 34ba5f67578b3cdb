// The driver image's C and C++ runtime on firmware: setjmp/longjmp keep every callee-saved
// register (general and xmm) in optimised code, the C library functions the dependencies
// call, and allocation through our heap.
#include <errno.h>
#include <limits.h>
#include <new>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "platform/lib/heap.h"
#include "qemu_app.h"

namespace {

constexpr const char* kApp = "runtime";

jmp_buf gJump;
volatile UINT64 gSeed = 3;

// Keeps many values live in callee-saved registers of its own, then leaves through longjmp
// without its epilogue: only longjmp can put the caller's registers back.
[[gnu::noinline]] void SpillAndJump(int value) {
    UINT64 a = gSeed * 11, b = gSeed * 13, c = gSeed * 17, d = gSeed * 19, e = gSeed * 23, f = gSeed * 29;
    double x = static_cast<double>(gSeed) * 1.5, y = x * 2.5, z = y * 3.5, w = z * 4.5;
    for (int i = 0; i < 8; i++) {
        a = a * 31 + b;
        b ^= c + static_cast<UINT64>(x);
        c += d * 7;
        d = d * 3 + e;
        e ^= f << 1;
        f += a;
        x = x * 1.25 + y;
        y = y * 0.5 + z;
        z = z + w * 0.25;
        w = w * 0.75 + x;
        gSeed = gSeed + (a ^ b ^ c ^ d ^ e ^ f) + static_cast<UINT64>(x + y + z + w);
    }
    longjmp(gJump, value);
}

// Read through volatile so the compiler cannot recompute them after the jump: they have to
// survive in registers (or the frame) across setjmp.
volatile UINT64 gIntegers[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
volatile double gReals[4] = {1.5, 2.25, 3.125, 4.0625};

bool CheckSetJmp() {
    UINT64 a = gIntegers[0], b = gIntegers[1], c = gIntegers[2], d = gIntegers[3], e = gIntegers[4],
           f = gIntegers[5];
    double x = gReals[0], y = gReals[1], z = gReals[2], w = gReals[3];
    int first = setjmp(gJump);
    if (first == 0)
        SpillAndJump(0);  // longjmp with 0 makes setjmp return 1
    bool ok = AppCheck(kApp, first == 1, "longjmp(0) returns 1 from setjmp");
    // Unchanged since setjmp, so they must have their values whatever registers hold them.
    ok &= AppCheck(kApp,
                   a == gIntegers[0] && b == gIntegers[1] && c == gIntegers[2] && d == gIntegers[3] &&
                       e == gIntegers[4] && f == gIntegers[5],
                   "general registers restored");
    ok &= AppCheck(kApp, x == gReals[0] && y == gReals[1] && z == gReals[2] && w == gReals[3],
                   "xmm registers restored");
    int second = setjmp(gJump);
    if (second == 0)
        SpillAndJump(42);
    ok &= AppCheck(kApp, second == 42, "longjmp value reaches setjmp");
    return ok;
}

int CompareInts(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

bool CheckStdlib() {
    char* end = nullptr;
    bool ok = AppCheck(kApp, strtol("  -0x1F!", &end, 0) == -31 && *end == '!', "strtol hex, sign, end");
    ok &= AppCheck(kApp, strtol("0755", nullptr, 0) == 493 && strtol("z", &end, 36) == 35, "strtol bases");
    errno = 0;
    ok &= AppCheck(kApp, strtol("99999999999", nullptr, 10) == LONG_MAX && errno == ERANGE, "strtol saturates");
    ok &= AppCheck(kApp, strtol("-2147483648", nullptr, 10) == LONG_MIN, "strtol minimum");
    const char* none = "xyz";
    ok &= AppCheck(kApp, strtol(none, &end, 10) == 0 && end == none, "strtol without digits");

    int values[] = {5, -3, 9, 0, 5, 12, -7, 1};
    qsort(values, 8, sizeof(int), CompareInts);
    const int sorted[] = {-7, -3, 0, 1, 5, 5, 9, 12};
    ok &= AppCheck(kApp, memcmp(values, sorted, sizeof(sorted)) == 0, "qsort");
    int key = 9;
    ok &= AppCheck(kApp, bsearch(&key, values, 8, sizeof(int), CompareInts) == &values[6], "bsearch");
    ok &= AppCheck(kApp, getenv("PATH") == nullptr && abs(-4) == 4, "getenv, abs");
    return ok;
}

struct Counted {
    static int sLive;
    UINT64 mValue[3] = {1, 2, 3};
    Counted() { sLive++; }
    ~Counted() { sLive--; }
};
int Counted::sLive = 0;

bool CheckAllocation() {
    bool ok = true;
    void* blocks[5];
    for (int i = 0; i < 5; i++) {
        blocks[i] = malloc(static_cast<size_t>(i) * 7 + 1);
        ok &= blocks[i] && reinterpret_cast<UINTN>(blocks[i]) % 16 == 0;
    }
    AppCheck(kApp, ok, "malloc gives 16-byte aligned blocks");
    for (void* block : blocks)
        free(block);
    ok &= AppCheck(kApp, calloc(SIZE_MAX / 2, 4) == nullptr, "calloc refuses an overflowing size");
    char* text = static_cast<char*>(malloc(6));
    memcpy(text, "hello", 6);
    text = static_cast<char*>(realloc(text, 4096));
    ok &= AppCheck(kApp, text && strcmp(text, "hello") == 0, "realloc keeps contents");
    free(text);

    Counted* array = new (std::nothrow) Counted[4];
    ok &= AppCheck(kApp, array && Counted::sLive == 4 && array[3].mValue[2] == 3, "new[] constructs");
    delete[] array;
    Counted* one = new (std::nothrow) Counted;
    delete one;
    ok &= AppCheck(kApp, Counted::sLive == 0, "delete destroys");
    volatile size_t huge = SIZE_MAX - 8;
    ok &= AppCheck(kApp, new (std::nothrow) char[huge] == nullptr, "nothrow new of too much is null");
    return ok;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    bool ok = CheckSetJmp();
    ok &= CheckStdlib();
    ok &= CheckAllocation();
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}
