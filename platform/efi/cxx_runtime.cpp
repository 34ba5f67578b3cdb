// The Microsoft ABI places pointers to static initialisers in the .CRT$XC* sections, sorted
// by the linker by suffix, so the run between our A and Z markers is the image's list.
#include "platform/efi/cxx_runtime.h"

#include <new>

#include "platform/lib/heap.h"
#include "platform/lib/memory.h"

typedef void (*Initializer)();

#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) static Initializer gInitializersBegin = nullptr;
__declspec(allocate(".CRT$XCZ")) static Initializer gInitializersEnd = nullptr;

namespace {

[[noreturn]] void Halt() {
    for (;;)
        __asm__ volatile("cli; hlt");
}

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
extern "C" void _purecall() { Halt(); }

// ---- Allocation: C++ objects live on our heap ------------------------------------------

namespace {

// The heap's payloads are 16-byte aligned; anything stricter is not supported and is our
// own mistake (no type of ours asks for it).
void* AllocateAligned(size_t size, std::align_val_t alignment) {
    if (static_cast<size_t>(alignment) > kHeapAlignment)
        return nullptr;
    return HeapAllocate(size);
}

// The plain forms may not return null (the compiler relies on it) and cannot throw.
void* AllocateOrHalt(void* block) {
    if (!block)
        Halt();
    return block;
}

}  // namespace

const std::nothrow_t std::nothrow{};

void* operator new(size_t size) { return AllocateOrHalt(HeapAllocate(size)); }
void* operator new[](size_t size) { return AllocateOrHalt(HeapAllocate(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return HeapAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return HeapAllocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateOrHalt(AllocateAligned(size, alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateOrHalt(AllocateAligned(size, alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { HeapFree(block); }
void operator delete[](void* block) noexcept { HeapFree(block); }
void operator delete(void* block, size_t) noexcept { HeapFree(block); }
void operator delete[](void* block, size_t) noexcept { HeapFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { HeapFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept { HeapFree(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { HeapFree(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { HeapFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { HeapFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { HeapFree(block); }
