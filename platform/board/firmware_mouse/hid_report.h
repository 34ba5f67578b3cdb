// HID report descriptors of pointing devices: where the buttons, the X and Y axes and the
// wheel lie in an input report, read from the device's own descriptor rather than assumed,
// and the reading of one report with that layout. The descriptor and the reports come from
// the device: every item length, bit offset and field size is checked before use.
#pragma once

#include "uefi/base.h"

constexpr UINTN kHidPointerButtons = 3;

// One value of an input report.
struct HID_REPORT_FIELD {
    bool Present;
    bool Relative;
    UINT8 BitSize;  // 1 to 32
    UINT32 BitOffset;  // from the report's first byte after the report id
    INT32 LogicalMinimum;
    INT32 LogicalMaximum;
};

// The input report of a pointer. Parse accepts only a report with absolute X and Y.
struct HID_POINTER_LAYOUT {
    UINT8 ReportId;  // 0 when the device numbers no reports (no id byte in front)
    UINT32 ReportBits;  // size of the report after the id byte
    HID_REPORT_FIELD Buttons[kHidPointerButtons];  // buttons 1 (left), 2 (right), 3 (middle)
    HID_REPORT_FIELD X;
    HID_REPORT_FIELD Y;
    HID_REPORT_FIELD Wheel;
};

struct HID_POINTER_REPORT {
    UINT8 Buttons;  // bit n: button n + 1 down
    INT32 X;
    INT32 Y;
    INT32 Wheel;  // notches, positive away from the user
};

// Finds the first input report that carries absolute X and Y of the generic desktop page.
// EFI_UNSUPPORTED when there is none (keyboards, relative mice), EFI_VOLUME_CORRUPTED for a
// descriptor whose items run past its end or nest past the parser's limits.
EFI_STATUS ParseHidPointerLayout(const UINT8* descriptor, UINTN size, HID_POINTER_LAYOUT* outLayout);

// Reads one report as the interrupt endpoint delivered it (with the id byte when the layout
// has an id). False for a report of another id or one too short for X and Y; a button or
// wheel that lies past the report's end reads as 0.
bool ReadHidPointerReport(const HID_POINTER_LAYOUT& layout, const UINT8* data, UINTN size,
                          HID_POINTER_REPORT* outReport);
