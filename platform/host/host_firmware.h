// The host model of the firmware: a system table with boot and runtime services that
// keep UEFI's rules, for tests, tools and the host simulator. Never linked into the driver.
#pragma once

#include <cstdint>
#include <memory>

#include "uefi/system_table.h"

namespace host {

class HostFirmware {
public:
    // Builds the tables and makes them the platform globals (gST, gBS, gRT, gImageHandle).
    HostFirmware();
    // Clears the platform globals again.
    ~HostFirmware();
    HostFirmware(const HostFirmware&) = delete;
    HostFirmware& operator=(const HostFirmware&) = delete;

    EFI_SYSTEM_TABLE* SystemTable();
    EFI_HANDLE ImageHandle();

    // Pool accounting: buffers allocated and not yet freed.
    size_t OutstandingAllocations() const;
    // The next `count` allocations succeed, then every one fails; -1 never fails.
    void FailAllocationsAfter(long count);

    struct State;
    State& GetState() { return *mState; }

private:
    std::unique_ptr<State> mState;
};

}  // namespace host
