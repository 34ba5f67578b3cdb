// The host firmware's protocol database against the DXE core's rules.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/device_path_builder.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/driver_binding.h"

namespace {

// The two GUIDs differ in their first field only, so a comparison that ignored it would mix them
// up.
constexpr EFI_GUID kAlpha = {0x1111aaaa, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kBeta = {0x2222bbbb, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Only the addresses matter: they stand in for interface pointers that the tests compare, and the
// values are never read.
int gFirst = 1;
int gSecond = 2;

using path_test::PciPath;

// The result points into the vector's own storage, so it is valid only while the vector lives and
// is not resized.
EFI_DEVICE_PATH_PROTOCOL* AsPath(std::vector<UINT8>& bytes) {
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

// RecordNotify fills this through the event's context pointer, so the log must outlive each signal
// of the event. calls adds up over signals, while tpl and handlesSeen hold the latest values.
struct NotifyLog {
    int calls = 0;
    EFI_TPL tpl = 0;
    UINTN handlesSeen = 0;
};

VOID EFIAPI RecordNotify(EFI_EVENT, VOID* context) {
    auto* log = static_cast<NotifyLog*>(context);
    log->calls++;
    // RaiseTPL returns the level that was current before the raise, which is how the notify learns
    // its own level. Restoring it at once lets the lookup below run at that level and not at
    // TPL_HIGH_LEVEL.
    log->tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(log->tpl);
    // The change is complete when the notify runs.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (gBS->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &count, &handles) == EFI_SUCCESS) {
        // The buffer belongs to the caller and is freed here; a leak would show up in the tests'
        // OutstandingAllocations checks.
        log->handlesSeen = count;
        gBS->FreePool(handles);
    }
}

// A handle lives as long as it carries at least one protocol, and a null interface counts as one.
// The status of a lookup therefore tells whether a protocol is there, not the pointer it returns.
TEST(HostProtocolDatabase, NullInterfacesMakeHandlesAndTheLastUninstallFreesThem) {
    host::HostFirmware firmware;
    EFI_HANDLE handle = nullptr;
    // A null handle on input asks for a new one, which is written back through the pointer.
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kAlpha, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    ASSERT_NE(handle, nullptr);
    // The variable starts non-null so that the null check below proves HandleProtocol wrote to it.
    VOID* interface = &gFirst;
    EXPECT_EQ(gBS->HandleProtocol(handle, &kAlpha, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, nullptr);
    EXPECT_EQ(gBS->LocateProtocol(&kAlpha, nullptr, &interface), EFI_SUCCESS);
    // A live handle without the protocol gives EFI_UNSUPPORTED. Once the handle is gone, the same
    // call gives EFI_INVALID_PARAMETER, which is how the end of the test tells the two apart.
    EXPECT_EQ(gBS->HandleProtocol(handle, &kBeta, &interface), EFI_UNSUPPORTED);
    // One GUID once per handle.
    EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kAlpha, EFI_NATIVE_INTERFACE, &gFirst), EFI_INVALID_PARAMETER);
    // The second protocol keeps the handle alive when kAlpha is removed below.
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kBeta, EFI_NATIVE_INTERFACE, &gSecond), EFI_SUCCESS);

    // An uninstall has to match the interface pointer as well as the GUID; kAlpha was installed
    // with null, so &gFirst does not match.
    EXPECT_EQ(gBS->UninstallProtocolInterface(handle, &kAlpha, &gFirst), EFI_NOT_FOUND);  // wrong interface
    EXPECT_EQ(gBS->UninstallProtocolInterface(handle, &kAlpha, nullptr), EFI_SUCCESS);
    EXPECT_EQ(gBS->HandleProtocol(handle, &kBeta, &interface), EFI_SUCCESS);
    EXPECT_EQ(gBS->UninstallProtocolInterface(handle, &kBeta, &gSecond), EFI_SUCCESS);
    // The handle is gone and stays gone.
    EXPECT_EQ(gBS->HandleProtocol(handle, &kBeta, &interface), EFI_INVALID_PARAMETER);
    // The variable still holds the old non-null value, so this is an install on a dead handle and
    // not a request for a new one. A caller must reset it to null to get a fresh handle.
    EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kAlpha, EFI_NATIVE_INTERFACE, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gBS->LocateProtocol(&kAlpha, nullptr, &interface), EFI_NOT_FOUND);
}

// A registration keeps its own position in the sequence of kAlpha installs. Each successful lookup
// with the key returns one handle and moves past it, so the steps below depend on every earlier
// lookup, and reordering them changes the results.
TEST(HostProtocolDatabase, RegisterNotifyHandsOutEachNewHandleOnce) {
    host::HostFirmware firmware;
    EFI_HANDLE before = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&before, &kAlpha, EFI_NATIVE_INTERFACE, &gFirst), EFI_SUCCESS);

    NotifyLog log;
    EFI_EVENT event = nullptr;
    VOID* registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, &log, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&kAlpha, event, &registration), EFI_SUCCESS);
    // Registering does not signal the event, even though one handle already has the protocol.
    EXPECT_EQ(log.calls, 0);

    // Handles installed before the registration are not news.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    EXPECT_EQ(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles), EFI_NOT_FOUND);

    EFI_HANDLE b = nullptr;
    EFI_HANDLE c = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&b, &kAlpha, EFI_NATIVE_INTERFACE, &gFirst), EFI_SUCCESS);
    // The test runs at TPL_APPLICATION, below TPL_CALLBACK, so the notify has already run by the
    // time the install returns.
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.tpl, TPL_CALLBACK);
    // The notify searches by protocol and not by registration, so it sees both before and b and
    // uses up no pending handle.
    EXPECT_EQ(log.handlesSeen, 2u);
    ASSERT_EQ(gBS->InstallProtocolInterface(&c, &kAlpha, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    EXPECT_EQ(log.calls, 2);

    // A buffer too small leaves the handle for the next look-up.
    UINTN size = 0;
    EFI_HANDLE one = nullptr;
    EXPECT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, registration, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    // Both b and c are pending, yet the size asked for is one handle, because a lookup by
    // registration gives out one at a time.
    EXPECT_EQ(size, sizeof(EFI_HANDLE));
    // size now holds what the failed call asked for, so the retry fits, and it still gets b, the
    // older of the two.
    ASSERT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &one), EFI_SUCCESS);
    EXPECT_EQ(one, b);
    // An exhausted pool consumes nothing either.
    firmware.FailAllocationsAfter(0);
    EXPECT_EQ(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles),
              EFI_OUT_OF_RESOURCES);
    // A negative count switches the forced failure off; otherwise the next lookup would run out of
    // memory as well.
    firmware.FailAllocationsAfter(-1);
    ASSERT_EQ(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles), EFI_SUCCESS);
    // The failed call left c pending, so it is returned now, alone.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(handles[0], c);
    EXPECT_EQ(gBS->FreePool(handles), EFI_SUCCESS);
    EXPECT_EQ(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles), EFI_NOT_FOUND);

    // A reinstall is news again; LocateProtocol with the key takes it.
    ASSERT_EQ(gBS->ReinstallProtocolInterface(before, &kAlpha, &gFirst, &gSecond), EFI_SUCCESS);
    // before was installed ahead of the registration and was never handed out, but the reinstall
    // signals the event and queues it like a new install.
    EXPECT_EQ(log.calls, 3);
    VOID* interface = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&kAlpha, registration, &interface), EFI_SUCCESS);
    // The lookup returns the interface as it stands after the reinstall, not the old &gFirst.
    EXPECT_EQ(interface, &gSecond);
    EXPECT_EQ(gBS->LocateProtocol(&kAlpha, registration, &interface), EFI_NOT_FOUND);

    // A handle that lost the protocol before the look-up is skipped.
    EFI_HANDLE gone = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&gone, &kAlpha, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gBS->UninstallProtocolInterface(gone, &kAlpha, nullptr), EFI_SUCCESS);
    // The install still signalled the event, taking the count from 3 to 4; the uninstall adds no
    // call of its own.
    EXPECT_EQ(log.calls, 4);
    EXPECT_EQ(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles), EFI_NOT_FOUND);

    // Closing the event ends the registration.
    ASSERT_EQ(gBS->CloseEvent(event), EFI_SUCCESS);
    // The key itself is now invalid, so the status is EFI_INVALID_PARAMETER and no longer the
    // EFI_NOT_FOUND of a live registration with nothing pending.
    EXPECT_EQ(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(HostProtocolDatabase, NotifiesWaitForARaisedTpl) {
    host::HostFirmware firmware;
    NotifyLog log;
    EFI_EVENT event = nullptr;
    VOID* registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, &log, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&kAlpha, event, &registration), EFI_SUCCESS);
    // TPL_NOTIFY is above the event's TPL_CALLBACK, so the signal from the install stays pending
    // until the level drops.
    const EFI_TPL old = gBS->RaiseTPL(TPL_NOTIFY);
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kAlpha, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    EXPECT_EQ(log.calls, 0);
    gBS->RestoreTPL(old);
    // The pending notify runs inside RestoreTPL, before it returns, so the count can be checked
    // right away.
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(firmware.CurrentTpl(), TPL_APPLICATION);
}

// Every successful open leaves a record keyed by agent, controller and attributes, and those
// records decide whether later opens, closes and uninstalls are allowed.
TEST(HostProtocolDatabase, OpenRecordsGuardDriverOpens) {
    host::HostFirmware firmware;
    EFI_HANDLE device = nullptr;
    // The two drivers are plain handles that serve as agent identities. They have no driver
    // binding, so the firmware cannot ask them to let go of the protocol.
    EFI_HANDLE driverA = nullptr;
    EFI_HANDLE driverB = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&device, &kAlpha, EFI_NATIVE_INTERFACE, &gFirst), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&driverA, &kBeta, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&driverB, &kBeta, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    VOID* interface = nullptr;

    struct Case {
        EFI_HANDLE agent;
        UINT32 attributes;
        EFI_STATUS expected;
    };
    // The rows run in order and build on the opens left by earlier ones. Row three makes driverA
    // the holder, so the same open by driverA is then EFI_ALREADY_STARTED, while driver or
    // exclusive opens by driverB are denied. Moving a row changes what the others should expect.
    const Case cases[] = {
        {driverA, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},
        {driverA, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},  // counted, not repeated
        {driverA, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_SUCCESS},
        {driverA, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_ALREADY_STARTED},
        {driverB, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_ACCESS_DENIED},
        {driverB, EFI_OPEN_PROTOCOL_EXCLUSIVE, EFI_ACCESS_DENIED},
        {driverB, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL, EFI_SUCCESS},
        {nullptr, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_INVALID_PARAMETER},
        {driverB, 0x40, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clearing the pointer keeps a value left by an earlier row from satisfying the check
        // below.
        interface = nullptr;
        EXPECT_EQ(gBS->OpenProtocol(device, &kAlpha, &interface, c.agent, device, c.attributes), c.expected)
            << c.attributes;
        // EFI_ALREADY_STARTED still hands out the interface, although it is an error status.
        if (c.expected == EFI_SUCCESS || c.expected == EFI_ALREADY_STARTED)
            EXPECT_EQ(interface, &gFirst);
    }
    // A test open needs no interface pointer, agent or controller, and it leaves no record, as the
    // count below shows.
    EXPECT_EQ(gBS->OpenProtocol(device, &kAlpha, nullptr, nullptr, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
              EFI_SUCCESS);
    EXPECT_EQ(gBS->OpenProtocol(device, &kBeta, nullptr, nullptr, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
              EFI_UNSUPPORTED);

    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    ASSERT_EQ(gBS->OpenProtocolInformation(device, &kAlpha, &entries, &count), EFI_SUCCESS);
    // The nine opens leave three records: driverA's two GET_PROTOCOL opens merged into one with
    // count 2, driverA's BY_DRIVER, and driverB's BY_HANDLE_PROTOCOL. Refused opens leave none.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(entries[0].OpenCount, 2u);
    EXPECT_EQ(entries[1].Attributes, UINT32(EFI_OPEN_PROTOCOL_BY_DRIVER));
    EXPECT_EQ(gBS->FreePool(entries), EFI_SUCCESS);

    // The driver's open blocks uninstall and reinstall until it closes.
    EXPECT_EQ(gBS->UninstallProtocolInterface(device, &kAlpha, &gFirst), EFI_ACCESS_DENIED);
    EXPECT_EQ(gBS->ReinstallProtocolInterface(device, &kAlpha, &gFirst, &gSecond), EFI_ACCESS_DENIED);
    // driverB does have an open record, but with device as its controller; a close with a null
    // controller does not match it.
    EXPECT_EQ(gBS->CloseProtocol(device, &kAlpha, driverB, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(gBS->CloseProtocol(device, &kAlpha, driverA, device), EFI_SUCCESS);
    // One close removed both of driverA's records, whatever their attributes or count, so a second
    // finds nothing.
    EXPECT_EQ(gBS->CloseProtocol(device, &kAlpha, driverA, device), EFI_NOT_FOUND);
    // driverB's BY_HANDLE_PROTOCOL record was never closed, which shows that only the driver's
    // open was in the way.
    EXPECT_EQ(gBS->UninstallProtocolInterface(device, &kAlpha, &gFirst), EFI_SUCCESS);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

// Two orders are kept apart here: handles by creation, and the interfaces of one GUID by install.
// first is the older handle but gets kAlpha after second does, so the two orders disagree and a
// mix-up is visible.
TEST(HostProtocolDatabase, SearchesKeepInstallOrder) {
    host::HostFirmware firmware;
    EFI_HANDLE first = nullptr;
    EFI_HANDLE second = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&first, &kBeta, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&second, &kAlpha, EFI_NATIVE_INTERFACE, &gSecond), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&first, &kAlpha, EFI_NATIVE_INTERFACE, &gFirst), EFI_SUCCESS);

    VOID* interface = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&kAlpha, nullptr, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &gSecond);  // installed first, on the newer handle

    EFI_HANDLE found[2] = {};
    UINTN size = sizeof(EFI_HANDLE);
    // Two handles match but there is room for one. The call reports the full size needed, two
    // handles, and the next call reuses that value.
    EXPECT_EQ(gBS->LocateHandle(ByProtocol, &kAlpha, nullptr, &size, found), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
    ASSERT_EQ(gBS->LocateHandle(ByProtocol, &kAlpha, nullptr, &size, found), EFI_SUCCESS);
    EXPECT_EQ(found[0], second);
    EXPECT_EQ(found[1], first);

    // A reinstall goes to the end of the GUID's order.
    ASSERT_EQ(gBS->ReinstallProtocolInterface(second, &kAlpha, &gSecond, &gSecond), EFI_SUCCESS);
    EXPECT_EQ(gBS->LocateProtocol(&kAlpha, nullptr, &interface), EFI_SUCCESS);
    // The pointer passed as old and new was the same, so only the position changed: first now
    // leads the kAlpha order.
    EXPECT_EQ(interface, &gFirst);
    EXPECT_EQ(gBS->ReinstallProtocolInterface(second, &kAlpha, &gFirst, &gSecond), EFI_NOT_FOUND);

    // All handles in creation order, the firmware's own (image, consoles) first.
    UINTN count = 0;
    EFI_HANDLE* all = nullptr;
    ASSERT_EQ(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &all), EFI_SUCCESS);
    // The firmware makes handles of its own, so the test fixes only a lower bound and then checks
    // the ends of the list.
    ASSERT_GE(count, 3u);
    EXPECT_EQ(all[0], gImageHandle);
    // The reinstall moved second within the kAlpha order but not among the handles, where first
    // still comes before it.
    EXPECT_EQ(all[count - 2], first);
    EXPECT_EQ(all[count - 1], second);
    gBS->FreePool(all);

    EFI_GUID** guids = nullptr;
    ASSERT_EQ(gBS->ProtocolsPerHandle(first, &guids, &count), EFI_SUCCESS);
    ASSERT_EQ(count, 2u);
    // The array holds pointers to GUIDs in the order the handle received them. Only the array is
    // freed below, not the GUIDs it points to.
    EXPECT_EQ(*guids[0], kBeta);
    EXPECT_EQ(*guids[1], kAlpha);
    gBS->FreePool(guids);
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
}

TEST(HostProtocolDatabase, MultipleInstallsAreAllOrNothing) {
    host::HostFirmware firmware;
    std::vector<UINT8> path = PciPath({1, 2});
    EFI_HANDLE handle = nullptr;
    // The pairs are read until a null appears where a GUID is expected, so the closing nullptr is
    // required.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kDevicePathProtocolGuid, path.data(), &kAlpha, &gFirst, nullptr),
              EFI_SUCCESS);
    VOID* interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(handle, &kAlpha, &interface), EFI_SUCCESS);

    // The same device path on a new handle is refused.
    std::vector<UINT8> same = path;
    // same is a copy with equal bytes at another address, so the refusal has to come from
    // comparing path contents and not pointers.
    EFI_HANDLE other = nullptr;
    EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&other, &kDevicePathProtocolGuid, same.data(), nullptr),
              EFI_ALREADY_STARTED);
    EXPECT_EQ(other, nullptr);

    // A duplicate in the list takes back the pairs before it and leaves no handle.
    EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&other, &kBeta, &gSecond, &kBeta, &gSecond, nullptr),
              EFI_INVALID_PARAMETER);
    // The first kBeta pair creates a handle and the second fails on it. Taking back the first
    // removes the handle's only protocol, so the handle goes too and the caller's variable is null
    // again.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(gBS->LocateProtocol(&kBeta, nullptr, &interface), EFI_NOT_FOUND);

    // Uninstall checks every pair first.
    EXPECT_EQ(gBS->UninstallMultipleProtocolInterfaces(handle, &kAlpha, &gFirst, &kBeta, &gSecond, nullptr),
              EFI_INVALID_PARAMETER);
    // kBeta is not on the handle, so the whole uninstall failed, and kAlpha stays although its own
    // pair was valid and came first.
    EXPECT_EQ(gBS->HandleProtocol(handle, &kAlpha, &interface), EFI_SUCCESS);
    EXPECT_EQ(gBS->UninstallMultipleProtocolInterfaces(handle, &kAlpha, &gFirst, &kDevicePathProtocolGuid, path.data(), nullptr),
              EFI_SUCCESS);
    // Both protocols are gone, so the handle itself is no longer valid.
    EXPECT_EQ(gBS->HandleProtocol(handle, &kAlpha, &interface), EFI_INVALID_PARAMETER);
}

// The search picks the handle with the longest matching path among those that also carry the
// requested protocol, then moves the caller's path pointer past the matched part.
TEST(HostProtocolDatabase, LocateDevicePathTakesTheLongestWholeNodePrefix) {
    host::HostFirmware firmware;
    std::vector<UINT8> root = PciPath({1});
    std::vector<UINT8> child = PciPath({1, 2});
    std::vector<UINT8> unrelated = PciPath({7});
    EFI_HANDLE rootHandle = nullptr;
    EFI_HANDLE childHandle = nullptr;
    EFI_HANDLE childWithoutAlpha = nullptr;
    // This path matches more of the target than child does, but its handle gets no kAlpha, so the
    // search has to pass over it.
    std::vector<UINT8> deeper = PciPath({1, 2, 3});
    // The first null is the interface for kAlpha and the second ends the list; with only one, the
    // call would read past its arguments.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&rootHandle, &kDevicePathProtocolGuid, root.data(), &kAlpha, nullptr, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&childHandle, &kDevicePathProtocolGuid, child.data(), &kAlpha, nullptr,
                                                     nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&childWithoutAlpha, &kDevicePathProtocolGuid, deeper.data(), nullptr),
              EFI_SUCCESS);

    std::vector<UINT8> target = PciPath({1, 2, 3, 4});
    // LocateDevicePath changes this pointer, so it is a separate variable, and target stays as the
    // base for the offset check.
    EFI_DEVICE_PATH_PROTOCOL* rest = AsPath(target);
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(gBS->LocateDevicePath(&kAlpha, &rest, &device), EFI_SUCCESS);
    EXPECT_EQ(device, childHandle);  // the deeper match lacks the protocol
    // A PCI node is 6 bytes, a 4-byte header plus function and device. The matched prefix {1, 2}
    // is therefore 2 * 6 = 12 bytes, and rest points at the node for 3.
    EXPECT_EQ(reinterpret_cast<UINT8*>(rest) - target.data(), 12);

    rest = AsPath(unrelated);
    EXPECT_EQ(gBS->LocateDevicePath(&kAlpha, &rest, &device), EFI_NOT_FOUND);
    // A node shorter than its header is refused, not walked.
    std::vector<UINT8> broken = {HARDWARE_DEVICE_PATH, 1, 2, 0};
    // The length bytes 2, 0 give 2, less than the 4-byte node header, so no next node can be
    // worked out from it.
    rest = AsPath(broken);
    EXPECT_EQ(gBS->LocateDevicePath(&kAlpha, &rest, &device), EFI_INVALID_PARAMETER);
}

// The driver model in its simple form: ConnectController asks the drivers' bindings and
// starts those that support the controller; DisconnectController and an uninstall of a
// protocol a driver holds ask that driver to stop.
struct BindingLog {
    // This must stay the first member: Log turns a pointer to the binding back into a pointer to
    // the whole record.
    EFI_DRIVER_BINDING_PROTOCOL binding;
    // Filled in when the test installs the binding on a new handle, then used as the agent of the
    // driver's opens and closes, so it must be set before the driver is connected.
    EFI_HANDLE image;
    // Decides the answer of BindingSupported, and with it whether the firmware goes on to call
    // BindingStart.
    bool supports;
    std::vector<char> calls;  // 'S' supported, 'B' start, 'E' stop
};

// Works only for a binding that is embedded in a BindingLog; the firmware passes back the
// installed pointer as This, which is what makes the per-driver log reachable.
BindingLog* Log(EFI_DRIVER_BINDING_PROTOCOL* binding) { return reinterpret_cast<BindingLog*>(binding); }

EFI_STATUS EFIAPI BindingSupported(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) {
    Log(This)->calls.push_back('S');
    return Log(This)->supports ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
// The BY_DRIVER open makes the driver the recorded holder of kAlpha on the controller, and its
// status becomes the result of the start. Without that record, nothing would tie the driver to the
// device for a later stop.
EFI_STATUS EFIAPI BindingStart(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
    Log(This)->calls.push_back('B');
    VOID* interface = nullptr;
    return gBS->OpenProtocol(controller, &kAlpha, &interface, Log(This)->image, controller,
                             EFI_OPEN_PROTOCOL_BY_DRIVER);
}
// The agent and controller must be the same as in BindingStart, or the close finds no record and
// the driver goes on holding the protocol.
EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, UINTN, EFI_HANDLE*) {
    Log(This)->calls.push_back('E');
    return gBS->CloseProtocol(controller, &kAlpha, Log(This)->image, controller);
}

TEST(HostProtocolDatabase, DriverBindingsAreConnectedAndStopped) {
    host::HostFirmware firmware;
    // Both drivers share the same three functions and differ only in supports: the first refuses
    // every controller and the second accepts.
    BindingLog drivers[2] = {{{BindingSupported, BindingStart, BindingStop, 1, nullptr, nullptr}, nullptr, false, {}},
                             {{BindingSupported, BindingStart, BindingStop, 1, nullptr, nullptr}, nullptr, true, {}}};
    for (BindingLog& driver : drivers)
        ASSERT_EQ(gBS->InstallProtocolInterface(&driver.image, &kDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &driver.binding),
                  EFI_SUCCESS);
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&device, &kAlpha, EFI_NATIVE_INTERFACE, &gFirst), EFI_SUCCESS);

    // Named drivers only, then every driver.
    EFI_HANDLE first[] = {drivers[0].image, nullptr};
    // The null-terminated list limits the search to the first driver. It is asked, declines and is
    // not started, and a connect that starts nothing reports EFI_NOT_FOUND.
    EXPECT_EQ(gBS->ConnectController(device, first, nullptr, FALSE), EFI_NOT_FOUND);
    EXPECT_EQ(drivers[0].calls, std::vector<char>{'S'});
    EXPECT_TRUE(drivers[1].calls.empty());
    EXPECT_EQ(gBS->ConnectController(device, nullptr, nullptr, FALSE), EFI_SUCCESS);
    // One started driver is enough for success, even though the first driver declines.
    EXPECT_EQ(drivers[1].calls, (std::vector<char>{'S', 'B'}));

    EXPECT_EQ(gBS->DisconnectController(device, drivers[1].image, nullptr), EFI_SUCCESS);
    EXPECT_EQ(drivers[1].calls.back(), 'E');
    // Connected again, the uninstall stops it before the protocol goes.
    ASSERT_EQ(gBS->ConnectController(device, nullptr, nullptr, FALSE), EFI_SUCCESS);
    // The open-record test gets EFI_ACCESS_DENIED for the same call because its agents have no
    // binding to stop. Here BindingStop closes the driver's open, and the uninstall can go ahead.
    EXPECT_EQ(gBS->UninstallProtocolInterface(device, &kAlpha, &gFirst), EFI_SUCCESS);
    // The sequence is two full rounds of supported, start and stop: the first ended by
    // DisconnectController, the second by the uninstall.
    EXPECT_EQ(drivers[1].calls, (std::vector<char>{'S', 'B', 'E', 'S', 'B', 'E'}));
    // The bindings live in the local array, so they are taken out of the database before the array
    // goes out of scope.
    for (BindingLog& driver : drivers)
        EXPECT_EQ(gBS->UninstallProtocolInterface(driver.image, &kDriverBindingProtocolGuid, &driver.binding), EFI_SUCCESS);
}

}  // namespace
