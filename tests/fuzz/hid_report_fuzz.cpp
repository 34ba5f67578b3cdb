// The HID report descriptor parser and report reader of the board's pointer driver, on
// arbitrary device bytes: the first byte splits the input into a descriptor and a report.
#include <cstdlib>
#include <vector>

#include "platform/board/firmware_mouse/hid_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t split = 1 + data[0] * 4 < size ? 1 + data[0] * 4 : size;
    // Exact-size copies, so that a read past either end is seen.
    std::vector<uint8_t> descriptor(data + 1, data + split);
    std::vector<uint8_t> report(data + split, data + size);
    HID_POINTER_LAYOUT layout;
    if (ParseHidPointerLayout(descriptor.data(), descriptor.size(), &layout) != EFI_SUCCESS)
        return 0;
    // Every field the layout names lies inside its report.
    const HID_REPORT_FIELD* fields[] = {&layout.X, &layout.Y, &layout.Wheel, &layout.Buttons[0], &layout.Buttons[1],
                                        &layout.Buttons[2]};
    for (const HID_REPORT_FIELD* field : fields)
        if (field->Present && (field->BitSize < 1 || field->BitSize > 32 ||
                               uint64_t(field->BitOffset) + field->BitSize > layout.ReportBits))
            std::abort();
    HID_POINTER_REPORT out;
    (void)ReadHidPointerReport(layout, report.data(), report.size(), &out);
    return 0;
}
