// The board's mouse service over a host USB interface that answers with QEMU's tablet
// descriptors: connecting, scaling and clamping, buttons and wheel, suspend and stop,
// transfer recovery, unplugging, and interfaces it must leave alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/board/firmware_mouse/firmware_mouse.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_usb_device.h"
#include "platform/lib/globals.h"
#include "support/file_bytes.h"
#include "uefi/protocol/absolute_pointer.h"
#include "uefi/protocol/driver_binding.h"

namespace {

using Bytes = std::vector<uint8_t>;
using host::HostUsbDevice;

// The tablet's endpoint polls every 4 ms.
constexpr uint64_t kReportMicroseconds = 4000;
// Offsets into the configuration fixture.
constexpr size_t kInterfaceSubClass = 9 + 6;
// The configuration descriptor takes 9 bytes and the interface descriptor follows it, so its class
// byte is at 9 + 5 = 14.
constexpr size_t kInterfaceClass = 9 + 5;
// The HID descriptor follows the 9-byte interface descriptor: 9 + 9 = 18. It is 9 bytes long
// itself, which puts the endpoint descriptor at 27.
constexpr size_t kHidDescriptor = 18;
constexpr size_t kEndpointAttributes = 27 + 3;

// Each call reads the fixtures again, so a test can alter its copy without touching another's.
HostUsbDevice::Descriptors QemuTablet() {
    return {file_test::ReadFile("tests/fixtures/usb/qemu_usb_tablet_device.bin"),
            file_test::ReadFile("tests/fixtures/usb/qemu_usb_tablet_configuration.bin"),
            file_test::ReadFile("tests/fixtures/usb/qemu_usb_tablet_report.bin")};
}

// QEMU's tablet report: buttons, X, Y (0..32767), wheel.
Bytes Report(UINT8 buttons, UINT16 x, UINT16 y, INT8 wheel = 0) {
    // Axes go out low byte first: x = 0x1234 becomes 0x34, 0x12. A wheel of -1 becomes 0xFF, which
    // the driver has to sign-extend.
    return {buttons, UINT8(x), UINT8(x >> 8), UINT8(y), UINT8(y >> 8), UINT8(wheel)};
}

// The tests drive the driver from both ends: HostUsbDevice plays the hardware, and mMouse is the
// service a caller would use. Nothing moves between them until the firmware clock advances.
// Teardown checks that unloading returns the pool to its starting level, so every test here is a
// leak test too.
class FirmwareMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection test looks for a descriptor request of exactly 74 bytes, so a changed
        // fixture is caught here first.
        ASSERT_EQ(QemuTablet().report.size(), 74u);
        mBaseline = mFirmware.OutstandingAllocations();
    }
    void TearDown() override {
        // The tablet leaves while the driver is still loaded, so the driver's own disconnect path
        // runs. The allocation count is compared last, after both are gone.
        mTablet.reset();
        // This must also succeed with nothing loaded, as after the allocation failure test, which
        // has already unloaded the driver or never got it started.
        EXPECT_EQ(UnloadFirmwareMouse(), EFI_SUCCESS);
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline);
    }

    // A tablet present before the driver starts, as on OVMF; the driver connects it itself.
    void StartWithTablet(HostUsbDevice::Descriptors descriptors = QemuTablet()) {
        mTablet = std::make_unique<HostUsbDevice>(std::move(descriptors));
        ASSERT_EQ(InitializeFirmwareMouse(mFirmware.ImageHandle()), EFI_SUCCESS);
        ASSERT_EQ(gBS->LocateProtocol(&kFirmwareMouseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&mMouse)), EFI_SUCCESS);
    }

    void Send(const Bytes& report) {
        // Sending queues the report at the device; advancing the clock by one polling interval
        // lets the interrupt transfer deliver it.
        mTablet->SendReport(report);
        mFirmware.AdvanceClock(kReportMicroseconds);
    }

    std::pair<INT32, INT32> Position() {
        // The start value of -1 lies outside the screen ranges used here, so an output left
        // unwritten cannot pass for a position.
        INT32 x = -1, y = -1, z = -1;
        EXPECT_EQ(mMouse->GetPosition(mMouse, &x, &y, &z), EFI_SUCCESS);
        EXPECT_EQ(z, 0);
        return {x, y};
    }

    UINT32 Button() {
        UINT32 code = 0xFF;
        EXPECT_EQ(mMouse->GetButtonEvent(mMouse, &code), EFI_SUCCESS);
        return code;
    }

    // The absolute pointer sits on the tablet's own handle, unlike the mouse service, which is
    // located globally. Null means the driver has not installed it there; mTablet must exist when
    // this is called.
    EFI_ABSOLUTE_POINTER_PROTOCOL* AbsolutePointer() {
        EFI_ABSOLUTE_POINTER_PROTOCOL* pointer = nullptr;
        if (IsError(gBS->HandleProtocol(mTablet->Handle(), &kAbsolutePointerProtocolGuid, reinterpret_cast<VOID**>(&pointer))))
            return nullptr;
        return pointer;
    }

    host::HostFirmware mFirmware;
    size_t mBaseline = 0;
    std::unique_ptr<HostUsbDevice> mTablet;
    FIRMWARE_MOUSE_PROTOCOL* mMouse = nullptr;
};

TEST_F(FirmwareMouseTest, ConnectsTheTabletFromItsDescriptors) {
    StartWithTablet();
    EXPECT_TRUE(mTablet->TransferActive());
    // 0x81 is endpoint 1 with the direction bit for input set.
    EXPECT_EQ(mTablet->TransferEndpoint(), 0x81);
    EXPECT_EQ(mTablet->TransferInterval(), 4u);
    EXPECT_EQ(mTablet->TransferLength(), 8u);  // one packet, which holds the 6-byte report
    // The report descriptor was asked of the interface; the tablet is no boot device, so it
    // is not switched to the report protocol, and it is told to report only on change.
    bool reportRead = false, setIdle = false, setProtocol = false;
    // The flags gather over all requests, so their order does not matter. 0x81 asks the interface
    // for a descriptor, and 0x2200 selects the report descriptor, index 0. 0x21 marks a class
    // request to the interface, where 0x0A sets the idle rate and 0x0B the protocol.
    for (const HostUsbDevice::ControlRequest& request : mTablet->ControlRequests()) {
        reportRead |= request.setup.RequestType == 0x81 && request.setup.Value == 0x2200 && request.setup.Length == 74;
        setIdle |= request.setup.RequestType == 0x21 && request.setup.Request == 0x0A && request.setup.Value == 0;
        setProtocol |= request.setup.Request == 0x0B;
    }
    EXPECT_TRUE(reportRead && setIdle);
    EXPECT_FALSE(setProtocol);

    EFI_ABSOLUTE_POINTER_PROTOCOL* pointer = AbsolutePointer();
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->Mode->AbsoluteMaxX, 32767u);
    EXPECT_EQ(pointer->Mode->AbsoluteMaxY, 32767u);
    EXPECT_EQ(pointer->Mode->Attributes, UINT32(EFI_ABSP_SupportsAltActive));
    // The tablet belongs to the driver now.
    EFI_USB_IO_PROTOCOL* usbIo = nullptr;
    // Asking again as the same agent and controller gives EFI_ALREADY_STARTED, which shows that
    // the driver holds the interface under its image handle. A different agent would be answered
    // with another status.
    EXPECT_EQ(gBS->OpenProtocol(mTablet->Handle(), &kUsbIoProtocolGuid, reinterpret_cast<VOID**>(&usbIo),
                                mFirmware.ImageHandle(), mTablet->Handle(), EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_ALREADY_STARTED);
}

TEST_F(FirmwareMouseTest, BootInterfaceIsSwitchedToTheReportProtocol) {
    HostUsbDevice::Descriptors boot = QemuTablet();
    // Subclass 1 marks a boot interface, which may start out in the simplified boot protocol,
    // whose reports need not match the report descriptor.
    boot.configuration[kInterfaceSubClass] = 1;
    StartWithTablet(boot);
    bool setProtocol = false;
    // Value 1 selects the report protocol; 0 would select the boot protocol.
    for (const HostUsbDevice::ControlRequest& request : mTablet->ControlRequests())
        setProtocol |= request.setup.RequestType == 0x21 && request.setup.Request == 0x0B && request.setup.Value == 1;
    EXPECT_TRUE(setProtocol);
    EXPECT_TRUE(mTablet->TransferActive());
}

TEST_F(FirmwareMouseTest, PositionsAreScaledToTheRangeAndClamped) {
    StartWithTablet();
    // The upper bounds are exclusive: the last positions are 1279 and 799, and half of each,
    // rounded down, gives the resting point 639, 399.
    ASSERT_EQ(mMouse->SetRange(mMouse, 0, 0, 1280, 800), EFI_SUCCESS);
    // Before any report the pointer rests in the middle.
    EXPECT_EQ(Position(), std::make_pair(639, 399));

    struct Case {
        // The device coordinates go up to 65535 here although the descriptor's logical maximum is
        // 32767, so 0x8000 is the first value past it.
        UINT16 x, y;
        INT32 screenX, screenY;
    } cases[] = {
        {0, 0, 0, 0},
        {32767, 32767, 1279, 799},
        {16384, 8192, 640, 200},  // rounded: 639.52 and 199.75
        {0xFFFF, 0x8000, 1279, 799},  // past the logical maximum: the screen's edge
    };
    // Scaling multiplies by the last pixel and not by the width: 32767 * 1279 / 32767 = 1279, so
    // the device's maximum lands on the edge and not one past it.
    for (const Case& c : cases) {
        Send(Report(0, c.x, c.y));
        EXPECT_EQ(Position(), std::make_pair(c.screenX, c.screenY)) << c.x << "," << c.y;
    }
    // A range that does not start at 0; an empty one is refused and the old one kept.
    ASSERT_EQ(mMouse->SetRange(mMouse, 100, 50, 201, 151), EFI_SUCCESS);
    // With 100 to 201 across, the maximum maps to 100 + 100 = 200; y = 0 maps to the lower bound,
    // 50.
    Send(Report(0, 32767, 0));
    EXPECT_EQ(Position(), std::make_pair(200, 50));
    // One empty axis is enough for a refusal: x runs from 10 to 10 while y is a proper range.
    EXPECT_EQ(mMouse->SetRange(mMouse, 10, 10, 10, 20), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Position(), std::make_pair(200, 50));
}

TEST_F(FirmwareMouseTest, ButtonsAreReportedOnceEvenWhenReleasedBetweenReads) {
    StartWithTablet();
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));
    // Pressed and released again before the reader looks: the press is still seen.
    Send(Report(1, 100, 100));
    Send(Report(0, 100, 100));
    // The held state follows the latest report, while the event call remembers a press until it is
    // read. That is why nothing is held here and the next read still gives the left button, once.
    EXPECT_FALSE(mMouse->IsButtonHeld(mMouse));
    EXPECT_EQ(Button(), UINT32(kMouseButtonLeft));
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));

    struct Case {
        UINT8 buttons;
        UINT32 code;
    } held[] = {{1, kMouseButtonLeft}, {2, kMouseButtonRight}, {4, kMouseButtonMiddle}, {3, kMouseButtonLeft},
                {6, kMouseButtonRight}};
    // With several buttons down one code is chosen, left before right before middle: 3 is left and
    // right and gives left, 6 is right and middle and gives right.
    for (const Case& c : held) {
        Send(Report(c.buttons, 100, 100));
        EXPECT_TRUE(mMouse->IsButtonHeld(mMouse));
        EXPECT_EQ(Button(), c.code) << int(c.buttons);
        EXPECT_EQ(Button(), c.code) << int(c.buttons);  // still held
        // The release is followed by a read whose result is dropped, so that no remembered press
        // leaks into the next case.
        Send(Report(0, 100, 100));
        (void)Button();
    }
}

TEST_F(FirmwareMouseTest, EachWheelNotchIsOneEventWithTheButtonsBetween) {
    StartWithTablet();
    // Two notches in one report come out as up, none, up, none. The read in between keeps them
    // apart as two events; two equal codes in a row would look like one held state.
    Send(Report(0, 0, 0, 2));
    EXPECT_EQ(Button(), UINT32(kMouseWheelUp));
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));
    EXPECT_EQ(Button(), UINT32(kMouseWheelUp));
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));
    Send(Report(1, 0, 0, -1));
    // The wheel code comes first although the button went down in the same report. The read after
    // a notch carries the real button state, so here it shows left and not none.
    EXPECT_EQ(Button(), UINT32(kMouseWheelDown));
    EXPECT_EQ(Button(), UINT32(kMouseButtonLeft));
    // A wheel spun while nobody reads is not replayed without end.
    Send(Report(0, 0, 0, 127));
    // The two reports add up to 254 notches, of which 16 are kept.
    Send(Report(0, 0, 0, 127));
    int notches = 0;
    // Notches take every second read, so 100 reads could show 50 of them; the count of 16 is
    // therefore the driver's bound and not the loop's.
    for (int i = 0; i < 100; i++)
        notches += Button() == kMouseWheelUp;
    EXPECT_EQ(notches, 16);
}

TEST_F(FirmwareMouseTest, SuspendIgnoresInputAndStopReleasesTheDevice) {
    StartWithTablet();
    ASSERT_EQ(mMouse->SetRange(mMouse, 0, 0, 1024, 768), EFI_SUCCESS);
    Send(Report(1, 0, 0));
    // Suspending drops the held button and the press not yet read, so a caller coming back does
    // not act on an old click.
    ASSERT_EQ(mMouse->Suspend(mMouse), EFI_SUCCESS);
    EXPECT_FALSE(mMouse->IsButtonHeld(mMouse));
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));
    // This report changes neither the position nor the button while suspended, so the same one is
    // sent again after Resume to show that input counts once more.
    Send(Report(2, 32767, 32767));
    EXPECT_EQ(Position(), std::make_pair(0, 0));
    EXPECT_EQ(Button(), UINT32(kMouseButtonNone));
    ASSERT_EQ(mMouse->Resume(mMouse), EFI_SUCCESS);
    Send(Report(2, 32767, 32767));
    EXPECT_EQ(Position(), std::make_pair(1023, 767));
    EXPECT_EQ(Button(), UINT32(kMouseButtonRight));

    // Stop, as around a boot launch: the transfer ends and nothing more arrives.
    ASSERT_EQ(mMouse->Stop(mMouse), EFI_SUCCESS);
    // Unlike Suspend, Stop ends the USB transfer itself. The last position stays readable, but a
    // report sent now waits in the device.
    EXPECT_FALSE(mTablet->TransferActive());
    EXPECT_FALSE(mMouse->IsButtonHeld(mMouse));
    Send(Report(0, 0, 0));
    EXPECT_EQ(Position(), std::make_pair(1023, 767));
    // The next session sets its mode first, which takes the device again; the report queued
    // meanwhile arrives then.
    ASSERT_EQ(mMouse->SetMode(mMouse, 3), EFI_SUCCESS);
    EXPECT_TRUE(mTablet->TransferActive());
    mFirmware.AdvanceClock(kReportMicroseconds);
    EXPECT_EQ(Position(), std::make_pair(0, 0));
    // The slots no caller uses refuse politely.
    auto slot5 = reinterpret_cast<EFI_STATUS(EFIAPI*)(FIRMWARE_MOUSE_PROTOCOL*)>(mMouse->Slot5);
    EXPECT_EQ(slot5(mMouse), EFI_UNSUPPORTED);
}

TEST_F(FirmwareMouseTest, FailedTransferIsRestartedAfterClearingTheHalt) {
    StartWithTablet();
    mTablet->FailTransfers(EFI_USB_ERR_STALL);
    // The error arrives at the next poll and leaves the transfer stopped; the restart comes later,
    // within the 100 ms advanced below.
    mFirmware.AdvanceClock(kReportMicroseconds);
    EXPECT_FALSE(mTablet->TransferActive());
    // The count taken before the recovery shows that exactly one control request is sent, and that
    // the last one is it.
    size_t requests = mTablet->ControlRequests().size();
    mFirmware.AdvanceClock(100 * 1000);
    ASSERT_TRUE(mTablet->TransferActive());
    ASSERT_EQ(mTablet->ControlRequests().size(), requests + 1);
    const EFI_USB_DEVICE_REQUEST& clear = mTablet->ControlRequests().back().setup;
    EXPECT_EQ(clear.RequestType, 0x02);  // to the endpoint
    EXPECT_EQ(clear.Request, 0x01);      // CLEAR_FEATURE ENDPOINT_HALT
    EXPECT_EQ(clear.Index, 0x81);
    // An active transfer alone does not prove recovery, so a report has to get through as well.
    Send(Report(4, 0, 0));
    EXPECT_EQ(Button(), UINT32(kMouseButtonMiddle));
}

TEST_F(FirmwareMouseTest, AbsolutePointerReportsDeviceUnits) {
    StartWithTablet();
    EFI_ABSOLUTE_POINTER_PROTOCOL* pointer = AbsolutePointer();
    ASSERT_NE(pointer, nullptr);
    EFI_ABSOLUTE_POINTER_STATE state;
    // Without a report there is no state, and the wait event must agree with GetState both before
    // and after one arrives.
    EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
    EXPECT_EQ(gBS->CheckEvent(pointer->WaitForInput), EFI_NOT_READY);
    // Buttons 3 means left and right, which show up as touch and alternate active. X stays 1234,
    // since SetRange scaling belongs to the mouse service and not to this protocol.
    Send(Report(3, 1234, 32767));
    EXPECT_EQ(gBS->CheckEvent(pointer->WaitForInput), EFI_SUCCESS);
    ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
    EXPECT_EQ(state.CurrentX, 1234u);
    EXPECT_EQ(state.CurrentY, 32767u);
    EXPECT_EQ(state.ActiveButtons, UINT32(EFI_ABSP_TouchActive | EFI_ABS_AltActive));
    // Reading the state consumes it; a second read needs a new report.
    EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
}

TEST_F(FirmwareMouseTest, UnpluggedTabletIsReleasedAndTheServiceStays) {
    StartWithTablet();
    ASSERT_NE(AbsolutePointer(), nullptr);
    // The handle is saved because the device object is gone when the lookup below runs; for the
    // same reason AbsolutePointer() cannot be used there.
    EFI_HANDLE handle = mTablet->Handle();
    // The bus driver uninstalls the interface; the driver is asked to stop first.
    mTablet.reset();
    EFI_ABSOLUTE_POINTER_PROTOCOL* pointer = nullptr;
    // Any failure will do, as the handle itself may have vanished along with its interfaces.
    EXPECT_NE(gBS->HandleProtocol(handle, &kAbsolutePointerProtocolGuid, reinterpret_cast<VOID**>(&pointer)), EFI_SUCCESS);
    EXPECT_FALSE(mMouse->IsButtonHeld(mMouse));
    // With no tablet attached, polling the service is a success and not an error, so callers need
    // not know about the unplugging.
    EXPECT_EQ(mMouse->Update(mMouse), EFI_SUCCESS);
    // A tablet plugged in later comes through the bus driver's ConnectController.
    mTablet = std::make_unique<HostUsbDevice>(QemuTablet());
    ASSERT_EQ(gBS->ConnectController(mTablet->Handle(), nullptr, nullptr, TRUE), EFI_SUCCESS);
    // mMouse is still the pointer located at the start; it must serve the second tablet without
    // being located again.
    Send(Report(1, 0, 0));
    EXPECT_EQ(Button(), UINT32(kMouseButtonLeft));
}

TEST_F(FirmwareMouseTest, InterfacesThatAreNoTabletAreLeftAlone) {
    // Each variant spoils one thing in a copy of the good tablet, so a refusal can be put down to
    // that one property.
    HostUsbDevice::Descriptors massStorage = QemuTablet();
    massStorage.configuration[kInterfaceClass] = 8;
    HostUsbDevice::Descriptors noInterruptIn = QemuTablet();
    noInterruptIn.configuration[kEndpointAttributes] = 0x02;  // bulk
    HostUsbDevice::Descriptors noHidDescriptor = QemuTablet();
    // 0x21 is the type of a HID descriptor; any other type there leaves the interface without one.
    noHidDescriptor.configuration[kHidDescriptor + 1] = 0x24;
    HostUsbDevice::Descriptors hugeConfiguration = QemuTablet();
    // Bytes 2 and 3 hold the total length, low byte first, so this claims 65535 bytes.
    hugeConfiguration.configuration[2] = 0xFF;
    hugeConfiguration.configuration[3] = 0xFF;
    HostUsbDevice::Descriptors hidLengthPastEnd = QemuTablet();
    // A length of 0x40 would stretch the descriptor from 18 to 82, far over the endpoint
    // descriptor that starts at 27.
    hidLengthPastEnd.configuration[kHidDescriptor] = 0x40;
    HostUsbDevice::Descriptors noReport = QemuTablet();
    noReport.report.clear();
    HostUsbDevice::Descriptors keyboard = QemuTablet();
    keyboard.report = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                       0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};
    // The HID descriptor names the report descriptor's length, here 23 bytes. Keeping it in step
    // makes the keyboard fail for its contents and not for a wrong length.
    keyboard.configuration[kHidDescriptor + 7] = UINT8(keyboard.report.size());

    struct Case {
        const char* name;
        HostUsbDevice::Descriptors descriptors;
    } cases[] = {
        {"mass storage", massStorage},         {"no interrupt-in endpoint", noInterruptIn},
        {"no HID descriptor", noHidDescriptor}, {"configuration over the limit", hugeConfiguration},
        {"HID descriptor past the end", hidLengthPastEnd}, {"report descriptor stalls", noReport},
        {"keyboard", keyboard},
    };
    // Starting with no device present succeeds; the driver waits for ConnectController.
    ASSERT_EQ(InitializeFirmwareMouse(mFirmware.ImageHandle()), EFI_SUCCESS);
    for (const Case& c : cases) {
        HostUsbDevice device(c.descriptors);
        EXPECT_EQ(gBS->ConnectController(device.Handle(), nullptr, nullptr, FALSE), EFI_NOT_FOUND) << c.name;
        EXPECT_FALSE(device.TransferActive()) << c.name;
        EFI_ABSOLUTE_POINTER_PROTOCOL* pointer = nullptr;
        EXPECT_NE(gBS->HandleProtocol(device.Handle(), &kAbsolutePointerProtocolGuid, reinterpret_cast<VOID**>(&pointer)),
                  EFI_SUCCESS)
            << c.name;
        // Another driver may still take the interface.
        EFI_USB_IO_PROTOCOL* usbIo = nullptr;
        // An exclusive driver open works just when the refusing driver has closed its own, so this
        // catches a connect path that gives up without letting go.
        EXPECT_EQ(gBS->OpenProtocol(device.Handle(), &kUsbIoProtocolGuid, reinterpret_cast<VOID**>(&usbIo),
                                    mFirmware.ImageHandle(), device.Handle(), EFI_OPEN_PROTOCOL_BY_DRIVER),
                  EFI_SUCCESS)
            << c.name;
        // The open is undone before the device is destroyed at the end of the pass.
        EXPECT_EQ(gBS->CloseProtocol(device.Handle(), &kUsbIoProtocolGuid, mFirmware.ImageHandle(), device.Handle()),
                  EFI_SUCCESS);
    }
}

// Every pool allocation of the start and of connecting a tablet may fail: the driver then
// fails or goes on without the tablet, and leaves nothing behind.
TEST_F(FirmwareMouseTest, AllocationFailuresLeaveNothingBehind) {
    mTablet = std::make_unique<HostUsbDevice>(QemuTablet());
    for (long allowed = 0; allowed < 12; allowed++) {
        // The number is how many allocations may still succeed, so successive passes move the
        // failure one step further into the start.
        mFirmware.FailAllocationsAfter(allowed);
        EFI_STATUS status = InitializeFirmwareMouse(mFirmware.ImageHandle());
        // -1 lifts the limit, so that the checks and the unload below run with a working
        // allocator.
        mFirmware.FailAllocationsAfter(-1);
        // A failed start must have cleaned up by itself and is not unloaded here. A successful one
        // may lack the tablet, but its driver binding has to be installed.
        if (!IsError(status)) {
            EFI_DRIVER_BINDING_PROTOCOL* binding = nullptr;
            EXPECT_EQ(gBS->HandleProtocol(mFirmware.ImageHandle(), &kDriverBindingProtocolGuid,
                                          reinterpret_cast<VOID**>(&binding)),
                      EFI_SUCCESS);
            EXPECT_EQ(UnloadFirmwareMouse(), EFI_SUCCESS);
        }
        // Comparing in every pass ties a leak to the allowance that caused it.
        EXPECT_EQ(mFirmware.OutstandingAllocations(), mBaseline) << allowed;
    }
}

}  // namespace
