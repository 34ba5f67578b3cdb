#include "platform/board/firmware_mouse/hid_report.h"

#include "platform/lib/memory.h"

namespace {

// Item tags of the short items (HID 1.11, section 6.2.2), the tag in the high nibble and
// the item type in bits 2-3 of the prefix byte.
enum ItemType : UINT8 { kMain = 0, kGlobalVariableGuid = 1, kLocal = 2 };
enum MainTag : UINT8 { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : UINT8 {
    kUsagePage = 0x0,
    kLogicalMinimum = 0x1,
    kLogicalMaximum = 0x2,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};
enum LocalTag : UINT8 { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };
constexpr UINT8 kLongItemPrefix = 0xFE;

// Input item flags.
constexpr UINT32 kFlagConstant = 0x1;
constexpr UINT32 kFlagVariable = 0x2;
constexpr UINT32 kFlagRelative = 0x4;

constexpr UINT16 kPageGenericDesktop = 0x01;
constexpr UINT16 kPageButton = 0x09;
constexpr UINT16 kUsageX = 0x30;
constexpr UINT16 kUsageY = 0x31;
constexpr UINT16 kUsageWheel = 0x38;

// Sanity limits: a pointer's descriptor has a handful of globals on its stack and a few
// usages per item; anything deeper is not a pointer we drive.
constexpr UINTN kMaxGlobalDepth = 4;
constexpr UINTN kMaxUsages = 16;
// Reports are at most one full-speed interrupt packet in practice; 1024 bytes is far above.
constexpr UINT64 kMaxReportBits = 1024 * 8;

struct Globals {
    UINT16 usagePage;
    INT32 logicalMinimum;
    INT32 logicalMaximum;
    UINT32 reportSize;
    UINT32 reportCount;
    UINT8 reportId;
};

struct Locals {
    UINT32 usages[kMaxUsages];  // page << 16 | usage
    UINTN usageCount;
    UINT32 usageMinimum;
    UINT32 usageMaximum;
    bool haveMinimum;
    bool haveMaximum;
};

UINT32 ItemUnsigned(const UINT8* data, UINTN size) {
    UINT32 value = 0;
    for (UINTN i = 0; i < size; i++)
        value |= UINT32(data[i]) << (8 * i);
    return value;
}

INT32 ItemSigned(const UINT8* data, UINTN size) {
    UINT32 value = ItemUnsigned(data, size);
    if (size == 1)
        return INT8(value);
    if (size == 2)
        return INT16(value);
    return INT32(value);
}

// The full usage (page in the high half) for a short usage item: 4-byte usages name their
// page themselves.
UINT32 FullUsage(UINT32 value, UINTN size, UINT16 page) { return size == 4 ? value : (UINT32(page) << 16 | value); }

// Usage of the index-th value of a main item: the listed usages in order (the last repeats),
// else the usage range.
bool UsageAt(const Locals& locals, UINT32 index, UINT32* outUsage) {
    if (locals.usageCount) {
        *outUsage = locals.usages[index < locals.usageCount ? index : locals.usageCount - 1];
        return true;
    }
    if (locals.haveMinimum && locals.haveMaximum && locals.usageMinimum <= locals.usageMaximum) {
        UINT64 usage = UINT64(locals.usageMinimum) + index;
        *outUsage = UINT32(usage > locals.usageMaximum ? locals.usageMaximum : usage);
        return true;
    }
    return false;
}

void SetField(HID_REPORT_FIELD* field, const Globals& globals, UINT64 bitOffset, bool relative) {
    if (field->Present)
        return;  // the first field of a usage counts
    field->Present = true;
    field->Relative = relative;
    field->BitSize = UINT8(globals.reportSize);
    field->BitOffset = UINT32(bitOffset);
    field->LogicalMinimum = globals.logicalMinimum;
    field->LogicalMaximum = globals.logicalMaximum;
}

bool FieldFits(const HID_REPORT_FIELD& field, UINTN size) {
    return UINT64(field.BitOffset) + field.BitSize <= UINT64(size) * 8;
}

INT32 ReadField(const HID_REPORT_FIELD& field, const UINT8* data, UINTN size) {
    if (!field.Present || !FieldFits(field, size))
        return 0;
    UINT32 value = 0;
    for (UINT32 bit = 0; bit < field.BitSize; bit++) {
        UINT32 at = field.BitOffset + bit;
        value |= UINT32((data[at / 8] >> (at % 8)) & 1) << bit;
    }
    if (field.LogicalMinimum < 0 && field.BitSize < 32 && (value >> (field.BitSize - 1)) & 1)
        value |= ~0u << field.BitSize;  // sign-extend
    return INT32(value);
}

}  // namespace

EFI_STATUS ParseHidPointerLayout(const UINT8* descriptor, UINTN size, HID_POINTER_LAYOUT* outLayout) {
    Globals globals{};
    Globals stack[kMaxGlobalDepth];
    UINTN depth = 0;
    Locals locals{};
    // Input bits so far per report id; a report id is one byte.
    UINT32 inputBits[256] = {};
    // The layout of the first report that carries a pointer field.
    HID_POINTER_LAYOUT layout{};
    bool haveLayout = false;
    UINT8 layoutId = 0;

    UINTN at = 0;
    while (at < size) {
        UINT8 prefix = descriptor[at];
        if (prefix == kLongItemPrefix) {
            if (size - at < 3 || size - at - 3 < descriptor[at + 1])
                return EFI_VOLUME_CORRUPTED;
            at += 3 + descriptor[at + 1];
            continue;
        }
        UINTN dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - at - 1 < dataSize)
            return EFI_VOLUME_CORRUPTED;
        const UINT8* data = descriptor + at + 1;
        at += 1 + dataSize;
        UINT8 type = (prefix >> 2) & 3;
        UINT8 tag = prefix >> 4;
        UINT32 value = ItemUnsigned(data, dataSize);

        if (type == kGlobalVariableGuid) {
            switch (tag) {
            case kUsagePage: globals.usagePage = UINT16(value); break;
            case kLogicalMinimum:
                globals.logicalMinimum = ItemSigned(data, dataSize);
                break;
            case kLogicalMaximum:
                globals.logicalMaximum = ItemSigned(data, dataSize);
                // Many devices write an unsigned maximum (0xFF in one byte) over a minimum
                // of 0; read it as the device means it.
                if (globals.logicalMinimum >= 0 && globals.logicalMaximum < 0 && dataSize < 4)
                    globals.logicalMaximum = INT32(value);
                break;
            case kReportSize: globals.reportSize = value; break;
            case kReportCount: globals.reportCount = value; break;
            case kReportId:
                if (value == 0 || value > 255)
                    return EFI_VOLUME_CORRUPTED;
                globals.reportId = UINT8(value);
                break;
            case kPush:
                if (depth == kMaxGlobalDepth)
                    return EFI_VOLUME_CORRUPTED;
                stack[depth++] = globals;
                break;
            case kPop:
                if (depth == 0)
                    return EFI_VOLUME_CORRUPTED;
                globals = stack[--depth];
                break;
            default: break;
            }
            continue;
        }
        if (type == kLocal) {
            switch (tag) {
            case kUsage:
                if (locals.usageCount == kMaxUsages)
                    return EFI_VOLUME_CORRUPTED;
                locals.usages[locals.usageCount++] = FullUsage(value, dataSize, globals.usagePage);
                break;
            case kUsageMinimum:
                locals.usageMinimum = FullUsage(value, dataSize, globals.usagePage);
                locals.haveMinimum = true;
                break;
            case kUsageMaximum:
                locals.usageMaximum = FullUsage(value, dataSize, globals.usagePage);
                locals.haveMaximum = true;
                break;
            default: break;
            }
            continue;
        }
        if (type != kMain)
            continue;

        if (tag == kInput) {
            UINT64 bits = UINT64(globals.reportSize) * globals.reportCount;
            UINT32& offset = inputBits[globals.reportId];
            if (offset + bits > kMaxReportBits)
                return EFI_VOLUME_CORRUPTED;
            bool useful = !(value & kFlagConstant) && (value & kFlagVariable) && globals.reportSize >= 1 &&
                          globals.reportSize <= 32 && (!haveLayout || layoutId == globals.reportId);
            for (UINT32 i = 0; useful && i < globals.reportCount; i++) {
                UINT32 usage = 0;
                if (!UsageAt(locals, i, &usage))
                    break;
                UINT64 fieldOffset = offset + UINT64(i) * globals.reportSize;
                UINT16 page = UINT16(usage >> 16), id = UINT16(usage);
                bool relative = (value & kFlagRelative) != 0;
                HID_REPORT_FIELD* field = nullptr;
                if (page == kPageButton && id >= 1 && id <= kHidPointerButtons)
                    field = &layout.Buttons[id - 1];
                else if (page == kPageGenericDesktop && id == kUsageX)
                    field = &layout.X;
                else if (page == kPageGenericDesktop && id == kUsageY)
                    field = &layout.Y;
                else if (page == kPageGenericDesktop && id == kUsageWheel)
                    field = &layout.Wheel;
                if (!field)
                    continue;
                if (!haveLayout) {
                    // The first pointer field fixes the report the layout describes.
                    haveLayout = true;
                    layoutId = globals.reportId;
                }
                SetField(field, globals, fieldOffset, relative);
            }
            offset += UINT32(bits);
        }
        // Every main item ends the scope of the local items before it.
        locals = Locals{};
    }

    if (!haveLayout || !layout.X.Present || !layout.Y.Present || layout.X.Relative || layout.Y.Relative ||
        layout.X.LogicalMaximum <= layout.X.LogicalMinimum || layout.Y.LogicalMaximum <= layout.Y.LogicalMinimum)
        return EFI_UNSUPPORTED;
    layout.ReportId = layoutId;
    layout.ReportBits = inputBits[layoutId];
    *outLayout = layout;
    return EFI_SUCCESS;
}

bool ReadHidPointerReport(const HID_POINTER_LAYOUT& layout, const UINT8* data, UINTN size,
                          HID_POINTER_REPORT* outReport) {
    if (layout.ReportId) {
        if (size == 0 || data[0] != layout.ReportId)
            return false;
        data++;
        size--;
    }
    if (!FieldFits(layout.X, size) || !FieldFits(layout.Y, size))
        return false;
    HID_POINTER_REPORT report{};
    for (UINTN i = 0; i < kHidPointerButtons; i++)
        if (ReadField(layout.Buttons[i], data, size))
            report.Buttons |= UINT8(1u << i);
    report.X = ReadField(layout.X, data, size);
    report.Y = ReadField(layout.Y, data, size);
    report.Wheel = ReadField(layout.Wheel, data, size);
    *outReport = report;
    return true;
}
