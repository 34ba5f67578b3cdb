// A golden frame of the choice and picture widgets on one screen: an option list with a
// colour-tagged row and the cursor on the third row, a closed drop-down, an open one with
// its list below it, one whose hidden third option makes it a red text, toggle switches on
// and off (one focused), an image box, a labeled image, a focused ticked check box and a
// separator, composed by the screen manager into the host framebuffer. The pictures are
// drawn by the test. SETUP_UPDATE_GOLDEN=1 rewrites the frame.
#include <png.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_graphics.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "tests/unit/support/file_bytes.h"
#include "tests/unit/support/golden_frame.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/drop_down.h"
#include "toolkit/widgets/image_box.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/separator.h"
#include "toolkit/widgets/static_text.h"
#include "toolkit/widgets/toggle_switch.h"
#include "toolkit/widgets/value_bar.h"

namespace {

constexpr INT32 kWidth = 1024;
constexpr INT32 kHeight = 768;
constexpr EFI_GUID kSceneFontGuid = {0x0badf00d, 0x4321, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kScenePictures = {0x5ce7e001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Pictures by id: 1 switch on, 2 switch off, 3 switch on focused, 4 switch off focused (the
// set side's half filled), 10 image, 11 image hovered, 20 box, 21 box focused, 23 box
// ticked, 24 box hovered ticked.
std::map<UINT16, SkBitmap>* gScenePictures = nullptr;

SkBitmap* ScenePicture(const EFI_GUID* guid, UINT16 id) {
    (void)guid;
    auto found = gScenePictures->find(id);
    return found != gScenePictures->end() ? &found->second : nullptr;
}

const NODE_PICTURE_SOURCE kSceneSource = {ScenePicture, nullptr, nullptr};

SkBitmap DrawSwitch(bool on, bool focused) {
    SkBitmap bitmap;
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, 120, 40);
    bitmap.allocPixels();
    bitmap.eraseColor(0);
    SkCanvas canvas(bitmap);
    SkPaint paint;
    paint.setAntiAlias(true);
    // The track, and the set side's half filled behind its label (the labels stand over the
    // halves, so nothing may cover them).
    paint.setColor(focused ? 0xFFB0B6BE : 0xFF5A5F66);
    canvas.drawRoundRect(SkRect::MakeXYWH(1, 1, 118, 38), 19, 19, paint);
    paint.setColor(focused ? 0xFFFFE070 : 0xFF1E8E3E);
    canvas.drawRoundRect(SkRect::MakeXYWH(on ? 4 : 60, 4, 56, 32), 16, 16, paint);
    return bitmap;
}

// A focus frame: a transparent square with a yellow edge.
SkBitmap DrawFrame(int size) {
    SkBitmap bitmap;
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, size, size);
    bitmap.allocPixels();
    bitmap.eraseColor(0);
    SkCanvas canvas(bitmap);
    SkPaint paint;
    paint.setColor(0xFFFFE070);
    paint.setStyle(SkPaint::kStroke_Style);
    paint.setStrokeWidth(3);
    canvas.drawRect(SkRect::MakeXYWH(1.5f, 1.5f, size - 3.0f, size - 3.0f), paint);
    return bitmap;
}

SkBitmap DrawSquare(UINT32 fill, UINT32 mark, int size) {
    SkBitmap bitmap;
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, size, size);
    bitmap.allocPixels();
    bitmap.eraseColor(fill);
    if (mark != 0) {
        SkCanvas canvas(bitmap);
        SkPaint paint;
        paint.setAntiAlias(true);
        paint.setColor(mark);
        paint.setStyle(SkPaint::kStroke_Style);
        paint.setStrokeWidth(4);
        canvas.drawLine(size * 0.2f, size * 0.55f, size * 0.42f, size * 0.78f, paint);
        canvas.drawLine(size * 0.42f, size * 0.78f, size * 0.82f, size * 0.25f, paint);
    }
    return bitmap;
}

VOID* NewOptions(const std::vector<const CHAR16*>& texts) {
    auto* record = static_cast<OPTION_LIST_RECORD*>(AllocateZeroedBuffer(sizeof(OPTION_LIST_RECORD)));
    auto* entries = static_cast<OPTION_ENTRY_RECORD*>(AllocateZeroedBuffer(texts.size() * sizeof(OPTION_ENTRY_RECORD)));
    for (size_t i = 0; i < texts.size(); i++)
        entries[i] = {OPTION_DATA_OPTION_ENTRY, static_cast<UINT8>(i), VALUE_TYPE_STRING, DuplicateWideString(texts[i])};
    record->Type = OPTION_DATA_OPTION_LIST;
    record->Count = static_cast<UINT8>(texts.size());
    record->Entries = entries;
    return record;
}

VOID* NewIndex(UINT16 index) { return AllocateCopyBuffer(sizeof(index), &index); }

class ChoiceWidgetsGoldenTest : public ToolkitTest {
protected:
    ChoiceWidgetsGoldenTest() : gop(kWidth, kHeight) {
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop.Protocol();
        surface->ScreenWidth = kWidth;
        surface->ScreenHeight = kHeight;
        std::vector<UINT8> font = file_test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        SkTypeface* face = nullptr;
        EXPECT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face), EFI_SUCCESS);
        EXPECT_EQ(AddGuiFont(&kSceneFontGuid, face), EFI_SUCCESS);
        face->unref();
        pictures[1] = DrawSwitch(true, false);
        pictures[2] = DrawSwitch(false, false);
        pictures[3] = DrawSwitch(true, true);
        pictures[4] = DrawSwitch(false, true);
        pictures[10] = DrawSquare(0xFF3A6EA5, 0, 64);
        pictures[11] = DrawSquare(0x80FFFFFF, 0, 64);
        pictures[20] = DrawSquare(0xFF404850, 0, 32);
        pictures[21] = DrawFrame(32);
        pictures[23] = DrawSquare(0xFF1E8E3E, 0xFFFFFFFF, 32);
        pictures[24] = DrawSquare(0x00000000, 0xFFFFE070, 32);
        gScenePictures = &pictures;
        savedSource = gNodePictureSource;
        gNodePictureSource = &kSceneSource;
        EXPECT_EQ(GetRootComponent()->BuildScene(kWidth, kHeight), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
        cursor = new CDrawNode(GetRootComponent()->mRootNode);
        cursor->SetVisible(0);
        EXPECT_EQ(GetScreenManager()->BeginSession(GetRootComponent()->mRootNode, cursor, nullptr), EFI_SUCCESS);
    }
    ~ChoiceWidgetsGoldenTest() override {
        ClearFocusChain(GetGuiState());
        GetRootComponent()->TearDownScene();
        for (PROPERTY_ENTRY* list : lists)
            FreePropertyList(list);
        gNodePictureSource = savedSource;
        gScenePictures = nullptr;
        ReleaseGuiFonts();
        ResetFontHost();
        gGuiSettled = 1;
    }
    PROPERTY_ENTRY** List(std::initializer_list<std::pair<UINT32, UINT32>> entries) {
        lists.push_back(nullptr);
        for (const auto& entry : entries)
            EXPECT_EQ(AppendPropertyU32(&lists.back(), entry.first, entry.second), EFI_SUCCESS);
        EXPECT_EQ(AppendPropertyEntry(&lists.back(), 309, &kSceneFontGuid, sizeof(kSceneFontGuid)), EFI_SUCCESS);
        return &lists.back();
    }
    VOID AddGuid(PROPERTY_ENTRY** list, UINT32 code) {
        EXPECT_EQ(AppendPropertyEntry(list, code, &kScenePictures, sizeof(kScenePictures)), EFI_SUCCESS);
    }
    void Turn(int count = 1) {
        gGuiPumpOnce = 1;
        for (int i = 0; i < count; i++)
            RunGuiModalLoop(GetGuiState());
        gGuiPumpOnce = 0;
    }
    void CheckGolden(const std::string& name) {
        golden_test::ExpectFrameMatchesGolden("tests/fixtures/toolkit", name, kWidth, kHeight, gop.Pixels());
    }
    CDropDown* DropDown(INT32 x, INT32 y, const std::vector<const CHAR16*>& texts, UINT16 selected) {
        PROPERTY_ENTRY** list = List({{301, x}, {302, y}, {303, 300}, {304, 34}, {305, 0xFFFFFFFF}, {314, 0xFFFFE070},
                                      {1000, 0xFF90A8D0}, {1001, 0xFFFFE070}, {1005, 0xFF2F4F80}, {1006, 0xFF3F64A0},
                                      {1010, 0xFFE0E8F0}, {1011, 0xFF182C48}, {1012, 0xFF10243E}, {1013, 0xFFFFE070},
                                      {512, 24}, {513, 24}, {310, 18}, {333, 10}, {323, 4}});
        auto* dropDown = new CDropDown(background);
        dropDown->Release();
        dropDown->SetEventContext(dropDown);
        dropDown->InitFromAttributes(*list);
        dropDown->SetOptionDataType(OPTION_DATA_OPTION_LIST);
        dropDown->SetOptionData(NewOptions(texts));
        dropDown->SetValueType(106);
        dropDown->BindData(NewIndex(selected), sizeof(UINT16));
        dropDown->SetFocusable(1);
        dropDown->SetState(WIDGET_STATE_NORMAL);
        dropDown->UpdateFocusRegistration();
        return dropDown;
    }
    CToggleSwitch* Toggle(INT32 x, INT32 y, UINT8 on) {
        PROPERTY_ENTRY** list = List({{301, x}, {302, y}, {303, 120}, {304, 40}, {305, 0xFFFFFFFF}, {314, 0xFF10243E},
                                      {549, 1}, {550, 2}, {557, 3}, {558, 4}});
        for (UINT32 code = 539; code <= 548; code++)
            AddGuid(list, code);
        auto* toggle = new CToggleSwitch(background);
        toggle->Release();
        toggle->InitFromAttributes(*list);
        toggle->SetValueType(VALUE_TYPE_U8);
        toggle->BindData(AllocateCopyBuffer(1, &on), 1);
        toggle->SetFocusable(1);
        toggle->SetState(WIDGET_STATE_NORMAL);
        return toggle;
    }

    host::FramebufferGop gop;
    CDrawNode* content = nullptr;
    CDrawNode* cursor = nullptr;
    CDrawNode* background = nullptr;
    std::deque<PROPERTY_ENTRY*> lists;
    std::map<UINT16, SkBitmap> pictures;
    const NODE_PICTURE_SOURCE* savedSource = nullptr;
};

TEST_F(ChoiceWidgetsGoldenTest, ChoiceAndPictureWidgetsMatchTheGoldenFrame) {
    background = new CDrawNode(content);
    background->SetWidth(kWidth);
    background->SetHeight(kHeight);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);

    // An option list of twelve options, ten shown, the cursor moved to the third row.
    PROPERTY_ENTRY** listAttributes = List({{301, 40}, {302, 40}, {303, 300}, {305, 0xFFE0E8F0}, {306, 0xFF182C48},
                                            {314, 0xFF10243E}, {336, 0xFFFFE070}, {310, 18}});
    auto* list = new COptionList(background);
    list->Release();
    list->SetEventContext(list);
    list->InitFromAttributes(*listAttributes);
    list->SetOptionDataType(OPTION_DATA_OPTION_LIST);
    list->SetOptionData(NewOptions({u"Disabled", u"Enabled", u"Auto", u"[:C 06 FF40FF40 FF183018 Manual speed", u"Low",
                                    u"Medium", u"High", u"Turbo", u"Silent", u"Balanced", u"Performance", u"Custom"}));
    list->SetValueType(106);
    list->BindData(NewIndex(0), sizeof(UINT16));
    list->SetFocusable(1);
    list->SetState(WIDGET_STATE_NORMAL);
    list->OnFocusGained(0);
    list->OnKey(KEY_ACTION_DOWN);
    list->OnKey(KEY_ACTION_DOWN);

    // Drop-downs: closed, open (its list below it), and a hidden third option in red.
    DropDown(400, 40, {u"Disabled", u"Enabled"}, 1);
    CDropDown* open = DropDown(400, 100, {u"Legacy", u"UEFI only", u"UEFI and legacy", u"Auto"}, 2);
    open->Open();
    DropDown(400, 360, {u"Off", u"On", u"[:R 07 R    ]Locked by the board"}, 0);

    // Toggle switches: on, off, and off with the focus.
    Toggle(760, 40, 1);
    Toggle(760, 100, 0);
    CToggleSwitch* focused = Toggle(760, 160, 0);
    focused->OnFocusGained(0);

    // An image box, a labeled image and a focused, ticked check box.
    PROPERTY_ENTRY** imageAttributes = List({{301, 760}, {302, 240}, {303, 64}, {304, 64}, {372, 10}, {375, 11}});
    AddGuid(imageAttributes, 367);
    AddGuid(imageAttributes, 370);
    auto* image = new CImageBox(background);
    image->Release();
    image->InitFromAttributes(*imageAttributes);
    image->SetState(WIDGET_STATE_NORMAL);
    PROPERTY_ENTRY** labeledAttributes = List({{301, 850}, {302, 240}, {303, 120}, {304, 64}, {372, 10}, {310, 14}});
    AddGuid(labeledAttributes, 367);
    auto* labeled = new CLabeledImage(background);
    labeled->Release();
    labeled->InitFromAttributes(*labeledAttributes);
    labeled->SetValueType(VALUE_TYPE_STRING);
    labeled->SetState(WIDGET_STATE_NORMAL);
    labeled->BindData(DuplicateWideString(u"Fan 1"), StringSize(u"Fan 1"));
    PROPERTY_ENTRY** boxAttributes = List({{301, 760}, {302, 330}, {303, 32}, {304, 32}, {372, 20}, {373, 21},
                                           {375, 23}, {376, 24}});
    AddGuid(boxAttributes, 367);
    auto* box = new CCheckBox(background);
    box->Release();
    box->InitFromAttributes(*boxAttributes);
    box->mTicked = 1;
    box->SetFocusable(1);
    box->SetState(WIDGET_STATE_NORMAL);
    box->OnFocusGained(0);

    // A separator across the lower part.
    PROPERTY_ENTRY** separatorAttributes = List({{301, 40}, {302, 440}, {303, 944}, {304, 20}, {305, 0xFF90A8D0}});
    auto* separator = new CSeparator(background);
    separator->Release();
    separator->InitFromAttributes(*separatorAttributes);

    FlushDeferredUpdates();
    Turn(2);
    CheckGolden("choice_widgets");
}

}  // namespace

namespace {

// Opening and closing drop-downs composes only the list's area, over the rows its list
// covers: each frame must be the one a compose of the whole screen gives. The second list
// takes over the kept layers when it closes, so the first list's layers are freed while it
// is hidden and painted afresh when it opens again; the third opening shows the kept ones.
TEST_F(ChoiceWidgetsGoldenTest, EveryOpenAndCloseShowsTheFrameOfAWholeScreenCompose) {
    background = new CDrawNode(content);
    background->SetWidth(kWidth);
    background->SetHeight(kHeight);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    CDropDown* first = DropDown(400, 100, {u"Legacy", u"UEFI only", u"UEFI and legacy", u"Auto"}, 2);
    CDropDown* second = DropDown(400, 150, {u"Disabled", u"Enabled"}, 1);
    DropDown(400, 200, {u"Off", u"On", u"[:R 07 R    ]Locked by the board"}, 0);
    DropDown(400, 250, {u"Slow", u"Fast"}, 0);
    FlushDeferredUpdates();
    Turn(2);
    auto frame = [&]() { return std::vector<UINT32>(gop.Pixels().begin(), gop.Pixels().end()); };
    const std::vector<UINT32> closed = frame();
    auto differing = [](const std::vector<UINT32>& a, const std::vector<UINT32>& b) {
        size_t count = 0;
        for (size_t i = 0; i < a.size(); i++)
            count += a[i] != b[i];
        return count;
    };
    // One key, the turn that draws it, and the same screen composed whole.
    auto press = [&](CDropDown* dropDown, UINT32 action, const char* step) {
        (void)dropDown->OnKey(action);
        Turn();
        const std::vector<UINT32> shown = frame();
        GetScreenManager()->AddDirtyArea(GetScreenManager()->mScreenRect);
        Turn();
        EXPECT_EQ(differing(shown, frame()), 0u) << step;
        return shown;
    };
    CDrawNode* firstList = first->mList->GetNode();
    const std::vector<UINT32> firstOpen = press(first, KEY_ACTION_ENTER, "first opens");
    EXPECT_GT(differing(firstOpen, closed), 0u);
    EXPECT_EQ(differing(press(first, KEY_ACTION_ESCAPE, "first closes"), closed), 0u);
    EXPECT_GT(firstList->SubtreeLayerBytes(~0ull), 0u);  // kept while hidden
    press(second, KEY_ACTION_ENTER, "second opens");
    EXPECT_EQ(differing(press(second, KEY_ACTION_ESCAPE, "second closes"), closed), 0u);
    EXPECT_EQ(firstList->SubtreeLayerBytes(~0ull), 0u);  // the second list's are kept now
    EXPECT_EQ(differing(press(first, KEY_ACTION_ENTER, "first opens, painted afresh"), firstOpen), 0u);
    EXPECT_EQ(differing(press(first, KEY_ACTION_ESCAPE, "first closes again"), closed), 0u);
    EXPECT_EQ(differing(press(first, KEY_ACTION_ENTER, "first opens from its kept layers"), firstOpen), 0u);
}

// The pixels kept for a list that opens and closes again: its show or hide copies them in
// instead of composing its area. Whatever changes beneath the list (a clock's text, a value
// bar, another row's value set by a callback, a dialog over it, the screen begun again) must
// never bring stale pixels back: after each of these the screen is the frame a compose of
// the whole screen gives, checked once the list has closed and, in a second round, once it
// has opened again.
TEST_F(ChoiceWidgetsGoldenTest, AKeptListAreaNeverShowsStalePixels) {
    CDropDown* first = nullptr;
    CDropDown* second = nullptr;
    CStaticText* clock = nullptr;
    CValueBar* bar = nullptr;
    auto build = [&]() {
        background = new CDrawNode(content);
        background->SetWidth(kWidth);
        background->SetHeight(kHeight);
        background->SetBackgroundColor(0xFF10243E);
        background->SetOpaqueLayer(1);
        first = DropDown(400, 100, {u"Legacy", u"UEFI only", u"UEFI and legacy", u"Auto"}, 2);
        second = DropDown(400, 150, {u"Disabled", u"Enabled"}, 1);
        // Beneath the first list: a clock's label and a value bar.
        clock = new CStaticText(background);
        clock->Release();
        clock->InitFromAttributes(*List({{301, 420}, {302, 200}, {303, 200}, {304, 30}, {305, 0xFFE0E8F0}}));
        clock->SetValueType(VALUE_TYPE_STRING);
        clock->BindData(DuplicateWideString(u"10:05:00"), sizeof(u"10:05:00"));
        clock->SetState(WIDGET_STATE_NORMAL);
        bar = new CValueBar(background);
        bar->Release();
        bar->GetNode()->SetX(410);
        bar->GetNode()->SetY(240);
        bar->GetNode()->SetWidth(260);
        bar->GetNode()->SetHeight(16);
        UINT32 share = 30;
        bar->BindData(AllocateCopyBuffer(sizeof(share), &share), 0);
        FlushDeferredUpdates();
        Turn(2);
    };
    auto differing = [&]() {
        const std::vector<UINT32> shown(gop.Pixels().begin(), gop.Pixels().end());
        GetScreenManager()->AddDirtyArea(GetScreenManager()->mScreenRect);
        Turn();
        size_t count = 0;
        for (size_t i = 0; i < shown.size(); i++)
            count += shown[i] != gop.Pixels()[i];
        return count;
    };
    CDrawNode* dialog = nullptr;
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"the clock ticks", [&] { clock->BindData(DuplicateWideString(u"10:05:01"), sizeof(u"10:05:01")); }},
        {"the value bar moves", [&] {
             UINT32 share = 85;
             bar->BindData(AllocateCopyBuffer(sizeof(share), &share), 0);
         }},
        {"a callback sets the row beneath", [&] { second->BindData(NewIndex(0), sizeof(UINT16)); }},
        // While the list is open the back buffer may still hold the screen without it (the
        // screen took the kept image straight): a change composed in its area must first
        // have the image put there, or the close that follows copies nothing and shows the
        // moved cursor's rows over the screen without the list.
        {"the cursor moves in the list", [&] { (void)first->OnKey(KEY_ACTION_DOWN); }},
        {"a dialog opens over it", [&] {
             dialog = new CDrawNode(content);
             dialog->SetX(300);
             dialog->SetY(180);
             dialog->SetWidth(300);
             dialog->SetHeight(120);
             dialog->SetBackgroundColor(0xFF5B6B7B);
         }},
        {"the screen is begun again", [&] {
             CScreenManager* manager = GetScreenManager();
             EXPECT_EQ(manager->BeginSession(manager->mRootNode, cursor, nullptr), EFI_SUCCESS);
             manager->mRootNode->Invalidate();
             manager->AddDirtyArea(manager->mScreenRect);
         }},
    };
    for (int round = 0; round < 2; round++) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (round == 0 ? ", changed while open" : ", changed while closed"));
            build();
            const UINT32 before = GetScreenManager()->mSaveUnder.mKeptCopies;
            // Two opens and closes: from the second on, each is a copy of kept pixels.
            for (int i = 0; i < 2; i++) {
                (void)first->OnKey(KEY_ACTION_ENTER);
                Turn();
                (void)first->OnKey(KEY_ACTION_ESCAPE);
                Turn();
            }
            EXPECT_GE(GetScreenManager()->mSaveUnder.mKeptCopies - before, 2u);
            (void)first->OnKey(KEY_ACTION_ENTER);
            Turn();
            if (round == 1) {
                (void)first->OnKey(KEY_ACTION_ESCAPE);
                Turn();
            }
            change.apply();
            Turn();
            (void)first->OnKey(round == 0 ? KEY_ACTION_ESCAPE : KEY_ACTION_ENTER);
            Turn();
            EXPECT_EQ(differing(), 0u) << "after the list " << (round == 0 ? "closed" : "opened");
            // And the other way once more, over what the whole compose left.
            (void)first->OnKey(round == 0 ? KEY_ACTION_ENTER : KEY_ACTION_ESCAPE);
            Turn();
            EXPECT_EQ(differing(), 0u) << "after the list " << (round == 0 ? "opened" : "closed");
            if (dialog != nullptr) {
                content->RemoveChild(dialog);
                dialog = nullptr;
            }
            content->RemoveChild(background);
            Turn();
        }
    }
}

// Moving the cursor inside the open list, and a value bound while it is closed (the list
// shows another chosen row when it opens), change only the list: the kept pixels without it
// stay good, and those with it are composed again where the list changed.
TEST_F(ChoiceWidgetsGoldenTest, ChangesInsideAKeptListAreComposedOverItsKeptPixels) {
    background = new CDrawNode(content);
    background->SetWidth(kWidth);
    background->SetHeight(kHeight);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    CDropDown* first = DropDown(400, 100, {u"Legacy", u"UEFI only", u"UEFI and legacy", u"Auto"}, 2);
    DropDown(400, 150, {u"Disabled", u"Enabled"}, 1);
    FlushDeferredUpdates();
    Turn(2);
    auto frame = [&]() { return std::vector<UINT32>(gop.Pixels().begin(), gop.Pixels().end()); };
    // Every step's frame, then the same steps again with a whole compose after each.
    const std::vector<std::pair<UINT32, int>> steps = {
        {KEY_ACTION_ENTER, -1}, {KEY_ACTION_ESCAPE, -1}, {KEY_ACTION_ENTER, -1}, {KEY_ACTION_DOWN, -1},
        {KEY_ACTION_ESCAPE, -1}, {KEY_ACTION_ENTER, -1}, {KEY_ACTION_ESCAPE, 0}, {KEY_ACTION_ENTER, -1},
        {KEY_ACTION_ESCAPE, -1},
    };
    auto run = [&](bool whole) {
        std::vector<std::vector<UINT32>> frames;
        first->BindData(NewIndex(2), sizeof(UINT16));
        Turn();
        for (const auto& [action, bind] : steps) {
            (void)first->OnKey(action);
            if (bind >= 0)
                first->BindData(NewIndex(static_cast<UINT16>(bind)), sizeof(UINT16));
            Turn();
            if (whole) {
                GetScreenManager()->AddDirtyArea(GetScreenManager()->mScreenRect);
                Turn();
            }
            frames.push_back(frame());
        }
        return frames;
    };
    const UINT32 before = GetScreenManager()->mSaveUnder.mKeptCopies;
    const auto kept = run(false);
    EXPECT_GE(GetScreenManager()->mSaveUnder.mKeptCopies - before, 5u);
    const auto whole = run(true);
    for (size_t i = 0; i < steps.size(); i++) {
        size_t count = 0;
        for (size_t p = 0; p < kept[i].size(); p++)
            count += kept[i][p] != whole[i][p];
        EXPECT_EQ(count, 0u) << "step " << i;
    }
}

}  // namespace
