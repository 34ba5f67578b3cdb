// Label text from other drivers' strings: any UTF-16 run (escapes cut short, surrogates,
// newlines, tabs, 50 lines and more) laid out and drawn by a label of any size, wrap mode,
// alignment, sizing, one-line fit (cut with an ellipsis) and caret, then queried column by column as an edit box
// does. Nothing may read or write outside the text, the line tables or the layer.
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host/host_firmware.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/label.h"
#include "toolkit/layer_surface.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr EFI_GUID kFontGuid = {0x7e57f0a7, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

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
    if (size < 8)
        return 0;
    const uint8_t* settings = data;
    std::vector<CHAR16> text((size - 8) / 2 + 1, 0);
    for (size_t i = 0; i + 1 < text.size(); i++)
        text[i] = static_cast<CHAR16>(data[8 + 2 * i] | data[9 + 2 * i] << 8);

    CDrawNode* root = new CDrawNode(nullptr);
    root->SetWidth(200);
    root->SetHeight(120);
    GetScreenManager()->BeginSession(root, nullptr, nullptr);
    auto* label = new CLabel(root);
    CDrawNode* node = label->GetNode();
    node->SetWidth(settings[0] % 190 + 1);
    node->SetHeight(settings[1] % 110 + 1);
    label->mFontSize = settings[2] % 40 - 4;
    label->mMultiLine = settings[3] & 1;
    label->mWordWrap = (settings[3] >> 1) & 1;
    label->mVerticalAlignment = (settings[3] >> 2) % 4;
    label->mHorizontalAlignment = (settings[3] >> 4) % 4;
    label->mHorizontalInset = settings[4] % 12;
    label->mVerticalInset = (settings[4] >> 4) % 8;
    label->mCaretShown = settings[5] & 1;
    label->mFitOneLine = (settings[5] >> 2) & 1;
    label->mCaretPosition = settings[6];
    switch (settings[7] % 4) {
    case 1:
        // Sized to its text in a parent of that height (of one line or less: a fitted line).
        node->SetAutoSize(1);
        root->SetHeight(settings[1] % 110 + 1);
        break;
    case 2: node->SetAutoSizeHeight(1); break;
    case 3: node->SetAutoSizeWidth(1); break;
    default: break;
    }
    node->SetDrawShadow((settings[5] >> 1) & 1);
    node->SetForegroundColor(0xFFFFFFFF);
    label->SetText(text.data());
    root->UpdateLayer();
    const TEXT_LAYOUT& layout = label->mLayout;
    for (UINT16 line = 0; line <= layout.LastLine + 1 && line < kTextLayoutMaxLines + 1; line++) {
        for (INT32 x : {-5, 0, 7, 40, 300}) {
            (void)TextLayoutHitColumn(&layout, line, x);
            (void)TextLayoutColumnForLineMove(&layout, 3, line, x);
            (void)TextLayoutColumnForLineMove(&layout, 4, line, x);
        }
    }
    label->Release();
    root->Release();
    ResetScreenManager();
    return 0;
}
