#include "platform/host/host_firmware.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/lib/globals.h"

namespace host {

struct HostFirmware::State {
    EFI_SYSTEM_TABLE systemTable{};
    EFI_BOOT_SERVICES bootServices{};
    EFI_RUNTIME_SERVICES runtimeServices{};
    int imageHandleStorage = 0;
    std::unordered_map<void*, size_t> pool;
    long allocationsBeforeFailure = -1;
};

namespace {

HostFirmware::State* gState = nullptr;

EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    if (!buffer)
        return EFI_INVALID_PARAMETER;
    if (gState->allocationsBeforeFailure == 0)
        return EFI_OUT_OF_RESOURCES;
    if (gState->allocationsBeforeFailure > 0)
        gState->allocationsBeforeFailure--;
    void* p = std::malloc(size ? size : 1);
    if (!p)
        return EFI_OUT_OF_RESOURCES;
    gState->pool[p] = size;
    *buffer = p;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostFreePool(VOID* buffer) {
    auto it = gState->pool.find(buffer);
    if (it == gState->pool.end())
        return EFI_INVALID_PARAMETER;
    gState->pool.erase(it);
    std::free(buffer);
    return EFI_SUCCESS;
}

VOID EFIAPI HostCopyMem(VOID* destination, const VOID* source, UINTN length) {
    std::memmove(destination, source, length);
}

VOID EFIAPI HostSetMem(VOID* buffer, UINTN size, UINT8 value) { std::memset(buffer, value, size); }

}  // namespace

HostFirmware::HostFirmware() : mState(std::make_unique<State>()) {
    gState = mState.get();
    EFI_BOOT_SERVICES& bs = mState->bootServices;
    bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
    bs.Hdr.HeaderSize = sizeof(bs);
    bs.AllocatePool = HostAllocatePool;
    bs.FreePool = HostFreePool;
    bs.CopyMem = HostCopyMem;
    bs.SetMem = HostSetMem;

    EFI_RUNTIME_SERVICES& rt = mState->runtimeServices;
    rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
    rt.Hdr.HeaderSize = sizeof(rt);

    EFI_SYSTEM_TABLE& st = mState->systemTable;
    st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
    st.Hdr.HeaderSize = sizeof(st);
    st.BootServices = &bs;
    st.RuntimeServices = &rt;
    InitializePlatformLib(ImageHandle(), &st);
}

HostFirmware::~HostFirmware() {
    for (auto& [p, size] : mState->pool)
        std::free(p);
    InitializePlatformLib(nullptr, nullptr);
    gState = nullptr;
}

EFI_SYSTEM_TABLE* HostFirmware::SystemTable() { return &mState->systemTable; }
EFI_HANDLE HostFirmware::ImageHandle() { return &mState->imageHandleStorage; }
size_t HostFirmware::OutstandingAllocations() const { return mState->pool.size(); }
void HostFirmware::FailAllocationsAfter(long count) { mState->allocationsBeforeFailure = count; }

}  // namespace host
