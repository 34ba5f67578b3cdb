// A scene for widget tests: a root node under the screen manager, a fake picture source
// that records what nodes ask for, a notification recorder and attribute-list helpers.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/property_entry.h"
#include "toolkit/widgets/widget.h"

// Every picture request, as "id" (or "file" for id 0); each gets its own bitmap.
struct PictureRequests {
    std::vector<std::string> asked;
    std::vector<EFI_GUID> guids;
    SkBitmap bitmaps[8];
};
extern PictureRequests* gPictureRequests;

// Records the notifications that reach its node's component.
struct NotifyRecorder final : CComponent {
    std::vector<UINT32>* log;
    explicit NotifyRecorder(std::vector<UINT32>* l) : log(l) {}
    VOID OnNotify(UINT32 code) override { log->push_back(code); }
};

// Records events the widgets send: code and, when the value is a 32-bit word, its value.
struct EventLog {
    std::vector<std::string> events;
};
VOID RecordWidgetEvent(VOID* context, UINT32* event, VOID* value);
// The same for events whose value is a byte (the page containers' handled byte).
VOID RecordWidgetByteEvent(VOID* context, UINT32* event, VOID* value);

class WidgetTest : public ToolkitTest {
protected:
    WidgetTest();
    ~WidgetTest() override;

    // A plain node with a recording component under `parent`.
    CDrawNode* Recorder(CDrawNode* parent, std::vector<UINT32>* log);
    // An attribute list freed with the test.
    PROPERTY_ENTRY** NewList();
    VOID Add(PROPERTY_ENTRY** list, UINT32 code, UINT32 value) { ASSERT_EQ(AppendPropertyU32(list, code, value), EFI_SUCCESS); }
    VOID AddByte(PROPERTY_ENTRY** list, UINT32 code, UINT8 value) { ASSERT_EQ(AppendPropertyByte(list, code, value), EFI_SUCCESS); }
    VOID AddBytes(PROPERTY_ENTRY** list, UINT32 code, const VOID* value, UINT16 size) {
        ASSERT_EQ(AppendPropertyEntry(list, code, value, size), EFI_SUCCESS);
    }
    VOID TickAnimations() { GetAnimationManager()->Tick(GUI_BROADCAST_TICK, 0); }

    CDrawNode* root;
    CDrawNode* cursor;
    PictureRequests pictures;
    EventLog events;
    std::deque<PROPERTY_ENTRY*> lists;
    const NODE_PICTURE_SOURCE* savedSource;
};

constexpr EFI_GUID kTestFontGuid = {0x11112222, 0x3333, 0x4444, {5, 5, 6, 6, 7, 7, 8, 8}};
constexpr EFI_GUID kTestPictureGuid = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};
