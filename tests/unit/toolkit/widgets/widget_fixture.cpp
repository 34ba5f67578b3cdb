/*
 * Builds and takes down the scene that widget tests run in, and turns what widgets do into text
 * the tests can compare. The constructor registers a font, opens a screen session and swaps the
 * global picture source for a recording one; the destructor puts the old source back. Picture
 * callbacks get no context, so they find the running test's log through a global pointer, while
 * event callbacks get theirs as the context argument.
 */
#include "tests/unit/toolkit/widgets/widget_fixture.h"

#include "tests/unit/support/file_bytes.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"

PictureRequests* gPictureRequests = nullptr;

namespace {

SkBitmap* RecordPicture(const EFI_GUID* guid, UINT16 id) {
    if (gPictureRequests == nullptr)
        return nullptr;
    gPictureRequests->asked.push_back(id == 0 ? "file" : std::to_string(id));
    gPictureRequests->guids.push_back(*guid);
    // The count is taken after the push: the first request gets bitmap 1, the eighth bitmap 0, the
    // ninth bitmap 1 again.
    return &gPictureRequests->bitmaps[gPictureRequests->asked.size() % 8];
}

const NODE_PICTURE_SOURCE kRecordingSource = {RecordPicture, nullptr, nullptr};

}  // namespace

VOID RecordWidgetEvent(VOID* context, UINT32* event, VOID* value) {
    auto* log = static_cast<EventLog*>(context);
    std::string text = std::to_string(event[0]);
    if (value != nullptr)
        text += "=" + std::to_string(*static_cast<UINT32*>(value));
    log->events.push_back(text);
}

VOID RecordWidgetByteEvent(VOID* context, UINT32* event, VOID* value) {
    auto* log = static_cast<EventLog*>(context);
    std::string text = std::to_string(event[0]);
    // Only one byte is read, since the value may be no larger than that.
    if (value != nullptr)
        text += "=" + std::to_string(*static_cast<UINT8*>(value));
    log->events.push_back(text);
}

WidgetTest::WidgetTest() {
    // As in a session: the clock is calibrated (a 1 ms stall) and the dispatcher holds
    // pointer slot 0 before any widget runs.
    (void)GetCycleCounterFrequency();
    (void)GetPointerDispatcher();
    std::vector<UINT8> font = file_test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    SkTypeface* face = nullptr;
    EXPECT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face), EFI_SUCCESS);
    EXPECT_EQ(AddGuiFont(&kTestFontGuid, face), EFI_SUCCESS);
    face->unref();
    root = new CDrawNode(nullptr);
    root->SetWidth(1024);
    root->SetHeight(768);
    cursor = new CDrawNode(root);
    GetScreenManager()->BeginSession(root, cursor, nullptr);
    for (SkBitmap& bitmap : pictures.bitmaps) {
        bitmap.setConfig(SkBitmap::kARGB_8888_Config, 4, 4);
        bitmap.allocPixels();
        bitmap.eraseColor(0xFF00FF00);
    }
    gPictureRequests = &pictures;
    savedSource = gNodePictureSource;
    gNodePictureSource = &kRecordingSource;
}

WidgetTest::~WidgetTest() {
    // The tree goes first: widgets keep a bare pointer to their attribute list, so the lists must
    // outlive them.
    root->Release();
    ReleaseGuiFonts();
    ResetFontHost();
    gNodePictureSource = savedSource;
    gPictureRequests = nullptr;
    for (PROPERTY_ENTRY* list : lists)
        FreePropertyList(list);
}

CDrawNode* WidgetTest::Recorder(CDrawNode* parent, std::vector<UINT32>* log) {
    auto* node = new CDrawNode(parent);
    auto* component = new NotifyRecorder(log);
    node->SetComponent(component);
    component->Release();
    return node;
}

PROPERTY_ENTRY** WidgetTest::NewList() {
    lists.push_back(nullptr);
    // A deque keeps the addresses of its elements when it grows at the end, so list heads handed
    // out earlier stay valid. In a vector they could move.
    return &lists.back();
}
