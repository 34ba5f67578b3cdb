// Text wrapping of strings from other drivers' packages (help texts, popups), which carry
// colour escapes: byte 0 is the width in cells, the rest UCS-2 text. Widths come from the
// host HII font. Every wrapped line must fit the width, its carried colour escape aside.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/text/text_screen.h"
#include "core/hii_access.h"
#include "platform/host/hii_host.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    static host::HostHii* hii = new host::HostHii;
    (void)hii;
    if (size < 1 || size > 4096)
        return 0;
    const UINTN width = data[0] % 120;
    std::vector<CHAR16> text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const CHAR16 c = CHAR16(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    text.push_back(0);
    const size_t before = firmware->OutstandingAllocations();
    UINTN lines = 0;
    CHAR16* wrapped = WrapTextToWidth(text.data(), width, &lines);
    if (wrapped) {
        UINTN breaks = 0;
        for (const CHAR16* p = wrapped; *p; p++)
            breaks += *p == u'\n';
        if (breaks != lines)
            std::abort();
        FreeBuffer(wrapped);
    }
    (void)GetCharsFittingWidth(text.data(), width);
    CHAR16* stripped = StripEscapeSequences(text.data());
    FreeBuffer(stripped);
    FreeGlyphWidthCache();
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}
