// The toolkit's demo screen, a widget gallery, built the same way on OVMF (apps/toolkit_demo)
// and on the host (the golden frames of tests/unit/toolkit): static texts in several
// languages on a page that slides in ('s') and fades out ('f'), two pictures on a shadowed
// panel that can be dragged and flung, a bar of buttons in each style (text only, icon
// before, after and above, and one greyed) with tooltips, the tooltip and the cursor. It
// reports focus, hover, clicks, tooltips, the page's animations and the panel's rest through
// a log function, one line each. The cursor's arrow and hand, also the buttons' icons, come
// through the drawing nodes' picture source (the picture service on the board).
#pragma once

#include "platform/gfx/bitmap.h"
#include "platform/gfx/typeface.h"
#include "toolkit/gui_state.h"

class CDrawNode;

struct DEMO_ASSETS {
    SkTypeface* Typeface;  // borrowed; goes into the font table
    SkBitmap* VolumePicture;  // borrowed; the picture read from a firmware-volume section
    SkBitmap* FilePicture;    // borrowed; the picture read from a file
    VOID (*Log)(const CHAR8* line);  // "DEMO focus Save" ...
};

constexpr UINT32 kDemoButtonCount = 5;  // Save, Defaults, Exit, Boot, Flash (greyed)

struct DEMO_SCENE {
    CDrawNode* Buttons[kDemoButtonCount];
    CDrawNode* Page;   // the languages page
    CDrawNode* Panel;
    CDrawNode* Tooltip;
    CDrawNode* Cursor;
    CDrawNode* More;   // the second screen ('n'), hidden at first
};

constexpr EFI_GUID kDemoFontGuid = {0x5a0c0a1e, 0x7b44, 0x4a43, {0x9d, 0x4e, 0x31, 0x0c, 0x5b, 0x61, 0x2e, 0x90}};

// The second screen's layout.
constexpr INT32 kDemoListX = 40;
constexpr INT32 kDemoListY = 70;
constexpr INT32 kDemoListWidth = 300;
constexpr INT32 kDemoListHeight = 280;
constexpr UINT32 kDemoListRows = 40;
constexpr INT32 kDemoRowHeight = 28;
constexpr UINT32 kDemoRowFocused = 0xFFE09A28;
constexpr INT32 kDemoTreeX = 370;
constexpr INT32 kDemoTreeY = 70;
constexpr INT32 kDemoTreeWidth = 300;
constexpr INT32 kDemoTreeHeight = 280;
constexpr INT32 kDemoChartX = 700;
constexpr INT32 kDemoChartY = 70;
constexpr INT32 kDemoChartWidth = 284;
constexpr INT32 kDemoChartHeight = 110;
constexpr INT32 kDemoFieldX = 700;
constexpr INT32 kDemoFieldY = 195;
constexpr INT32 kDemoFieldWidth = 284;
constexpr INT32 kDemoFieldHeight = 50;
constexpr INT32 kDemoAnimatedX = 700;
constexpr INT32 kDemoAnimatedY = 260;
constexpr INT32 kDemoAnimatedWidth = 284;
constexpr INT32 kDemoAnimatedHeight = 80;
constexpr UINT32 kDemoAnimatedColour = 0xFF3A6EA5;
constexpr INT32 kDemoSeparatorY = 350;
constexpr INT32 kDemoFanX = 40;
constexpr INT32 kDemoFanY = 400;
constexpr INT32 kDemoFanPointSize = 16;
constexpr UINT32 kDemoFanPointColour = 0xFFFFFFFF;
constexpr INT32 kDemoFanPointX[5] = {0, 149, 248, 347, 495};
constexpr INT32 kDemoFanPointY[5] = {246, 172, 123, 74, 0};

// Builds the second screen under `content`, hidden; `first` is the first screen's node.
EFI_STATUS BuildMoreWidgets(CDrawNode* content, CDrawNode* first, VOID (*log)(const CHAR8* line), CDrawNode** out);
// Shows the second screen (TRUE) or the first again.
VOID ShowMoreWidgets(BOOLEAN more);
VOID ReleaseMoreWidgets();

// The edit screen's layout ('e', demo_edit_widgets.cpp).
constexpr INT32 kDemoEditPageX = 40;
constexpr INT32 kDemoEditPageY = 90;
constexpr INT32 kDemoEditBarX = 560;
constexpr INT32 kDemoEditBarY = 300;
constexpr INT32 kDemoEditBarWidth = 300;

// Builds the edit screen under `content`, hidden; `first` is the first screen's node.
EFI_STATUS BuildEditWidgets(CDrawNode* content, CDrawNode* first, VOID (*log)(const CHAR8* line), CDrawNode** out);
// Shows the edit screen (TRUE) or the first again.
VOID ShowEditWidgets(BOOLEAN edit);
VOID ReleaseEditWidgets();

// The layout, for tests that point at it.
constexpr INT32 kDemoButtonY = 600;
constexpr INT32 kDemoButtonWidth = 170;
constexpr INT32 kDemoButtonHeight = 64;
constexpr INT32 DemoButtonX(UINT32 index) { return 40 + static_cast<INT32>(index) * 195; }
constexpr INT32 kDemoPageX = 40;
constexpr INT32 kDemoPageY = 100;
constexpr INT32 kDemoPageWidth = 480;
constexpr INT32 kDemoPageHeight = 430;
constexpr INT32 kDemoPanelX = 560;
constexpr INT32 kDemoPanelY = 100;
constexpr INT32 kDemoPanelWidth = 400;
constexpr INT32 kDemoPanelHeight = 300;
// The colours of the button looks.
constexpr UINT32 kDemoButtonNormal = 0xFF2F4F80;
constexpr UINT32 kDemoButtonFocused = 0xFFE09A28;
constexpr UINT32 kDemoButtonHover = 0xFF4F7CC0;
constexpr UINT32 kDemoButtonHoverFocused = 0xFFE8B860;
constexpr UINT32 kDemoButtonGreyed = 0xFF4A5260;
constexpr UINT32 kDemoPageColour = 0xFF18324F;
// Hovering a button shows its tooltip after this many 100 ms ticks.
constexpr INT32 kDemoTooltipTicks = 5;

// Builds the root component's scene at width x height, the screen manager's session over it,
// the hit-test root and the focus chain, and focuses the first button. The display surface
// must hold the screen already. Esc sets the quit flag.
EFI_STATUS BuildDemoScene(const DEMO_ASSETS* assets, INT32 width, INT32 height, DEMO_SCENE* out);
// Tears the scene down and empties the font table.
VOID ReleaseDemoScene();

// A pointer adapter over the board's firmware mouse service.
class CFirmwareMouseAdapter final : public CPointerAdapter {
public:
    explicit CFirmwareMouseAdapter(FIRMWARE_MOUSE_PROTOCOL* mouse);
    EFI_STATUS ReadPointer(POINTER_STATE* out) override;

private:
    POINTER_STATE mLast = {};
    bool mFirst = true;
};
