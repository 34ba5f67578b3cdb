// The host model of the firmware: a system table with boot and runtime services that
// keep UEFI's rules, for tests, tools and the host simulator. Never linked into the driver.
//
// Time is virtual: timers fire only when the clock advances, which AdvanceClock, Stall,
// CheckEvent, key reads and WaitForEvent do. A test builds one HostFirmware, drives the
// system through the tables, and inspects the results with the controls below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uefi/protocol/simple_text.h"
#include "uefi/system_table.h"

namespace host {

class HostFirmware {
public:
    // Builds the tables and makes them the platform globals (gST, gBS, gRT, gImageHandle).
    // Only one firmware may exist at a time.
    HostFirmware();
    // Frees everything (events, handles, leaked pool) and clears the platform globals.
    ~HostFirmware();
    HostFirmware(const HostFirmware&) = delete;
    HostFirmware& operator=(const HostFirmware&) = delete;

    EFI_SYSTEM_TABLE* SystemTable();
    // The driver's own image handle; it carries EFI_LOADED_IMAGE_PROTOCOL.
    EFI_HANDLE ImageHandle();

    // ---- Pool ----
    // Pool buffers and page ranges allocated and not yet freed.
    size_t OutstandingAllocations() const;
    // The next `count` pool or page allocations succeed, then every one fails; -1 never fails.
    void FailAllocationsAfter(long count);
    // The next `count` allocations succeed, the one after fails, and the rest succeed again
    // (a failure a caller must not skip over); -1 never fails.
    void FailOneAllocationAfter(long count);
    // Counts the pool frees whose buffer still holds `bytes` (a secret that must be wiped
    // first); an empty pattern stops watching.
    void WatchFreedPool(std::vector<uint8_t> bytes);
    size_t FreedPoolWatchHits() const;

    // ---- Clock (100 ns units) ----
    uint64_t Now() const;
    // Moves the clock forward, firing timers and scheduled actions in time order.
    void AdvanceClock(uint64_t microseconds);
    // What one CheckEvent or key read advances the clock by (default 1000 us).
    void SetPollStep(uint64_t microseconds);
    // Runs `action` when the clock reaches Now() + microseconds.
    void At(uint64_t microsecondsFromNow, std::function<void()> action);
    // Called when WaitForEvent finds nothing that could ever fire; return true after making
    // something happen (a key pushed, an event signalled), false to let the wait fail.
    void SetIdleHandler(std::function<bool()> handler);
    EFI_TPL CurrentTpl() const;
    bool ExitBootServicesCalled() const;

    // ---- Consoles ----
    // Everything written through ConOut.OutputString, control characters included.
    std::u16string ConsoleText() const;
    std::string ConsoleTextUtf8() const;
    void ClearConsoleText();
    std::u16string StdErrText() const;
    struct ConsoleCell {
        CHAR16 character;
        UINT8 attribute;
    };
    // The ConOut screen of the current mode, row by row.
    UINTN ConsoleColumns() const;
    UINTN ConsoleRows() const;
    ConsoleCell ConsoleCellAt(UINTN column, UINTN row) const;
    // One screen row as text, trailing spaces kept.
    std::u16string ConsoleRow(UINTN row) const;
    // Replaces the text modes (columns x rows; 0 x 0 is a mode the device refuses).
    void SetConsoleModes(std::vector<std::pair<UINTN, UINTN>> modes);
    // Queues a key for ConIn and signals its WaitForKey event.
    void PushKey(EFI_INPUT_KEY key);
    // One key per character ('\r' for Enter).
    void PushKeys(const std::u16string& characters);
    void PushKeyAfter(uint64_t microseconds, EFI_INPUT_KEY key);
    size_t PendingKeys() const;

    // ---- Variables ----
    struct Variable {
        std::u16string name;
        EFI_GUID guid;
        UINT32 attributes;
        std::vector<uint8_t> data;
    };
    // Stores a variable as if it were in NVRAM already, bypassing SetVariable's rules.
    void SeedVariable(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                      std::vector<uint8_t> data);
    std::optional<Variable> FindVariable(const std::u16string& name, const EFI_GUID& guid) const;
    std::vector<Variable> Variables() const;
    // Names of the variables that SetVariable changed, in call order.
    const std::vector<std::u16string>& VariableWrites() const;
    void ClearVariableWrites();
    // Every SetVariable (of `name` only, when given) fails with `status`; EFI_SUCCESS stops it.
    void FailSetVariable(EFI_STATUS status, const std::u16string& name = u"");
    // Every GetVariable (of `name` only, when given) fails with `status`; EFI_SUCCESS stops it.
    void FailGetVariable(EFI_STATUS status, const std::u16string& name = u"");
    void SetVariableLimits(UINTN maxVariableSize, UINTN storageSize);
    // A reboot for the variable store: volatile variables disappear.
    void DropVolatileVariables();

    // ---- Time and reset ----
    // Sets the wall clock GetTime reads; it runs on with the virtual clock.
    void SetWallClock(const EFI_TIME& time);
    struct ResetRequest {
        EFI_RESET_TYPE type;
        EFI_STATUS status;
        std::vector<uint8_t> data;
    };
    // ResetSystem records the request and returns, unless called inside RunUntilReset.
    const std::vector<ResetRequest>& ResetRequests() const;
    // Runs `body`; a ResetSystem inside it ends it at once, as a reset ends the firmware.
    // True when a reset ended it. The body's frames are left without destructors running.
    bool RunUntilReset(const std::function<void()>& body);

    // ---- Images ----
    // An in-process image: LoadImage finds it by its device path or its buffer bytes and
    // StartImage calls `entry`. Exit from inside `entry` returns to StartImage (longjmp, as
    // on firmware), so the entry's frames must not hold objects with destructors.
    using ImageEntry = std::function<EFI_STATUS(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable)>;
    // `loadStatus` is what LoadImage returns (EFI_SECURITY_VIOLATION still makes a handle).
    // An application is unloaded when StartImage returns; a driver stays when it succeeds.
    void RegisterImageAtPath(const EFI_DEVICE_PATH_PROTOCOL* path, ImageEntry entry,
                             EFI_STATUS loadStatus = EFI_SUCCESS, bool isDriver = false);
    void RegisterImageBuffer(const void* buffer, size_t size, ImageEntry entry, EFI_STATUS loadStatus = EFI_SUCCESS,
                             bool isDriver = false);

    struct State;
    State& GetState() { return *mState; }

    // The legacy BIOS's first megabyte (LegacyMemoryAt reads it): a test writes BBS
    // description strings here.
    uint8_t* LegacyMemory();

    // ---- I/O ports ----
    // What IoRead8 of `port` reads from now on.
    void SetIoPort(uint16_t port, uint8_t value);
    // Every IoWrite8, in order.
    const std::vector<std::pair<uint16_t, uint8_t>>& IoWrites() const;

private:
    std::unique_ptr<State> mState;
};

}  // namespace host
