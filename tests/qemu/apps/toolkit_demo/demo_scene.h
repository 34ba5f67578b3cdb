// The toolkit's demo screen, built the same way on OVMF (apps/toolkit_demo) and on the host
// (the golden frames of tests/unit/toolkit): labels in several languages, two pictures on a
// shadowed panel, three focusable buttons with tooltips, the tooltip and the cursor. It
// reports focus, hover, clicks and tooltips through a log function, one line each. The
// cursor's arrow and hand come through the drawing nodes' picture source (the picture
// service on the board).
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

constexpr UINT32 kDemoButtonCount = 3;

struct DEMO_SCENE {
    CDrawNode* Buttons[kDemoButtonCount];
    CDrawNode* Panel;
    CDrawNode* Tooltip;
    CDrawNode* Cursor;
};

// The button layout, for tests that point at them.
constexpr INT32 kDemoButtonY = 600;
constexpr INT32 kDemoButtonWidth = 220;
constexpr INT32 kDemoButtonHeight = 64;
constexpr INT32 DemoButtonX(UINT32 index) { return 120 + static_cast<INT32>(index) * 280; }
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
