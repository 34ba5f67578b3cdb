// Boot services over memory: pool, pages, byte moves, CRC-32, the monotonic count and the
// watchdog. The pool counts what is outstanding and fails on request, so tests see leaks
// and exhausted-pool paths.
#include <zlib.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "platform/host/host_state.h"

namespace host {

namespace {

// Types a caller may allocate: the standard ones below EfiMaxMemoryType that are not free
// memory, and the OEM and OS ranges at the top.
bool AllocatableType(EFI_MEMORY_TYPE type) {
    const uint32_t value = static_cast<uint32_t>(type);
    if (value >= 0x70000000u)
        return true;
    return value < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory;
}

// Counts down the injected failures; true when this allocation must fail.
bool InjectedFailure() {
    if (gHostState->allocationsBeforeFailure == 0) {
        if (gHostState->failOneAllocationOnly)
            gHostState->allocationsBeforeFailure = -1;
        return true;
    }
    if (gHostState->allocationsBeforeFailure > 0)
        gHostState->allocationsBeforeFailure--;
    return false;
}

EFI_STATUS EFIAPI HostAllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                    EFI_PHYSICAL_ADDRESS* memory) {
    if (!memory || type >= MaxAllocateType || !AllocatableType(memoryType))
        return EFI_INVALID_PARAMETER;
    // Nothing on the host sits at a caller's chosen address.
    if (type == AllocateAddress)
        return EFI_NOT_FOUND;
    if (pages == 0 || pages > (UINTN(1) << 40) / EFI_PAGE_SIZE)
        return EFI_OUT_OF_RESOURCES;
    if (InjectedFailure())
        return EFI_OUT_OF_RESOURCES;
    void* p = std::aligned_alloc(EFI_PAGE_SIZE, pages * EFI_PAGE_SIZE);
    if (!p)
        return EFI_OUT_OF_RESOURCES;
    const EFI_PHYSICAL_ADDRESS address = reinterpret_cast<uintptr_t>(p);
    if (type == AllocateMaxAddress && address + pages * EFI_PAGE_SIZE - 1 > *memory) {
        std::free(p);
        return EFI_NOT_FOUND;
    }
    gHostState->pages[address] = PageRange{pages, memoryType};
    *memory = address;
    return EFI_SUCCESS;
}

// Frees whole ranges as allocated; a part of a range is refused with EFI_NOT_FOUND.
EFI_STATUS EFIAPI HostFreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    if (memory % EFI_PAGE_SIZE != 0 || pages == 0)
        return EFI_INVALID_PARAMETER;
    auto it = gHostState->pages.find(memory);
    if (it == gHostState->pages.end() || it->second.pages != pages)
        return EFI_NOT_FOUND;
    gHostState->pages.erase(it);
    std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(memory)));
    return EFI_SUCCESS;
}

// One descriptor per page range the caller allocated; enough for code that sizes and
// walks the map.
EFI_STATUS EFIAPI HostGetMemoryMap(UINTN* mapSize, EFI_MEMORY_DESCRIPTOR* map, UINTN* mapKey,
                                   UINTN* descriptorSize, UINT32* descriptorVersion) {
    if (!mapSize)
        return EFI_INVALID_PARAMETER;
    const UINTN needed = gHostState->pages.size() * sizeof(EFI_MEMORY_DESCRIPTOR);
    if (descriptorSize)
        *descriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
    if (descriptorVersion)
        *descriptorVersion = 1;
    if (*mapSize < needed) {
        *mapSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (!map || !mapKey)
        return EFI_INVALID_PARAMETER;
    UINTN i = 0;
    for (const auto& [address, range] : gHostState->pages) {
        map[i] = EFI_MEMORY_DESCRIPTOR{static_cast<UINT32>(range.type), address, 0, range.pages, 0};
        i++;
    }
    *mapSize = needed;
    *mapKey = gHostState->pages.size() + gHostState->pool.size();
    return EFI_SUCCESS;
}

VOID EFIAPI HostCopyMem(VOID* destination, const VOID* source, UINTN length) {
    if (length)
        std::memmove(destination, source, length);
}

VOID EFIAPI HostSetMem(VOID* buffer, UINTN size, UINT8 value) {
    if (size)
        std::memset(buffer, value, size);
}

EFI_STATUS EFIAPI HostCalculateCrc32(const VOID* data, UINTN size, UINT32* crc) {
    if (!data || !crc || size == 0)
        return EFI_INVALID_PARAMETER;
    uLong value = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        value = crc32(value, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    *crc = static_cast<UINT32>(value);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetNextMonotonicCount(UINT64* count) {
    if (!count)
        return EFI_INVALID_PARAMETER;
    *count = (UINT64(gHostState->highMonotonicCount) << 32) | (gHostState->monotonicCount & 0xFFFFFFFFu);
    gHostState->monotonicCount++;
    if ((gHostState->monotonicCount & 0xFFFFFFFFu) == 0)
        gHostState->highMonotonicCount++;
    return EFI_SUCCESS;
}

// There is no watchdog to fire on the host; the call is accepted as firmware accepts it.
EFI_STATUS EFIAPI HostSetWatchdogTimer(UINTN, UINT64, UINTN dataSize, CHAR16* data) {
    if (dataSize && !data)
        return EFI_INVALID_PARAMETER;
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    if (!buffer || !AllocatableType(type))
        return EFI_INVALID_PARAMETER;
    if (size > (UINTN(1) << 40))
        return EFI_OUT_OF_RESOURCES;
    if (InjectedFailure())
        return EFI_OUT_OF_RESOURCES;
    // malloc's 16-byte alignment covers the pool's 8.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        return EFI_OUT_OF_RESOURCES;
    gHostState->pool[p] = PoolBlock{size, type};
    *buffer = p;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostFreePool(VOID* buffer) {
    auto it = gHostState->pool.find(buffer);
    if (it == gHostState->pool.end())
        return EFI_INVALID_PARAMETER;
    const std::vector<uint8_t>& watch = gHostState->freedPoolWatch;
    if (!watch.empty() && it->second.size >= watch.size()) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (std::search(bytes, bytes + it->second.size, watch.begin(), watch.end()) != bytes + it->second.size)
            gHostState->freedPoolWatchHits++;
    }
    gHostState->pool.erase(it);
    std::free(buffer);
    return EFI_SUCCESS;
}

void InstallMemoryServices(HostFirmware::State& state) {
    EFI_BOOT_SERVICES& bs = state.bootServices;
    bs.AllocatePages = HostAllocatePages;
    bs.FreePages = HostFreePages;
    bs.GetMemoryMap = HostGetMemoryMap;
    bs.AllocatePool = HostAllocatePool;
    bs.FreePool = HostFreePool;
    bs.CopyMem = HostCopyMem;
    bs.SetMem = HostSetMem;
    bs.CalculateCrc32 = HostCalculateCrc32;
    bs.GetNextMonotonicCount = HostGetNextMonotonicCount;
    bs.SetWatchdogTimer = HostSetWatchdogTimer;
}

void ReleaseMemory(HostFirmware::State& state) {
    for (auto& [p, block] : state.pool)
        std::free(p);
    state.pool.clear();
    for (auto& [address, range] : state.pages)
        std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
    state.pages.clear();
}

void UpdateTableCrc(EFI_TABLE_HEADER* header) {
    header->CRC32 = 0;
    header->CRC32 = static_cast<UINT32>(crc32(0L, reinterpret_cast<const Bytef*>(header), header->HeaderSize));
}

}  // namespace host
