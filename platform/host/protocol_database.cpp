// Boot services over the protocol database: handles, protocol interfaces (null ones
// included), open records, protocol notifications and the look-up services.
//
// Orders follow the DXE core: AllHandles in handle creation order, ByProtocol and
// LocateProtocol in the order the GUID was installed (a reinstall counts as a new install),
// and a notify registration hands out the handles installed after it, one per look-up.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/host/host_state.h"
#include "platform/lib/device_path.h"
#include "uefi/protocol/driver_binding.h"

namespace host {

namespace {

constexpr UINT32 kByDriverOrExclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

// Raises to TPL_NOTIFY for the length of a database change, as the DXE core's lock does:
// notifications signalled meanwhile run when it is released, after the change is complete.
class DatabaseLock {
public:
    // Never lowers the level: a caller above TPL_NOTIFY stays where it is. Locks may nest, as each
    // restores the level it found.
    DatabaseLock() : mOld(HostRaiseTpl(gHostState->tpl > TPL_NOTIFY ? gHostState->tpl : TPL_NOTIFY)) {}
    ~DatabaseLock() { HostRestoreTpl(mOld); }

private:
    EFI_TPL mOld;
};

// Gives one lasting address per GUID value, so the caller's own copy may be short-lived. Protocols
// and registrations keep the pointer, so the list must not move its elements as it grows.
const EFI_GUID* InternGuid(const EFI_GUID& guid) {
    for (const EFI_GUID& known : gHostState->guids)
        if (known == guid)
            return &known;
    gHostState->guids.push_back(guid);
    return &gHostState->guids.back();
}

// The result points into the handle's vector and is no longer valid once a protocol is added to or
// removed from that handle. A protocol with a null interface counts as found.
ProtocolInterface* FindInterface(HostHandle* handle, const EFI_GUID& guid) {
    for (ProtocolInterface& protocol : handle->protocols)
        if (*protocol.guid == guid)
            return &protocol;
    return nullptr;
}

// Other kinds of open, such as a plain get or a child controller's, do not keep an interface from
// being removed.
bool OpenedByDriver(const ProtocolInterface& protocol) {
    for (const OpenRecord& open : protocol.opens)
        if (open.attributes & kByDriverOrExclusive)
            return true;
    return false;
}

HostHandle* NewHandle() {
    HostFirmware::State& state = *gHostState;
    auto handle = std::make_unique<HostHandle>();
    // Ids only grow, so walking handleOrder by id gives creation order. `handles` owns the record;
    // the other two maps list the live ones and lose the entry in DestroyHandle.
    handle->id = state.nextHandleId++;
    HostHandle* raw = handle.get();
    state.handles.push_back(std::move(handle));
    state.liveHandles[raw] = raw;
    state.handleOrder[raw->id] = raw;
    return raw;
}

// Queues the handle for every registration of the GUID and signals their events; the
// caller holds the lock, so the notifies run once the change is done.
void TellRegistrations(const EFI_GUID& guid, HostHandle* handle) {
    for (auto& registration : gHostState->registrations)
        if (registration->alive && *registration->guid == guid) {
            // The id goes along with the address so that NextRegistered can tell that it still has
            // the same handle.
            registration->pending.emplace_back(handle, handle->id);
            SignalHostEvent(registration->event);
        }
}

// The key is compared as an address and not followed, so a stale or made-up key simply finds
// nothing.
NotifyRegistration* FindRegistration(VOID* key) {
    for (auto& registration : gHostState->registrations)
        if (registration.get() == key && registration->alive)
            return registration.get();
    return nullptr;
}

// The registration's next handle that still carries the protocol; `consume` takes it.
HostHandle* NextRegistered(NotifyRegistration* registration, bool consume) {
    while (!registration->pending.empty()) {
        auto [handle, id] = registration->pending.front();
        HostHandle* live = FindHandle(handle);
        // The handle may have died or lost the protocol since it was queued. Such entries are
        // dropped below even when `consume` is false, as they can no longer be handed out.
        if (live && live->id == id && FindInterface(live, *registration->guid)) {
            if (consume)
                registration->pending.pop_front();
            return live;
        }
        registration->pending.pop_front();
    }
    return nullptr;
}

EFI_STATUS RemoveProtocol(HostHandle* handle, ProtocolInterface* protocol) {
    if (OpenedByDriver(*protocol))
        return EFI_ACCESS_DENIED;
    // The pointer is turned back into an index, so it must point into this handle's own vector:
    // the third protocol gives 2.
    handle->protocols.erase(handle->protocols.begin() + (protocol - handle->protocols.data()));
    // A handle without protocols does not exist, so removing the last one ends the handle and its
    // value stops being found.
    if (handle->protocols.empty())
        DestroyHandle(handle);
    return EFI_SUCCESS;
}

// Handles matching a search, in the order the search type defines. ByRegisterNotify gives
// at most one and does not consume it.
EFI_STATUS CollectHandles(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, VOID* key,
                          std::vector<HostHandle*>* outHandles) {
    // Results are appended to the list, and finding nothing is still a success here; the look-up
    // services turn an empty list into EFI_NOT_FOUND.
    HostFirmware::State& state = *gHostState;
    switch (type) {
    case AllHandles:
        for (auto& [id, handle] : state.handleOrder)
            outHandles->push_back(handle);
        return EFI_SUCCESS;
    case ByProtocol: {
        if (!guid)
            return EFI_INVALID_PARAMETER;
        std::vector<std::pair<uint64_t, HostHandle*>> found;
        for (auto& [id, handle] : state.handleOrder)
            if (ProtocolInterface* protocol = FindInterface(handle, *guid))
                found.emplace_back(protocol->installSequence, handle);
        // Each install and reinstall takes a fresh sequence number, so the pointer in the pair
        // does not decide the order. With A installed as 1 and B as 2, reinstalling A makes it 3
        // and the order B, A.
        std::sort(found.begin(), found.end());
        for (auto& [sequence, handle] : found)
            outHandles->push_back(handle);
        return EFI_SUCCESS;
    }
    case ByRegisterNotify: {
        NotifyRegistration* registration = FindRegistration(key);
        if (!registration)
            return EFI_INVALID_PARAMETER;
        // Left on the queue because the caller may still fail, for instance on a small buffer, and
        // ask again.
        if (HostHandle* handle = NextRegistered(registration, /*consume=*/false))
            outHandles->push_back(handle);
        return EFI_SUCCESS;
    }
    }
    return EFI_INVALID_PARAMETER;
}

// To be called only after the handles have reached the caller. It relies on CollectHandles having
// just accepted the key.
void ConsumeRegistered(EFI_LOCATE_SEARCH_TYPE type, VOID* key) {
    if (type == ByRegisterNotify)
        (void)NextRegistered(FindRegistration(key), /*consume=*/true);
}

EFI_STATUS EFIAPI BsInstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* guid, EFI_INTERFACE_TYPE type,
                                             VOID* interface) {
    if (!handle || !guid || type != EFI_NATIVE_INTERFACE)
        return EFI_INVALID_PARAMETER;
    // Let go as the function returns, so the notifies run after the protocol is in and *handle is
    // set.
    DatabaseLock lock;
    return InstallProtocol(handle, *guid, interface);
}

EFI_STATUS EFIAPI BsReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* guid, VOID* oldInterface,
                                               VOID* newInterface) {
    HostHandle* target = FindHandle(handle);
    if (!target || !guid)
        return EFI_INVALID_PARAMETER;
    DatabaseLock lock;
    ProtocolInterface* protocol = FindInterface(target, *guid);
    // The old interface must match exactly, so a caller with an outdated pointer cannot replace a
    // newer one.
    if (!protocol || protocol->interface != oldInterface)
        return EFI_NOT_FOUND;
    // No driver is asked to stop here, unlike in BsUninstallProtocolInterface; an interface held
    // by a driver is refused at once.
    if (OpenedByDriver(*protocol))
        return EFI_ACCESS_DENIED;
    protocol->interface = newInterface;
    // The new number puts the handle at the end of the ByProtocol order, and registrations hear of
    // it as they would of a first install.
    protocol->installSequence = gHostState->nextInstallSequence++;
    TellRegistrations(*guid, target);
    return EFI_SUCCESS;
}

EFI_STATUS StopDrivers(HostHandle* controller, const EFI_GUID* onlyGuid, EFI_HANDLE onlyDriver);

EFI_STATUS EFIAPI BsUninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* guid, VOID* interface) {
    HostHandle* target = FindHandle(handle);
    if (!target || !guid)
        return EFI_INVALID_PARAMETER;
    // As the DXE core does, drivers that hold the interface are asked to stop first; one
    // without a driver binding keeps it, and the uninstall is refused below.
    (void)StopDrivers(target, guid, nullptr);
    // A Stop function may have removed the handle's last protocol, and the handle with it.
    if (!FindHandle(handle))
        return EFI_NOT_FOUND;
    DatabaseLock lock;
    // Looked up only after the drivers have stopped, as their changes to the handle could leave an
    // earlier pointer dangling.
    ProtocolInterface* protocol = FindInterface(target, *guid);
    if (!protocol || protocol->interface != interface)
        return EFI_NOT_FOUND;
    return RemoveProtocol(target, protocol);
}

EFI_STATUS EFIAPI BsOpenProtocol(EFI_HANDLE handle, const EFI_GUID* guid, VOID** outInterface, EFI_HANDLE agent,
                                 EFI_HANDLE controller, UINT32 attributes) {
    if (!guid)
        return EFI_INVALID_PARAMETER;
    // A test open hands out no interface, so it is the one kind that may pass a null outInterface.
    if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
        if (!outInterface)
            return EFI_INVALID_PARAMETER;
        *outInterface = nullptr;
    }
    HostHandle* target = FindHandle(handle);
    if (!target)
        return EFI_INVALID_PARAMETER;
    // The attributes are compared as one whole value. By-driver with exclusive is the one
    // combination accepted; any other mix falls to the default.
    switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
        break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
        // The child must be a different handle from the one whose protocol it uses.
        if (!FindHandle(agent) || !FindHandle(controller) || handle == controller)
            return EFI_INVALID_PARAMETER;
        break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
        if (!FindHandle(agent) || !FindHandle(controller))
            return EFI_INVALID_PARAMETER;
        break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
        // A plain exclusive open needs a live agent but, unlike a by-driver open, no controller.
        if (!FindHandle(agent))
            return EFI_INVALID_PARAMETER;
        break;
    default:
        return EFI_INVALID_PARAMETER;
    }
    ProtocolInterface* protocol = FindInterface(target, *guid);
    if (!protocol)
        return EFI_UNSUPPORTED;

    bool byDriver = false;
    bool exclusive = false;
    for (const OpenRecord& open : protocol->opens) {
        const bool exact = open.agent == agent && open.controller == controller && open.attributes == attributes;
        // A driver repeating its own open is told it has already started, with the interface
        // filled in. This comes before the access check below, which would otherwise refuse the
        // driver because of its own record.
        if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && exact) {
            *outInterface = protocol->interface;
            return EFI_ALREADY_STARTED;
        }
        byDriver |= (open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
        exclusive |= (open.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0;
    }
    // With no driver model on the host, a driver holding the protocol is never asked to
    // let go: an exclusive open against it is refused.
    if ((attributes & kByDriverOrExclusive) && (exclusive || byDriver))
        return EFI_ACCESS_DENIED;

    if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
        *outInterface = protocol->interface;
        bool counted = false;
        // The same agent, controller and attributes share one record: two BsHandleProtocol calls
        // on an interface leave a single record with openCount 2. A test open leaves no record.
        for (OpenRecord& open : protocol->opens)
            if (open.agent == agent && open.controller == controller && open.attributes == attributes) {
                open.openCount++;
                counted = true;
                break;
            }
        if (!counted)
            protocol->opens.push_back(OpenRecord{agent, controller, attributes, 1});
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsHandleProtocol(EFI_HANDLE handle, const EFI_GUID* guid, VOID** outInterface) {
    // With a null agent the record cannot be closed through BsCloseProtocol, which needs a live
    // one. It stays until the interface is removed, which it does not hinder.
    return BsOpenProtocol(handle, guid, outInterface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI BsCloseProtocol(EFI_HANDLE handle, const EFI_GUID* guid, EFI_HANDLE agent, EFI_HANDLE controller) {
    HostHandle* target = FindHandle(handle);
    if (!target || !guid || !FindHandle(agent) || (controller && !FindHandle(controller)))
        return EFI_INVALID_PARAMETER;
    ProtocolInterface* protocol = FindInterface(target, *guid);
    if (!protocol)
        return EFI_NOT_FOUND;
    auto& opens = protocol->opens;
    const size_t before = opens.size();
    // Drops every record of this agent and controller, whatever its attributes and however high
    // its openCount, so one close undoes repeated opens.
    opens.erase(std::remove_if(opens.begin(), opens.end(),
                               [&](const OpenRecord& open) {
                                   return open.agent == agent && open.controller == controller;
                               }),
                opens.end());
    return opens.size() == before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsOpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID* guid,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** outEntries, UINTN* outCount) {
    HostHandle* target = FindHandle(handle);
    if (!target || !guid || !outEntries || !outCount)
        return EFI_INVALID_PARAMETER;
    ProtocolInterface* protocol = FindInterface(target, *guid);
    if (!protocol)
        return EFI_NOT_FOUND;
    const size_t count = protocol->opens.size();
    VOID* buffer = nullptr;
    // Room for at least one entry, so the caller gets a pool buffer to free even when the count is
    // 0.
    RETURN_IF_ERROR(HostAllocatePool(EfiBootServicesData,
                                     (count ? count : 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), &buffer));
    auto* entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(buffer);
    for (size_t i = 0; i < count; i++) {
        const OpenRecord& open = protocol->opens[i];
        // The entries are copies: later opens and closes do not change what the caller holds.
        entries[i] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{open.agent, open.controller, open.attributes, open.openCount};
    }
    *outEntries = entries;
    *outCount = count;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsRegisterProtocolNotify(const EFI_GUID* guid, EFI_EVENT eventHandle, VOID** outRegistration) {
    HostEvent* event = FindEvent(eventHandle);
    if (!guid || !event || !outRegistration)
        return EFI_INVALID_PARAMETER;
    auto registration = std::make_unique<NotifyRegistration>();
    registration->guid = InternGuid(*guid);
    // A bare pointer, so ForgetRegistrationsOf has to be called for the event before it goes away.
    registration->event = event;
    *outRegistration = registration.get();
    // The key given out is the address of the registration itself, which stays put when the vector
    // grows. Handles installed earlier are not queued for it.
    gHostState->registrations.push_back(std::move(registration));
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsLocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, VOID* key, UINTN* bufferSize,
                                 EFI_HANDLE* buffer) {
    // A size of 0 with a null buffer is allowed: that is how a caller asks for the size it needs.
    if (!bufferSize || (*bufferSize && !buffer))
        return EFI_INVALID_PARAMETER;
    std::vector<HostHandle*> found;
    RETURN_IF_ERROR(CollectHandles(type, guid, key, &found));
    if (found.empty())
        return EFI_NOT_FOUND;
    const UINTN needed = found.size() * sizeof(EFI_HANDLE);
    // Three handles of 8 bytes each need 24. Returning here leaves a registered handle on its
    // queue, so a second call with a larger buffer gets the same one.
    if (*bufferSize < needed) {
        *bufferSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < found.size(); i++)
        buffer[i] = found[i];
    *bufferSize = needed;
    // The handle is taken off the queue only now that it is in the caller's buffer.
    ConsumeRegistered(type, key);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, VOID* key,
                                       UINTN* outCount, EFI_HANDLE** outBuffer) {
    if (!outCount || !outBuffer)
        return EFI_INVALID_PARAMETER;
    *outCount = 0;
    *outBuffer = nullptr;
    std::vector<HostHandle*> found;
    RETURN_IF_ERROR(CollectHandles(type, guid, key, &found));
    if (found.empty())
        return EFI_NOT_FOUND;
    VOID* buffer = nullptr;
    // Allocated before anything is consumed, so a failed allocation loses no registered handle,
    // and the outputs still read 0 and null.
    RETURN_IF_ERROR(HostAllocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), &buffer));
    auto* handles = static_cast<EFI_HANDLE*>(buffer);
    for (size_t i = 0; i < found.size(); i++)
        handles[i] = found[i];
    *outCount = found.size();
    *outBuffer = handles;
    ConsumeRegistered(type, key);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID* guid, VOID* key, VOID** outInterface) {
    if (!guid || !outInterface)
        return EFI_INVALID_PARAMETER;
    *outInterface = nullptr;
    // Each successful call with a key takes one handle off the queue, so a caller repeats the call
    // until EFI_NOT_FOUND to see all that were installed.
    if (key) {
        NotifyRegistration* registration = FindRegistration(key);
        if (!registration)
            return EFI_INVALID_PARAMETER;
        HostHandle* handle = NextRegistered(registration, /*consume=*/true);
        ProtocolInterface* protocol = handle ? FindInterface(handle, *guid) : nullptr;
        if (!protocol)
            return EFI_NOT_FOUND;
        *outInterface = protocol->interface;
        return EFI_SUCCESS;
    }
    // Without a key the oldest install still present wins. Its interface may be null, so success
    // alone does not promise a usable pointer.
    std::vector<HostHandle*> found;
    RETURN_IF_ERROR(CollectHandles(ByProtocol, guid, nullptr, &found));
    if (found.empty())
        return EFI_NOT_FOUND;
    *outInterface = FindInterface(found.front(), *guid)->interface;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** outGuids, UINTN* outCount) {
    HostHandle* target = FindHandle(handle);
    if (!target || !outGuids || !outCount)
        return EFI_INVALID_PARAMETER;
    VOID* buffer = nullptr;
    // The size is not zero, because a live handle has at least one protocol.
    RETURN_IF_ERROR(HostAllocatePool(EfiBootServicesData, target->protocols.size() * sizeof(EFI_GUID*), &buffer));
    auto* guids = static_cast<EFI_GUID**>(buffer);
    // The pointers lead to the interned GUIDs, so the caller frees the array but not what its
    // elements point to.
    for (size_t i = 0; i < target->protocols.size(); i++)
        guids[i] = const_cast<EFI_GUID*>(target->protocols[i].guid);
    *outGuids = guids;
    *outCount = target->protocols.size();
    return EFI_SUCCESS;
}

// The handle whose device path is the longest whole-node prefix of *path among the
// handles with the protocol; *path is left at the rest.
EFI_STATUS EFIAPI BsLocateDevicePath(const EFI_GUID* guid, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* outDevice) {
    if (!guid || !path || !*path || !outDevice)
        return EFI_INVALID_PARAMETER;
    const UINTN sourceSize = MeasureDevicePath(*path);
    if (sourceSize == 0)
        return EFI_INVALID_PARAMETER;
    // Length without the end node, as a prefix must match only the nodes before it.
    const UINTN sourceBody = sourceSize - kDevicePathNodeHeaderSize;
    const auto* source = reinterpret_cast<const UINT8*>(*path);
    // Offsets in the source where a node starts: a match must end on one.
    std::vector<bool> boundary(sourceSize + 1, false);
    // For nodes of 12 and 8 bytes and a 4-byte end node, sourceSize is 24, sourceBody is 20, and
    // the offsets marked are 0, 12 and 20.
    for (UINTN offset = 0; offset <= sourceBody;) {
        boundary[offset] = true;
        if (offset == sourceBody)
            break;
        offset += DevicePathNodeLength(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(source + offset));
    }
    HostHandle* best = nullptr;
    // Starts below 0 so that a handle whose path is just an end node, with a body of 0, can still
    // match.
    INTN bestSize = -1;
    for (auto& [id, handle] : gHostState->handleOrder) {
        if (!FindInterface(handle, *guid))
            continue;
        ProtocolInterface* pathProtocol = FindInterface(handle, kDevicePathProtocolGuid);
        if (!pathProtocol || !pathProtocol->interface)
            continue;
        const UINTN size = MeasureDevicePath(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(pathProtocol->interface));
        if (size == 0)
            continue;
        const UINTN body = size - kDevicePathNodeHeaderSize;
        // The length test comes first, as it keeps both the boundary index and the compare within
        // the source. The boundary test turns down bytes that agree but stop in the middle of a
        // node.
        if (body > sourceBody || !boundary[body] || std::memcmp(source, pathProtocol->interface, body) != 0)
            continue;
        // Strictly longer, so among equal paths the handle created first is kept.
        if (static_cast<INTN>(body) > bestSize) {
            bestSize = static_cast<INTN>(body);
            best = handle;
        }
    }
    // On failure neither output has been touched. After a full match *path stands at the end node,
    // which BsInstallMultipleProtocolInterfaces tests for.
    if (!best)
        return EFI_NOT_FOUND;
    *outDevice = best;
    *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<UINT8*>(source) + bestSize);
    return EFI_SUCCESS;
}

// The (GUID, interface) pairs of a variadic install or uninstall, up to the null GUID.
std::vector<std::pair<const EFI_GUID*, VOID*>> ReadProtocolPairs(__builtin_ms_va_list& args) {
    std::vector<std::pair<const EFI_GUID*, VOID*>> pairs;
    for (;;) {
        // The GUID is tested before its interface is read, because the closing null has no
        // interface after it.
        const EFI_GUID* guid = __builtin_va_arg(args, const EFI_GUID*);
        if (!guid)
            break;
        pairs.emplace_back(guid, __builtin_va_arg(args, VOID*));
    }
    return pairs;
}

EFI_STATUS EFIAPI BsInstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
    if (!handle)
        return EFI_INVALID_PARAMETER;
    // EFIAPI functions take variadic arguments by the Microsoft convention, so the ms variant of
    // va_list is needed to read them.
    __builtin_ms_va_list args;
    __builtin_ms_va_start(args, handle);
    const std::vector<std::pair<const EFI_GUID*, VOID*>> pairs = ReadProtocolPairs(args);
    __builtin_ms_va_end(args);

    // Held over all the installs, so no notify sees the handle with only part of its protocols.
    DatabaseLock lock;
    const EFI_HANDLE original = *handle;
    // A new handle must not repeat a device path that a handle already has.
    if (!original)
        for (auto& [guid, interface] : pairs)
            if (*guid == kDevicePathProtocolGuid && interface) {
                // Works on a copy of the pointer, because BsLocateDevicePath moves it.
                auto* rest = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(interface);
                EFI_HANDLE existing = nullptr;
                // Only a match of the whole path counts, with `rest` at the end node. A handle
                // that holds just a parent's path is no conflict.
                if (BsLocateDevicePath(&kDevicePathProtocolGuid, &rest, &existing) == EFI_SUCCESS && IsDevicePathEnd(rest))
                    return EFI_ALREADY_STARTED;
            }
    for (size_t i = 0; i < pairs.size(); i++) {
        // When *handle is null the first install creates the handle and stores it there, and the
        // remaining pairs land on the same one.
        const EFI_STATUS status = InstallProtocol(handle, *pairs[i].first, pairs[i].second);
        if (IsError(status)) {
            // Take back what this call installed; the handle dies with its last protocol.
            // A dead handle keeps its record (with no protocols), so `target` stays valid.
            HostHandle* target = static_cast<HostHandle*>(*handle);
            // Undoes from the newest back: a failure at i = 2 removes pairs 1 and 0, and one at i
            // = 0 removes nothing.
            for (size_t j = i; j-- > 0 && target;) {
                ProtocolInterface* protocol = FindInterface(target, *pairs[j].first);
                if (protocol && protocol->interface == pairs[j].second)
                    (void)RemoveProtocol(target, protocol);
            }
            *handle = original;
            return status;
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsUninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
    __builtin_ms_va_list args;
    __builtin_ms_va_start(args, handle);
    const std::vector<std::pair<const EFI_GUID*, VOID*>> pairs = ReadProtocolPairs(args);
    __builtin_ms_va_end(args);

    HostHandle* target = FindHandle(handle);
    if (!target)
        return EFI_INVALID_PARAMETER;
    DatabaseLock lock;
    // All or nothing: check every pair before removing any.
    for (auto& [guid, interface] : pairs) {
        // Drivers are not asked to stop here, unlike in the single uninstall: one interface held
        // by a driver refuses the whole call.
        ProtocolInterface* protocol = FindInterface(target, *guid);
        if (!protocol || protocol->interface != interface || OpenedByDriver(*protocol))
            return EFI_INVALID_PARAMETER;
    }
    // Removing the last protocol ends the handle, but its record stays allocated, so searching
    // `target` for a repeated pair still works and finds nothing.
    for (auto& [guid, interface] : pairs)
        if (ProtocolInterface* protocol = FindInterface(target, *guid))  // a pair may repeat
            (void)RemoveProtocol(target, protocol);
    return EFI_SUCCESS;
}

// Gives null for an agent that has died and for a handle that carries no driver binding.
EFI_DRIVER_BINDING_PROTOCOL* BindingOf(EFI_HANDLE handle) {
    HostHandle* target = FindHandle(handle);
    ProtocolInterface* protocol = target ? FindInterface(target, kDriverBindingProtocolGuid) : nullptr;
    return protocol ? static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(protocol->interface) : nullptr;
}

// The driver model in its simplest form: the drivers named (or every driver binding, in
// install order) are asked Supported and then Start; no priorities, no recursion.
EFI_STATUS EFIAPI BsConnectController(EFI_HANDLE controller, EFI_HANDLE* drivers, EFI_DEVICE_PATH_PROTOCOL* remaining,
                                      BOOLEAN) {
    if (!FindHandle(controller))
        return EFI_INVALID_PARAMETER;
    std::vector<EFI_DRIVER_BINDING_PROTOCOL*> bindings;
    if (drivers) {
        // The list of drivers ends with a null handle; a named handle without a binding is passed
        // over.
        for (EFI_HANDLE* driver = drivers; *driver; driver++)
            if (EFI_DRIVER_BINDING_PROTOCOL* binding = BindingOf(*driver))
                bindings.push_back(binding);
    } else {
        // Collected in full before any driver runs, since Supported and Start may add or remove
        // handles.
        std::vector<HostHandle*> handles;
        (void)CollectHandles(ByProtocol, &kDriverBindingProtocolGuid, nullptr, &handles);
        for (HostHandle* handle : handles)
            bindings.push_back(BindingOf(handle));
    }
    bool started = false;
    // The controller is looked up again for each binding, because an earlier driver may have taken
    // it down.
    for (EFI_DRIVER_BINDING_PROTOCOL* binding : bindings)
        if (FindHandle(controller) && !IsError(binding->Supported(binding, controller, remaining)))
            started |= !IsError(binding->Start(binding, controller, remaining));
    // One successful Start is enough; the errors of single drivers are not passed on.
    return started ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI BsDisconnectController(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
    HostHandle* target = FindHandle(controller);
    if (!target || (driver && !FindHandle(driver)) || (child && !FindHandle(child)))
        return EFI_INVALID_PARAMETER;
    return StopDrivers(target, nullptr, driver);
}

// Calls Stop of every driver (with a binding) that holds a protocol of the controller by
// driver: only those holding `onlyGuid`, or only `onlyDriver`, when given.
EFI_STATUS StopDrivers(HostHandle* controller, const EFI_GUID* onlyGuid, EFI_HANDLE onlyDriver) {
    // Gathered first, since a Stop function normally closes its protocols and would change the
    // lists being walked. A driver holding several protocols of the controller is listed, and
    // stopped, once.
    std::vector<EFI_HANDLE> agents;
    for (const ProtocolInterface& protocol : controller->protocols) {
        if (onlyGuid && !(*protocol.guid == *onlyGuid))
            continue;
        for (const OpenRecord& open : protocol.opens)
            if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && open.controller == controller &&
                (!onlyDriver || open.agent == onlyDriver) &&
                std::find(agents.begin(), agents.end(), open.agent) == agents.end())
                agents.push_back(open.agent);
    }
    for (EFI_HANDLE agent : agents) {
        // Looked up just before the call, because stopping one driver may have removed another's
        // binding or the controller itself.
        EFI_DRIVER_BINDING_PROTOCOL* binding = BindingOf(agent);
        if (binding && FindHandle(controller))
            RETURN_IF_ERROR(binding->Stop(binding, controller, 0, nullptr));
    }
    // Also the result when no driver holds anything; the first Stop that fails ends the loop early
    // with its error.
    return EFI_SUCCESS;
}

}  // namespace

HostHandle* FindHandle(EFI_HANDLE handle) {
    if (!handle)
        return nullptr;
    // Looked up by value and not followed first, so a handle that has died gives null.
    auto it = gHostState->liveHandles.find(handle);
    return it == gHostState->liveHandles.end() ? nullptr : it->second;
}

// Callers raise to TPL_NOTIFY first, so that the notifies signalled here wait until their whole
// change is done.
EFI_STATUS InstallProtocol(EFI_HANDLE* handle, const EFI_GUID& guid, VOID* interface) {
    HostHandle* target = nullptr;
    if (*handle) {
        target = FindHandle(*handle);
        if (!target)
            return EFI_INVALID_PARAMETER;
        // A handle carries a GUID at most once; changing its interface is the job of a reinstall.
        if (FindInterface(target, guid))
            return EFI_INVALID_PARAMETER;
    } else {
        target = NewHandle();
    }
    // May move the handle's other protocols in memory, so no ProtocolInterface pointer of this
    // handle may be kept across an install.
    target->protocols.push_back(ProtocolInterface{InternGuid(guid), interface, gHostState->nextInstallSequence++, {}});
    *handle = target;
    // Comes last, when the protocol can be found and *handle is set.
    TellRegistrations(guid, target);
    return EFI_SUCCESS;
}

// Takes the handle down without looking at open records or asking drivers to stop; a caller that
// cares checks before. The record stays in `handles`, so its address is not reused while old
// pointers to it may be around.
void DestroyHandle(HostHandle* handle) {
    handle->protocols.clear();
    handle->alive = false;
    gHostState->liveHandles.erase(handle);
    gHostState->handleOrder.erase(handle->id);
}

void ForgetRegistrationsOf(HostEvent* event) {
    auto& registrations = gHostState->registrations;
    for (auto& registration : registrations)
        if (registration->event == event) {
            // Marked dead, not erased, so the address that serves as the key cannot come back as
            // that of a later registration.
            registration->alive = false;
            registration->pending.clear();
        }
}

void InstallProtocolServices(HostFirmware::State& state) {
    EFI_BOOT_SERVICES& bs = state.bootServices;
    bs.InstallProtocolInterface = BsInstallProtocolInterface;
    bs.ReinstallProtocolInterface = BsReinstallProtocolInterface;
    bs.UninstallProtocolInterface = BsUninstallProtocolInterface;
    bs.HandleProtocol = BsHandleProtocol;
    bs.RegisterProtocolNotify = BsRegisterProtocolNotify;
    bs.LocateHandle = BsLocateHandle;
    bs.LocateDevicePath = BsLocateDevicePath;
    bs.ConnectController = BsConnectController;
    bs.DisconnectController = BsDisconnectController;
    bs.OpenProtocol = BsOpenProtocol;
    bs.CloseProtocol = BsCloseProtocol;
    bs.OpenProtocolInformation = BsOpenProtocolInformation;
    bs.ProtocolsPerHandle = BsProtocolsPerHandle;
    bs.LocateHandleBuffer = BsLocateHandleBuffer;
    bs.LocateProtocol = BsLocateProtocol;
    bs.InstallMultipleProtocolInterfaces = BsInstallMultipleProtocolInterfaces;
    bs.UninstallMultipleProtocolInterfaces = BsUninstallMultipleProtocolInterfaces;
}

void ReleaseProtocols(HostFirmware::State& state) {
    // Registrations and protocols point at the interned GUIDs, so the GUID list goes last; the two
    // maps of bare pointers go before the records they point to.
    state.registrations.clear();
    state.liveHandles.clear();
    state.handleOrder.clear();
    state.handles.clear();
    state.guids.clear();
}

}  // namespace host
