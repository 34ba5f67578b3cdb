// HID report descriptors of pointers: QEMU's tablet as the device describes itself, a
// composite descriptor with report ids, and descriptors that are not absolute pointers or
// run past their end.
#include <gtest/gtest.h>

#include <vector>

#include "platform/board/firmware_mouse/hid_report.h"
#include "support/file_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes QemuTabletReport() { return file_test::ReadFile("tests/fixtures/usb/qemu_usb_tablet_report.bin"); }

// A keyboard (report 1) and a pen with 12-bit packed axes and five buttons from a range
// (report 2) in one interface; the pointer's usage page arrives in a 4-byte usage.
const Bytes kComposite = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,              // keyboard, report 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,  //   modifier bits
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                          //
    0x95, 0x06, 0x75, 0x08, 0x26, 0xFF, 0x00, 0x19, 0x00, 0x29, 0xFF, 0x81, 0x00,  // key array
    0xC0,                                                        //
    0x0B, 0x02, 0x00, 0x01, 0x00,                                // usage: page 1, mouse (4 bytes)
    0xA1, 0x01, 0x85, 0x02,                                      // report 2
    0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01,  // buttons 1-5
    0x75, 0x01, 0x95, 0x05, 0x81, 0x02, 0x95, 0x03, 0x81, 0x01,  //   and 3 bits of padding
    0xA4,                                                        // push
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x0F,  // X, Y 0..4095
    0x75, 0x0C, 0x95, 0x02, 0x81, 0x02,                          //
    0xB4,                                                        // pop
    0xC0,
};

TEST(HidReport, QemuTabletLayoutAndReport) {
    HID_POINTER_LAYOUT layout;
    Bytes descriptor = QemuTabletReport();
    ASSERT_EQ(descriptor.size(), 74u);
    ASSERT_EQ(ParseHidPointerLayout(descriptor.data(), descriptor.size(), &layout), EFI_SUCCESS);
    EXPECT_EQ(layout.ReportId, 0);
    EXPECT_EQ(layout.ReportBits, 48u);
    for (UINT32 i = 0; i < kHidPointerButtons; i++) {
        EXPECT_TRUE(layout.Buttons[i].Present);
        EXPECT_EQ(layout.Buttons[i].BitOffset, i);
    }
    EXPECT_EQ(layout.X.BitOffset, 8u);
    EXPECT_EQ(layout.Y.BitOffset, 24u);
    EXPECT_EQ(layout.X.BitSize, 16);
    EXPECT_EQ(layout.X.LogicalMaximum, 0x7FFF);
    EXPECT_FALSE(layout.X.Relative);
    EXPECT_EQ(layout.Wheel.BitOffset, 40u);
    EXPECT_TRUE(layout.Wheel.Relative);
    EXPECT_EQ(layout.Wheel.LogicalMinimum, -127);

    HID_POINTER_REPORT report;
    const Bytes bytes = {0x05, 0x34, 0x12, 0xFF, 0x7F, 0xFF};
    ASSERT_TRUE(ReadHidPointerReport(layout, bytes.data(), bytes.size(), &report));
    EXPECT_EQ(report.Buttons, 0x05);  // left and middle
    EXPECT_EQ(report.X, 0x1234);
    EXPECT_EQ(report.Y, 0x7FFF);
    EXPECT_EQ(report.Wheel, -1);  // sign-extended: the wheel's minimum is negative

    // A report without its wheel byte still carries the pointer; one without all of Y not.
    ASSERT_TRUE(ReadHidPointerReport(layout, bytes.data(), 5, &report));
    EXPECT_EQ(report.Wheel, 0);
    EXPECT_FALSE(ReadHidPointerReport(layout, bytes.data(), 4, &report));
}

TEST(HidReport, ReportIdsAndPackedAxes) {
    HID_POINTER_LAYOUT layout;
    ASSERT_EQ(ParseHidPointerLayout(kComposite.data(), kComposite.size(), &layout), EFI_SUCCESS);
    EXPECT_EQ(layout.ReportId, 2);
    EXPECT_EQ(layout.ReportBits, 8u + 24u);
    EXPECT_EQ(layout.X.BitOffset, 8u);
    EXPECT_EQ(layout.Y.BitOffset, 20u);
    EXPECT_EQ(layout.X.LogicalMaximum, 4095);  // 0x0FFF over a minimum of 0
    EXPECT_FALSE(layout.Wheel.Present);

    HID_POINTER_REPORT report;
    const Bytes keyboard = {0x01, 0x02, 0, 0x04, 0, 0, 0, 0};
    EXPECT_FALSE(ReadHidPointerReport(layout, keyboard.data(), keyboard.size(), &report));
    // Right button; X 0xABC, Y 0x123 packed over three bytes after the buttons.
    const Bytes pen = {0x02, 0x02, 0xBC, 0x3A, 0x12};
    ASSERT_TRUE(ReadHidPointerReport(layout, pen.data(), pen.size(), &report));
    EXPECT_EQ(report.Buttons, 0x02);
    EXPECT_EQ(report.X, 0xABC);
    EXPECT_EQ(report.Y, 0x123);
}

TEST(HidReport, RefusesWhatIsNotAnAbsolutePointer) {
    Bytes tablet = QemuTabletReport();
    // QEMU's tablet with its X and Y input marked relative is a mouse.
    Bytes relative = tablet;
    ASSERT_EQ(relative[52], 0x81);
    relative[53] = 0x06;
    // Y's usage changed to Z: no Y axis.
    Bytes noY = tablet;
    ASSERT_EQ(noY[37], 0x31);
    noY[37] = 0x32;

    struct Case {
        const char* name;
        Bytes descriptor;
        EFI_STATUS status;
    } cases[] = {
        {"empty", {}, EFI_UNSUPPORTED},
        {"relative axes", relative, EFI_UNSUPPORTED},
        {"no Y axis", noY, EFI_UNSUPPORTED},
        {"keyboard only", Bytes(kComposite.begin(), kComposite.begin() + 38), EFI_UNSUPPORTED},
        {"item cut short", Bytes(tablet.begin(), tablet.begin() + 42), EFI_VOLUME_CORRUPTED},
        {"pop without push", {0xB4}, EFI_VOLUME_CORRUPTED},
        {"report id 0", {0x85, 0x00}, EFI_VOLUME_CORRUPTED},
        {"push past the stack", Bytes(5, 0xA4), EFI_VOLUME_CORRUPTED},
        {"long item past the end", {0xFE, 0x10, 0x00, 0x01}, EFI_VOLUME_CORRUPTED},
        {"report over 1 KiB", {0x75, 0x20, 0x96, 0x01, 0x01, 0x81, 0x01}, EFI_VOLUME_CORRUPTED},
        {"usages past the limit", Bytes(34, 0x09), EFI_VOLUME_CORRUPTED},
    };
    for (const Case& c : cases) {
        HID_POINTER_LAYOUT layout;
        EXPECT_EQ(ParseHidPointerLayout(c.descriptor.data(), c.descriptor.size(), &layout), c.status) << c.name;
    }
}

// Every prefix of a real descriptor and of a report is read within its bytes (the buffers
// are exactly as long as the prefix, so AddressSanitizer sees any overrun).
TEST(HidReport, EveryTruncationStaysInside) {
    Bytes tablet = QemuTabletReport();
    for (const Bytes& descriptor : {tablet, kComposite}) {
        for (size_t size = 0; size <= descriptor.size(); size++) {
            Bytes prefix(descriptor.begin(), descriptor.begin() + size);
            HID_POINTER_LAYOUT layout;
            EFI_STATUS status = ParseHidPointerLayout(prefix.data(), prefix.size(), &layout);
            EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_UNSUPPORTED || status == EFI_VOLUME_CORRUPTED) << size;
        }
    }
    HID_POINTER_LAYOUT layout;
    ASSERT_EQ(ParseHidPointerLayout(tablet.data(), tablet.size(), &layout), EFI_SUCCESS);
    for (size_t size = 0; size <= 6; size++) {
        Bytes report(size, 0xFF);
        HID_POINTER_REPORT out;
        EXPECT_EQ(ReadHidPointerReport(layout, report.data(), report.size(), &out), size >= 5) << size;
    }
}

}  // namespace
