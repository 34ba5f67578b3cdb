// The Microsoft ABI places pointers to static initialisers in the .CRT$XC* sections, sorted
// by the linker by suffix, so the run between our A and Z markers is the image's list.
#include "platform/efi/cxx_runtime.h"

#include "platform/lib/memory.h"

typedef void (*Initializer)();

#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) static Initializer gInitializersBegin = nullptr;
__declspec(allocate(".CRT$XCZ")) static Initializer gInitializersEnd = nullptr;

namespace {

// Destructors registered by static objects through atexit, run in reverse order.
constexpr int kMaxExitFunctions = 64;
Initializer gExitFunctions[kMaxExitFunctions];
int gExitFunctionCount = 0;

}  // namespace

extern "C" int atexit(void (*function)()) {
    if (gExitFunctionCount == kMaxExitFunctions)
        return -1;
    gExitFunctions[gExitFunctionCount++] = function;
    return 0;
}

void RunGlobalConstructors() {
    for (Initializer* p = &gInitializersBegin + 1; p < &gInitializersEnd; p++)
        if (*p)
            (*p)();
}

void RunGlobalDestructors() {
    while (gExitFunctionCount > 0)
        gExitFunctions[--gExitFunctionCount]();
}

// Floating point is used (the graphics kit, FreeType); the MSVC ABI wants this marker.
extern "C" int _fltused = 0;

// Pure virtual calls are our own mistake; stop here rather than jump into nowhere.
extern "C" void _purecall() {
    for (;;)
        __asm__ volatile("hlt");
}
