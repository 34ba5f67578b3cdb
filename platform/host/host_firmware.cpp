// The host firmware's system table and its life: the constructor installs every service
// unit and makes the tables the platform globals; the destructor takes it all down again,
// including what a test leaked, so the next test starts fresh.
#include "platform/host/host_firmware.h"

#include "platform/host/host_state.h"
#include "platform/lib/globals.h"
#include "platform/lib/legacy_memory.h"

namespace host {

// Owns the life of the single State behind the host's system table. Boot services are plain
// functions without a context argument, so one such as BsInstallConfigurationTable finds its
// firmware through this pointer. The constructor sets it, lets the units install themselves,
// computes the table checksums and then hands the tables to the platform library. The destructor
// runs the registered teardown actions while those globals still work, then clears them and
// releases what is left. The other methods read or set fields of State.
HostFirmware::State* gHostState = nullptr;

namespace {

// The major version is in the upper half and the minor, times ten, in the lower: 0x00020046.
constexpr UINT32 kRevision = (2u << 16) | 70u;  // UEFI 2.7
char16_t gFirmwareVendor[] = u"Host firmware";

// Adds, replaces or (with a null table) removes a configuration table, then tells the
// event group of the table's GUID as the standard asks.
EFI_STATUS EFIAPI BsInstallConfigurationTable(const EFI_GUID* guid, VOID* table) {
    HostFirmware::State& state = *gHostState;
    if (!guid)
        return EFI_INVALID_PARAMETER;
    auto& tables = state.configurationTables;
    size_t i = 0;
    // Stops at the matching entry or at the end, so i equal to the size means the GUID is not
    // present.
    while (i < tables.size() && tables[i].VendorGuid != *guid)
        i++;
    if (table) {
        if (i < tables.size())
            tables[i].VendorTable = table;
        else
            tables.push_back(EFI_CONFIGURATION_TABLE{*guid, table});
    } else {
        if (i == tables.size())
            return EFI_NOT_FOUND;
        tables.erase(tables.begin() + static_cast<long>(i));
    }
    state.systemTable.NumberOfTableEntries = tables.size();
    // Adding an entry can move the vector's storage, so the pointer is taken again after each
    // change.
    state.systemTable.ConfigurationTable = tables.empty() ? nullptr : tables.data();
    // The header checksum covers the whole system table, including the count and pointer just
    // written.
    UpdateTableCrc(&state.systemTable.Hdr);
    SignalEventGroup(*guid);
    return EFI_SUCCESS;
}

}  // namespace

HostFirmware::HostFirmware() : mState(std::make_unique<State>()) {
    // Two firmwares would share one global pointer, and the first to go would clear it for both.
    if (gHostState)
        HostFault("a second HostFirmware while one exists");
    gHostState = mState.get();
    State& state = *mState;

    EFI_BOOT_SERVICES& bs = state.bootServices;
    bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
    bs.Hdr.Revision = kRevision;
    bs.Hdr.HeaderSize = sizeof(bs);
    InstallMemoryServices(state);
    InstallEventServices(state);
    InstallProtocolServices(state);
    InstallImageServices(state);
    bs.InstallConfigurationTable = BsInstallConfigurationTable;

    EFI_RUNTIME_SERVICES& rt = state.runtimeServices;
    rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
    rt.Hdr.Revision = kRevision;
    rt.Hdr.HeaderSize = sizeof(rt);
    InstallRuntimeServices(state);

    EFI_SYSTEM_TABLE& st = state.systemTable;
    st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
    st.Hdr.Revision = kRevision;
    st.Hdr.HeaderSize = sizeof(st);
    st.FirmwareVendor = gFirmwareVendor;
    st.FirmwareRevision = 0x10000;
    st.BootServices = &bs;
    st.RuntimeServices = &rt;

    // The driver's own image handle, as the DXE core makes it before calling the entry.
    state.ownLoadedImage.Revision = 0x1000;
    state.ownLoadedImage.SystemTable = &st;
    state.ownLoadedImage.ImageCodeType = EfiBootServicesCode;
    state.ownLoadedImage.ImageDataType = EfiBootServicesData;
    (void)InstallProtocol(&state.imageHandle, kLoadedImageProtocolGuid, &state.ownLoadedImage);

    InstallConsoles(state);
    // Units added later (HII, board devices) install themselves here, registering their
    // release in state.teardown.

    UpdateTableCrc(&bs.Hdr);
    // Checksums come after the install steps, because a field changed later would no longer match
    // them.
    UpdateTableCrc(&rt.Hdr);
    UpdateTableCrc(&st.Hdr);
    InitializePlatformLib(state.imageHandle, &st);
    state.legacyMemory.assign(kLegacyMemorySize, 0);
    // The library keeps a raw address into this vector, so the vector must not be resized while
    // the firmware lives.
    SetLegacyMemoryBase(reinterpret_cast<UINTN>(state.legacyMemory.data()));
}

uint8_t* HostFirmware::LegacyMemory() { return mState->legacyMemory.data(); }

void HostFirmware::SetIoPort(uint16_t port, uint8_t value) { mState->ioPorts[port] = value; }
const std::vector<std::pair<uint16_t, uint8_t>>& HostFirmware::IoWrites() const { return mState->ioWrites; }

HostFirmware::~HostFirmware() {
    mState->tearingDown = true;
    // Last registered goes first, so a unit is released while those it was built on still stand.
    for (auto it = mState->teardown.rbegin(); it != mState->teardown.rend(); ++it)
        (*it)();
    InitializePlatformLib(nullptr, nullptr);
    // Withdrawn here because the buffer is freed together with State.
    SetLegacyMemoryBase(0);
    ReleaseImages(*mState);
    ReleaseProtocols(*mState);
    ReleaseEvents(*mState);
    ReleaseMemory(*mState);
    // Stays set during the teardown actions, since services they may call dereference it. Clearing
    // it lets the next HostFirmware be built.
    gHostState = nullptr;
}

EFI_SYSTEM_TABLE* HostFirmware::SystemTable() { return &mState->systemTable; }
EFI_HANDLE HostFirmware::ImageHandle() { return mState->imageHandle; }
size_t HostFirmware::OutstandingAllocations() const { return mState->pool.size() + mState->pages.size(); }
// Shares its counter with FailOneAllocationAfter, so the later call of the two replaces the
// earlier one.
void HostFirmware::FailAllocationsAfter(long count) {
    mState->allocationsBeforeFailure = count;
    mState->failOneAllocationOnly = false;
}

void HostFirmware::FailOneAllocationAfter(long count) {
    mState->allocationsBeforeFailure = count;
    mState->failOneAllocationOnly = true;
}

// Setting a pattern also restarts the hit count, so earlier hits do not carry over.
void HostFirmware::WatchFreedPool(std::vector<uint8_t> bytes) {
    mState->freedPoolWatch = std::move(bytes);
    mState->freedPoolWatchHits = 0;
}
size_t HostFirmware::FreedPoolWatchHits() const { return mState->freedPoolWatchHits; }

uint64_t HostFirmware::Now() const { return mState->now; }
// The clock counts units of 100 ns, ten to a microsecond: advancing by 3 adds 30.
void HostFirmware::AdvanceClock(uint64_t microseconds) { AdvanceClockTo(mState->now + microseconds * 10); }
void HostFirmware::SetPollStep(uint64_t microseconds) { mState->pollStep = microseconds * 10; }

// The due time is fixed at the moment of the call, and each action gets its own number in order of
// registration.
void HostFirmware::At(uint64_t microsecondsFromNow, std::function<void()> action) {
    mState->scheduled.push_back(
        ScheduledAction{mState->now + microsecondsFromNow * 10, mState->nextSequence++, std::move(action)});
}

void HostFirmware::SetIdleHandler(std::function<bool()> handler) { mState->idleHandler = std::move(handler); }
EFI_TPL HostFirmware::CurrentTpl() const { return mState->tpl; }
bool HostFirmware::ExitBootServicesCalled() const { return mState->exitBootServicesCalled; }

}  // namespace host
