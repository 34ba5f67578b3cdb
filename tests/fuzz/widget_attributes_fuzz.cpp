// Attribute lists and bound values from screen tables and NVRAM: any entries (codes of the
// widgets' ranges, any sizes, short and long GUIDs) taken in by a static text, a button or a
// page container twice over, a value of any type and size bound and shown, the widget
// repainted in each case and drawn, and the same bytes parsed back as text of every type.
// Nothing may read or write outside an entry, a value, a slot's GUID or a layer.
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/static_text.h"
#include "toolkit/widgets/typed_value.h"

namespace {

constexpr EFI_GUID kFontGuid = {0x7e57f0a7, 0x11, 0x22, {3, 4, 5, 6, 7, 8, 9, 10}};

void LoadFontOnce() {
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<UINT8> font((std::istreambuf_iterator<char>(file)), {});
    SkTypeface* face = nullptr;
    if (!IsError(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face))) {
        AddGuiFont(&kFontGuid, face);
        face->unref();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware firmware;
    LoadFontOnce();
    if (size < 4)
        return 0;
    const uint8_t kind = data[0] % 3;
    const uint32_t valueType = 100 + data[1] % 18;
    size_t at = 2;
    // Entries: a code byte (300 + b, or 1000 + b % 25 above 200), a size byte, the bytes.
    PROPERTY_ENTRY* list = nullptr;
    size_t entries = 0;
    while (at + 2 <= size && entries < 64 && data[at] != 0xFF) {
        UINT32 code = data[at] < 200 ? 300 + data[at] : 1000 + data[at] % 25;
        UINT16 length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = static_cast<UINT16>(size - at);
        // Numbers stay within a screen's range (the tables are the build's own; the node's
        // geometry is not made for sizes near 2^31), and so layers stay small; colours keep
        // their bits.
        UINT8 value[256] = {};
        MoveBytes(value, data + at, length);
        bool colour = code == 305 || code == 306 || (code >= 314 && code <= 317) || (code >= 336 && code <= 339) ||
                      code == 396 || code == 397 || code >= 1000;
        if (!colour && length >= 4)
            value[1] &= 0x01, value[2] = 0, value[3] = 0;
        AppendPropertyEntry(&list, code, value, length);
        at += length;
        entries++;
    }
    if (at < size)
        at++;  // the 0xFF that ends the entries
    const uint8_t* rest = data + at;
    size_t restSize = size - at;

    CDrawNode* root = new CDrawNode(nullptr);
    root->SetWidth(300);
    root->SetHeight(200);
    GetScreenManager()->BeginSession(root, nullptr, nullptr);
    CWidget* widget = kind == 0 ? static_cast<CWidget*>(new CStaticText(root))
                                : (kind == 1 ? static_cast<CWidget*>(new CButton(root))
                                             : static_cast<CWidget*>(new CPageContainer(root)));
    widget->Release();
    widget->InitFromAttributes(list);
    widget->InitFromAttributes(list);
    widget->SetValueType(valueType);
    if (restSize != 0)
        widget->BindData(AllocateCopyBuffer(restSize, rest), restSize);
    for (INT32 state = 0; state < 3; state++) {
        widget->SetState(state);
        widget->mHover = state & 1;
        widget->mFocused = (state >> 1) & 1;
        widget->mMarked = 1;
        widget->RepaintByState();
    }
    root->UpdateLayer();
    root->Release();
    FreePropertyList(list);

    // The same bytes as text, parsed by every type and mode.
    std::vector<CHAR16> text(restSize / 2 + 1, 0);
    for (size_t i = 0; i + 1 < text.size(); i++)
        text[i] = static_cast<CHAR16>(rest[2 * i] | rest[2 * i + 1] << 8);
    for (UINT32 type = 100; type <= 117; type++) {
        for (UINT8 mode : {0, 0x10, 0x20, 7}) {
            VOID* result = nullptr;
            TextToValue(text.data(), type, mode, &result);
            if (result != nullptr) {
                (void)ValueToText(result, type, mode, IsNumericValueType(type) ? 8 : 0);  // run for its reads; freed at once
                FreePoolAndClear(&result);
            }
        }
    }
    ResetToolkit();
    return 0;
}
