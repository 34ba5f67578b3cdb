// The host firmware's state, shared by its service units (memory, events, protocol
// database, images, variables, consoles). One firmware exists at a time; every unit reaches
// it through gHostState. Host-only code: the standard library is fine here.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/host_firmware.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_text.h"

namespace host {

// ---- Memory ----------------------------------------------------------------------------

struct PoolBlock {
    size_t size;
    EFI_MEMORY_TYPE type;
};

struct PageRange {
    UINTN pages;
    EFI_MEMORY_TYPE type;
};

// ---- Events ----------------------------------------------------------------------------

struct HostEvent {
    uint64_t sequence;  // creation order: ties between timers and queued notifies
    UINT32 type;
    EFI_TPL notifyTpl;
    EFI_EVENT_NOTIFY notifyFunction;
    VOID* notifyContext;
    bool hasGroup = false;
    EFI_GUID group{};
    bool signaled = false;
    bool queued = false;  // waiting in a notify queue
    bool closed = false;
    // Timer: absolute trigger time on the virtual clock, 0 period for one shot.
    bool timerArmed = false;
    uint64_t triggerTime = 0;
    uint64_t period = 0;
};

struct ScheduledAction {
    uint64_t time;
    uint64_t sequence;
    std::function<void()> action;
};

// ---- Protocol database -----------------------------------------------------------------

struct OpenRecord {
    EFI_HANDLE agent;
    EFI_HANDLE controller;
    UINT32 attributes;
    UINT32 openCount;
};

struct ProtocolInterface {
    const EFI_GUID* guid;  // interned: stays valid for the firmware's lifetime
    VOID* interface;
    uint64_t installSequence;  // the GUID's install order, which ByProtocol searches keep
    std::vector<OpenRecord> opens;
};

struct HostHandle {
    uint64_t id;
    bool alive = true;
    std::vector<ProtocolInterface> protocols;
};

struct NotifyRegistration {
    const EFI_GUID* guid;
    HostEvent* event;
    bool alive = true;
    // Handles that got the protocol since the last look-up: (handle, handle id).
    std::deque<std::pair<HostHandle*, uint64_t>> pending;
};

// ---- Images ----------------------------------------------------------------------------

struct RegisteredImage {
    std::vector<uint8_t> key;  // device-path bytes or buffer contents
    bool byBuffer;
    HostFirmware::ImageEntry entry;
    EFI_STATUS loadStatus;
    bool isDriver;
};

struct LoadedImageRecord {
    const RegisteredImage* image;
    EFI_LOADED_IMAGE_PROTOCOL loaded{};
    std::vector<uint8_t> filePath;    // copies behind loaded.FilePath
    std::vector<uint8_t> devicePath;  // the full path, for the loaded-image device path
    bool started = false;
    bool running = false;
    std::jmp_buf exitJump;
    EFI_STATUS exitStatus = EFI_SUCCESS;
    UINTN exitDataSize = 0;
    CHAR16* exitData = nullptr;
};

// ---- Variables -------------------------------------------------------------------------

struct StoredVariable {
    std::u16string name;
    EFI_GUID guid;
    UINT32 attributes;
    std::vector<uint8_t> data;
};

// ---- Consoles --------------------------------------------------------------------------

struct TextOutputDevice {
    // First member: the protocol's This pointer is the device.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol{};
    SIMPLE_TEXT_OUTPUT_MODE mode{};
    std::vector<std::pair<UINTN, UINTN>> modes;  // columns x rows; 0 x 0 = unsupported mode
    std::u16string text;
    std::vector<HostFirmware::ConsoleCell> cells;
    UINTN columns = 0;
    UINTN rows = 0;
};

struct TextInputDevice {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL protocol{};
    std::deque<EFI_INPUT_KEY> keys;
};

// ---- The whole firmware ----------------------------------------------------------------

struct HostFirmware::State {
    EFI_SYSTEM_TABLE systemTable{};
    EFI_BOOT_SERVICES bootServices{};
    EFI_RUNTIME_SERVICES runtimeServices{};
    std::vector<EFI_CONFIGURATION_TABLE> configurationTables;
    bool tearingDown = false;
    std::vector<uint8_t> legacyMemory;  // the legacy BIOS's first megabyte
    std::map<uint16_t, uint8_t> ioPorts;  // what IoRead8 reads; other ports float (0xFF)
    std::vector<std::pair<uint16_t, uint8_t>> ioWrites;
    // Units added later (HII, board devices) keep their own state and register how to
    // release it; the destructor runs these first, newest first.
    std::vector<std::function<void()>> teardown;

    // Memory.
    std::unordered_map<void*, PoolBlock> pool;
    std::map<EFI_PHYSICAL_ADDRESS, PageRange> pages;
    long allocationsBeforeFailure = -1;
    bool failOneAllocationOnly = false;  // the failure at the count is the only one
    uint64_t monotonicCount = 0;
    // Bytes that no freed pool buffer may still hold (a secret); the count of frees that did.
    std::vector<uint8_t> freedPoolWatch;
    size_t freedPoolWatchHits = 0;

    // Clock, events and task priority.
    uint64_t now = 0;                 // 100 ns units since the firmware was built
    uint64_t pollStep = 10000;        // what CheckEvent and key reads advance: 1 ms
    EFI_TPL tpl = TPL_APPLICATION;
    uint64_t nextSequence = 1;
    std::unordered_map<HostEvent*, std::unique_ptr<HostEvent>> events;  // live events
    std::map<uint64_t, HostEvent*> eventOrder;  // live events by creation
    // Closed events are kept a while so a stale handle stays invalid instead of naming a
    // new event.
    std::deque<std::unique_ptr<HostEvent>> closedEvents;
    std::deque<HostEvent*> notifyQueues[TPL_HIGH_LEVEL + 1];
    std::vector<ScheduledAction> scheduled;
    std::function<bool()> idleHandler;
    unsigned idleWaits = 0;
    bool exitBootServicesCalled = false;

    // Protocol database.
    std::deque<EFI_GUID> guids;  // interned GUIDs; ProtocolsPerHandle hands out pointers to them
    // Every handle ever made, dead ones included, so a stale handle never names a new one.
    std::vector<std::unique_ptr<HostHandle>> handles;
    std::unordered_map<EFI_HANDLE, HostHandle*> liveHandles;
    std::map<uint64_t, HostHandle*> handleOrder;  // live handles by creation
    uint64_t nextHandleId = 1;
    uint64_t nextInstallSequence = 1;
    std::vector<std::unique_ptr<NotifyRegistration>> registrations;

    // Images.
    std::vector<std::unique_ptr<RegisteredImage>> registeredImages;
    std::unordered_map<EFI_HANDLE, std::unique_ptr<LoadedImageRecord>> loadedImages;
    std::vector<LoadedImageRecord*> runningImages;
    EFI_HANDLE imageHandle = nullptr;
    EFI_LOADED_IMAGE_PROTOCOL ownLoadedImage{};

    // Runtime services.
    std::vector<StoredVariable> variables;  // creation order, which GetNextVariableName walks
    std::vector<std::u16string> variableWrites;
    EFI_STATUS setVariableFailure = EFI_SUCCESS;
    std::u16string setVariableFailureName;
    EFI_STATUS getVariableFailure = EFI_SUCCESS;
    std::u16string getVariableFailureName;
    UINTN maxVariableSize = 0x8400;
    UINTN variableStorageSize = 256 * 1024;
    int64_t wallClockBase = 0;  // 100 ns units since 1970 at virtual time wallClockAt
    uint64_t wallClockAt = 0;
    INT16 timeZone = 2047;  // EFI_UNSPECIFIED_TIMEZONE
    UINT8 daylight = 0;
    std::vector<HostFirmware::ResetRequest> resets;
    std::jmp_buf* resetJump = nullptr;
    uint32_t highMonotonicCount = 0;

    // Consoles.
    TextInputDevice conIn;
    TextOutputDevice conOut;
    TextOutputDevice stdErr;
};

extern HostFirmware::State* gHostState;

// ---- Between the units -----------------------------------------------------------------

// A caller broke a rule real firmware ASSERTs on (lowering the TPL with RaiseTPL, waiting
// for ever): the test stops here with the reason instead of hanging or going on.
[[noreturn]] void HostFault(const char* message);

// Memory: pool and pages as the boot services give them (failure injection included).
EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
EFI_STATUS EFIAPI HostFreePool(VOID* buffer);
void InstallMemoryServices(HostFirmware::State& state);
void ReleaseMemory(HostFirmware::State& state);

// Events.
void InstallEventServices(HostFirmware::State& state);
void ReleaseEvents(HostFirmware::State& state);
HostEvent* FindEvent(EFI_EVENT event);
// Signals the event (and its group) and runs the notifications the current TPL allows.
void SignalHostEvent(HostEvent* event);
void SignalEventGroup(const EFI_GUID& group);
// Moves the virtual clock to `time`, firing timers and scheduled actions on the way.
void AdvanceClockTo(uint64_t time);
EFI_TPL HostRaiseTpl(EFI_TPL tpl);
void HostRestoreTpl(EFI_TPL tpl);
EFI_STATUS CreateHostEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY function, const VOID* context,
                           const EFI_GUID* group, EFI_EVENT* outEvent);

// Protocol database.
void InstallProtocolServices(HostFirmware::State& state);
void ReleaseProtocols(HostFirmware::State& state);
HostHandle* FindHandle(EFI_HANDLE handle);
// Removes every protocol of a handle regardless of opens (image unload); the handle dies.
void DestroyHandle(HostHandle* handle);
void ForgetRegistrationsOf(HostEvent* event);
// Installs on *handle (a new handle when null), tells the registrations.
EFI_STATUS InstallProtocol(EFI_HANDLE* handle, const EFI_GUID& guid, VOID* interface);

// Images.
void InstallImageServices(HostFirmware::State& state);
void ReleaseImages(HostFirmware::State& state);

// Runtime services.
void InstallRuntimeServices(HostFirmware::State& state);

// Consoles.
void InstallConsoles(HostFirmware::State& state);

// Table header CRCs, computed as the firmware would after changing a table.
void UpdateTableCrc(EFI_TABLE_HEADER* header);

}  // namespace host
