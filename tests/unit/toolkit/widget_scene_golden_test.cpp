// A golden frame of the list, chart, separator and field widgets on one screen: a vertical
// list of rows scrolled by a page, a separator, a line chart fed with a sampled history and
// one with a profile curve, and a focused trailing-button field, composed by the screen
// manager into the host framebuffer. SETUP_UPDATE_GOLDEN=1 rewrites the frame.
#include <png.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/framebuffer_gop.h"
#include "platform/host/host_graphics.h"
#include "platform/lib/strings.h"
#include "tests/unit/support/file_bytes.h"
#include "tests/unit/support/golden_frame.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/screen_manager.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "toolkit/widgets/date_time_editor.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/line_chart.h"
#include "toolkit/widgets/live_clock.h"
#include "toolkit/widgets/on_screen_keyboard_overlay.h"
#include "toolkit/widgets/value_bar.h"
#include "toolkit/widgets/property_entry.h"
#include "toolkit/widgets/scroll_viewport.h"
#include "toolkit/widgets/separator.h"
#include "toolkit/widgets/trailing_button_field.h"
#include "toolkit/widgets/typed_value.h"

namespace {

// The framebuffer, the display surface, the scene and the golden comparison take their size from
// these two, and the coordinates in the tests are chosen to fit, so a change here calls for new
// golden frames.
constexpr INT32 kWidth = 1024;
constexpr INT32 kHeight = 768;
constexpr EFI_GUID kSceneFontGuid = {0x0badf00d, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Cuts each CHAR16 down to one char, which keeps ASCII and mangles anything beyond it; a null
// pointer gives an empty string.
std::string Narrow(const CHAR16* text) {
    std::string out;
    for (; text != nullptr && *text != 0; text++)
        out += static_cast<char>(*text);
    return out;
}

// Runs real widgets over an in-memory framebuffer: a test hangs them under content, calls Turn so
// that the GUI loop draws them, then lets CheckGolden compare the pixels. Property lists made with
// NewList belong to the fixture and are freed after the scene is gone.
class WidgetSceneGoldenTest : public ToolkitTest {
protected:
    // The order matters: the surface gets the framebuffer and its size before the scene is built,
    // and the cursor and BeginSession need the root node, so they follow BuildScene. The font is
    // registered under kSceneFontGuid, by which labels and property lists name it.
    WidgetSceneGoldenTest() : gop(kWidth, kHeight) {
        DISPLAY_SURFACE* surface = GetDisplaySurface();
        surface->GraphicsOutput = gop.Protocol();
        surface->ScreenWidth = kWidth;
        surface->ScreenHeight = kHeight;
        // The glyph shapes end up in the golden frames, so another font file or another version of
        // it at this path changes the pixels even when the widgets behave the same.
        std::vector<UINT8> font = file_test::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        SkTypeface* face = nullptr;
        EXPECT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face), EFI_SUCCESS);
        EXPECT_EQ(AddGuiFont(&kSceneFontGuid, face), EFI_SUCCESS);
        // Drops the reference that creating the face gave the test; from here on the GUI's font
        // table has to keep the face alive until ReleaseGuiFonts.
        face->unref();
        EXPECT_EQ(GetRootComponent()->BuildScene(kWidth, kHeight), EFI_SUCCESS);
        content = GetRootComponent()->GetNode();
        cursor = new CDrawNode(GetRootComponent()->mRootNode);
        // Hidden so that no pointer picture is drawn over the widgets and into the golden frame.
        cursor->SetVisible(0);
        EXPECT_EQ(GetScreenManager()->BeginSession(GetRootComponent()->mRootNode, cursor, nullptr), EFI_SUCCESS);
    }
    // Goes from the users to what they use: the focus chain lets go of its nodes, then the scene
    // destroys the widgets, and after that the property lists they were initialised from and the
    // fonts they draw with can be freed.
    ~WidgetSceneGoldenTest() override {
        ClearFocusChain(GetGuiState());
        GetRootComponent()->TearDownScene();
        for (PROPERTY_ENTRY* list : lists)
            FreePropertyList(list);
        ReleaseGuiFonts();
        ResetFontHost();
    }
    // Returns the address of a list head that starts as null and that the append calls update in
    // place. A deque is needed because push_back leaves its existing elements where they are; a
    // vector could move them and leave earlier heads dangling.
    PROPERTY_ENTRY** NewList() {
        lists.push_back(nullptr);
        return &lists.back();
    }
    // The flag makes RunGuiModalLoop come back after a pass instead of staying in the loop, so
    // count is the number of passes. It is cleared again at the end because it is a global that
    // other tests share.
    void Turn(int count = 1) {
        gGuiPumpOnce = 1;
        for (int i = 0; i < count; i++)
            RunGuiModalLoop(GetGuiState());
        gGuiPumpOnce = 0;
    }
    void CheckGolden(const std::string& name) {
        golden_test::ExpectFrameMatchesGolden("tests/fixtures/toolkit", name, kWidth, kHeight, gop.Pixels());
    }
    // Release gives up the creator's reference at once, yet the label is still used and returned,
    // so it lives on through the parent node it was created under. Callers must not release it
    // again.
    CLabel* Label(CDrawNode* parent, const CHAR16* text) {
        auto* label = new CLabel(parent);
        label->Release();
        // The label is given a pointer to the GUID, which is why it points at a constant with
        // static storage; the cast is there because the field is not const.
        label->mFontGuid = const_cast<EFI_GUID*>(&kSceneFontGuid);
        label->mFontSize = 18;
        CDrawNode* node = label->GetNode();
        node->SetWidth(300);
        node->SetHeight(28);
        node->SetForegroundColor(0xFFFFFFFF);
        label->SetText(text);
        return label;
    }

    // Declared first, so it is built before the constructor's body hands its protocol to the
    // display surface, and destroyed after the other members.
    host::FramebufferGop gop;
    CDrawNode* content = nullptr;
    CDrawNode* cursor = nullptr;
    std::deque<PROPERTY_ENTRY*> lists;
};

// Lays out two columns: the list and the separator start at x 40, the two charts and the field at
// x 480. Their boxes do not overlap, so a difference in the frame points to one widget.
TEST_F(WidgetSceneGoldenTest, ListChartsSeparatorAndFieldMatchTheGoldenFrame) {
    auto* background = new CDrawNode(content);
    background->SetWidth(kWidth);
    background->SetHeight(kHeight);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);

    // A list of 40 rows, 300 pixels high, one page down.
    auto* list = new CVerticalListContainer(background);
    list->Release();
    // With no insets and the inner node at the origin, the rows start in the list's own corner and
    // the frame depends on the sizes given here.
    list->mInsetX = list->mInsetY = 0;
    list->mInnerNode->SetX(0);
    list->mInnerNode->SetY(0);
    CDrawNode* listNode = list->GetNode();
    listNode->SetX(40);
    listNode->SetY(60);
    listNode->SetWidth(360);
    listNode->SetHeight(300);
    listNode->SetBackgroundColor(0xFF18324F);
    list->SetState(WIDGET_STATE_NORMAL);
    // Static because a label keeps the pointer it is given, and the labels are destroyed in the
    // fixture's destructor, after this function has returned. The longest text, "Row 39", takes 7
    // of the 16 places with its terminator.
    static CHAR16 texts[40][16];
    for (int i = 0; i < 40; i++) {
        auto* row = new CWidget(list->GetContentNode());
        row->Release();
        row->mInsetX = row->mInsetY = 0;
        row->GetNode()->SetWidth(340);
        row->GetNode()->SetHeight(30);
        row->GetNode()->SetBackgroundColor(i % 2 ? 0xFF204060 : 0xFF2A4E74);
        row->SetFocusable(1);
        row->SetState(WIDGET_STATE_NORMAL);
        row->UpdateFocusRegistration();
        const char* prefix = "Row ";
        int n = 0;
        for (; prefix[n] != 0; n++)
            texts[i][n] = static_cast<CHAR16>(prefix[n]);
        // Writes the number by hand, tens digit first and only from 10 up: row 7 becomes "Row 7",
        // while row 27 gives 27 / 10 = 2 and 27 % 10 = 7, so "Row 27".
        if (i >= 10)
            texts[i][n++] = static_cast<CHAR16>(u'0' + i / 10);
        texts[i][n++] = static_cast<CHAR16>(u'0' + i % 10);
        texts[i][n] = 0;
        CLabel* label = Label(row->GetNode(), texts[i]);
        label->GetNode()->SetX(10);
    }
    // Updates that building the rows put off are run first, so that paging works on a finished
    // list. Forty rows of 30 pixels need 1200 against a height of 300, which leaves plenty to
    // scroll.
    FlushDeferredUpdates();
    // Page Down moves on from the focused row, so the first row is focused to give the scroll a
    // fixed start.
    SetFocusNode(GetGuiState(), list->GetContentNode()->GetFirstChild());
    list->OnKey(KEY_ACTION_PAGE_DOWN);

    // A separator under the list.
    PROPERTY_ENTRY** separatorList = NewList();
    // Codes 301 to 304 are x, y, width and height, here and in the lists below. The separator
    // starts at 380, which is 20 pixels under the list's lower edge at 60 + 300, and ends at x
    // 440, short of the right column.
    AppendPropertyU32(separatorList, 301, 40);
    AppendPropertyU32(separatorList, 302, 380);
    AppendPropertyU32(separatorList, 303, 400);
    AppendPropertyU32(separatorList, 304, 62);
    auto* separator = new CSeparator(background);
    separator->Release();
    separator->InitFromAttributes(*separatorList);

    // A sampled history and a profile curve.
    UINT8 options[16] = {0, 0, 0, 0, 0, 0, 100, 0};
    PROPERTY_ENTRY** historyList = NewList();
    AppendPropertyU32(historyList, 301, 480);
    AppendPropertyU32(historyList, 302, 60);
    AppendPropertyU32(historyList, 303, 400);
    AppendPropertyU32(historyList, 304, 120);
    AppendPropertyEntry(historyList, 387, options, sizeof(options));
    auto* history = new CLineChart(background);
    history->Release();
    history->InitFromAttributes(*historyList);
    // Feeds a triangle wave between 50 and 90 with a period of 50 samples. At i = 0 it is 50 + 40
    // * 25 / 25 = 90, at i = 10 it is 50 + 600 / 25 = 74, at i = 25 it is 50, and it then climbs
    // back. Multiplying before dividing keeps the integer steps from collapsing to zero.
    for (int i = 0; i < 400; i++)
        history->PushSample(static_cast<UINT16>(50 + 40 * ((i / 25) % 2 ? (i % 25) : 25 - (i % 25)) / 25));
    // The two charts' option records differ in this byte alone: 0 for the chart fed with samples,
    // 1 for the one drawn from a profile. It is changed after the first chart was initialised and
    // fed.
    options[0] = 1;
    AERIX_FAN_PROFILE profile = {};
    profile.Mode = 3;
    const INT32 curve[10] = {40, 120, 200, 280, 360, 10, 80, 60, 30, 20};
    // Fills row 4 of the curves, the same number that codes 364 and 365 carry below; the other
    // rows stay zero from the initialiser.
    for (int i = 0; i < 10; i++)
        profile.Curves[4][i] = curve[i];
    PROPERTY_ENTRY** profileList = NewList();
    AppendPropertyU32(profileList, 301, 480);
    AppendPropertyU32(profileList, 302, 220);
    AppendPropertyU32(profileList, 303, 400);
    AppendPropertyU32(profileList, 304, 160);
    AppendPropertyEntry(profileList, 387, options, sizeof(options));
    AppendPropertyEntry(profileList, 361, &profile, sizeof(profile));
    AppendPropertyU32(profileList, 364, 4);
    AppendPropertyU32(profileList, 365, 4);
    auto* chart = new CLineChart(background);
    chart->Release();
    chart->InitFromAttributes(*profileList);

    // A trailing-button field with its text.
    PROPERTY_ENTRY** fieldList = NewList();
    AppendPropertyU32(fieldList, 301, 480);
    AppendPropertyU32(fieldList, 302, 420);
    AppendPropertyU32(fieldList, 303, 400);
    AppendPropertyU32(fieldList, 304, 80);
    AppendPropertyU32(fieldList, 306, 0xFF2F4F80);
    AppendPropertyU32(fieldList, 305, 0xFFFFFFFF);
    AppendPropertyEntry(fieldList, 309, &kSceneFontGuid, sizeof(kSceneFontGuid));
    auto* field = new CTrailingButtonField(background);
    field->Release();
    // The value type is set before the data is bound, since BindData is handed only a buffer and a
    // size and cannot tell from them what the bytes mean.
    field->SetValueType(VALUE_TYPE_STRING);
    field->InitFromAttributes(*fieldList);
    field->SetState(WIDGET_STATE_NORMAL);
    const CHAR16* text = u"Boot order";
    // The field gets a fresh copy that the test does not free, so ownership passes to the field
    // with this call.
    field->BindData(DuplicateWideString(text), StringSize(text));

    // The calls above change only nodes and widgets; the pixels appear when the loop runs, so the
    // comparison has to come after the turns.
    Turn(2);
    CheckGolden("widgets_list_charts_field");
}

// Edit boxes (a number being typed, focused; a hexadecimal number; a masked password; a
// string), value bars at 0, 50 and 150 per cent, a live clock at a fixed time and the
// on-screen keyboard's window with a picture.
EFI_STATUS EFIAPI FixedTime(EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
    *time = {};
    // The fields not named here stay zero from the line above, so each reading is identical. The
    // clock shows this one as 01/01/2024, 10:05, Monday.
    time->Year = 2024, time->Month = 1, time->Day = 1, time->Hour = 10, time->Minute = 5;
    return EFI_SUCCESS;
}

// Stands in for the firmware's keyboard with three plain functions that fit the protocol's
// callbacks. Size and Image must agree on 400 x 150, because Image gets a bare pixel pointer and
// no dimensions.
struct GoldenKeyboard {
    // Mind the order of the results: top comes before left. The window spans x 520 to 920 and y
    // 560 to 710, which lies within the 1024 x 768 screen.
    static EFI_STATUS EFIAPI Position(ON_SCREEN_KEYBOARD_PROTOCOL*, UINTN, UINT32* top, UINT32* left) {
        *top = 560, *left = 520;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Size(ON_SCREEN_KEYBOARD_PROTOCOL*, UINT32* width, UINT32* height) {
        *width = 400, *height = 150;
        return EFI_SUCCESS;
    }
    // Writes 60000 pixels row by row, so the caller's buffer must hold that many. The blue part
    // drops by 0x10 per key column: at x = 45, y = 10 the column is 1 and the colour 0xFFD0D0C0.
    // The last column, 9, still has 0x40 left, so the subtraction never borrows from green.
    static EFI_STATUS EFIAPI Image(ON_SCREEN_KEYBOARD_PROTOCOL*, UINT32* pixels) {
        // Keys of 40 x 50 pixels with a dark gap between them.
        for (UINT32 y = 0; y < 150; y++)
            for (UINT32 x = 0; x < 400; x++)
                pixels[y * 400 + x] = (x % 40 < 3 || y % 50 < 3) ? 0xFF303030 : 0xFFD0D0D0 - ((x / 40) << 4);
        return EFI_SUCCESS;
    }
};

TEST_F(WidgetSceneGoldenTest, EditBoxesBarsClockAndKeyboardMatchTheGoldenFrame) {
    auto* savedGetTime = gRT->GetTime;
    // Replaced before the clock widget exists, so that it cannot pick up the host's time. The
    // pointer is shared by the whole process and is put back at the end of the test.
    gRT->GetTime = FixedTime;
    (void)GetPointerDispatcher();  // the focus chain, as in a session
    auto* background = new CDrawNode(content);
    background->SetWidth(kWidth);
    background->SetHeight(kHeight);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);

    // Gives the boxes one look and varies only the position. The head is returned by value after
    // the appends, since it is null until the first of them; the fixture still owns the list.
    auto boxAttributes = [&](INT32 x, INT32 y) {
        PROPERTY_ENTRY** list = NewList();
        AppendPropertyU32(list, 301, x);
        AppendPropertyU32(list, 302, y);
        AppendPropertyU32(list, 303, 260);
        AppendPropertyU32(list, 304, 40);
        AppendPropertyU32(list, 305, 0xFFFFFFFF);
        AppendPropertyU32(list, 306, 0xFF1C3A5E);
        AppendPropertyU32(list, 314, 0xFFFFF100);
        AppendPropertyU32(list, 336, 0xFF2F5F90);
        AppendPropertyU32(list, 333, 10);
        AppendPropertyByte(list, 335, 1);
        AppendPropertyEntry(list, 309, &kSceneFontGuid, sizeof(kSceneFontGuid));
        AppendPropertyU32(list, 310, 22);
        return *list;
    };
    // Applies attributes, option record, type and state, and leaves binding the value to the
    // caller as the last step. The record is copied to the heap because the arrays passed in are
    // locals, while the box lives until the fixture's destructor.
    auto newBox = [&](INT32 y, UINT32 type, const void* record, UINTN recordSize) {
        auto* box = new CEditBox(background);
        box->Release();
        box->InitFromAttributes(boxAttributes(60, y));
        box->SetOptionDataType(201);
        box->SetOptionData(AllocateCopyBuffer(recordSize, record));
        box->SetValueType(type);
        box->SetState(WIDGET_STATE_NORMAL);
        return box;
    };
    UINT8 decimal[8] = {204, 0, 0, 0, 1, 200, 1, 0x00};
    UINT8 hex[10] = {205, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0x20};
    UINT8 text[8] = {201, 0, 0, 0, 0, 0, 16, 0};
    CEditBox* number = newBox(60, VALUE_TYPE_U8, decimal, sizeof(decimal));
    UINT8 seven = 7;
    number->BindData(AllocateCopyBuffer(1, &seven), 1);
    CEditBox* hexBox = newBox(120, VALUE_TYPE_U16, hex, sizeof(hex));
    // Its hexadecimal digits are all letters, so a box that wrongly showed decimal would read
    // 48879 and stand out in the frame.
    UINT16 hexValue = 0xBEEF;
    hexBox->BindData(AllocateCopyBuffer(2, &hexValue), 2);
    CEditBox* password = newBox(180, VALUE_TYPE_STRING3, text, sizeof(text));
    password->BindData(DuplicateWideString(u"Secret"), StringSize(u"Secret"));
    CEditBox* string = newBox(240, VALUE_TYPE_STRING, text, sizeof(text));
    string->BindData(DuplicateWideString(u"Kavo board"), StringSize(u"Kavo board"));
    // The number is focused and being typed: 1, 2 after its 7.
    number->UpdateFocusRegistration();
    SetFocusNode(GetGuiState(), number->GetNode());
    // Both calls pass the same action, so the typed character can reach the box only through the
    // GUI state's Key. The digits 7, 1 and 2 would read 712, more than the 255 a byte holds, so
    // the frame also pins down how the box shows such an entry.
    for (CHAR16 c : {u'1', u'2'}) {
        GetGuiState()->Key.ScanCode = 0;
        GetGuiState()->Key.UnicodeChar = c;
        number->OnKey(15);
    }

    const UINT32 shares[3] = {0, 50, 150};
    for (UINT32 i = 0; i < 3; i++) {
        auto* bar = new CValueBar(background);
        bar->Release();
        bar->GetNode()->SetX(60);
        bar->GetNode()->SetY(330 + 40 * static_cast<INT32>(i));
        bar->GetNode()->SetWidth(300);
        bar->GetNode()->SetHeight(20);
        // With 0 as the second argument the value counts as a percentage. In a box 300 wide the
        // bars come to 0, 149 and 447 pixels, so the last one is wider than its box.
        bar->BindData(AllocateCopyBuffer(4, &shares[i]), 0);
    }

    PROPERTY_ENTRY** clockList = NewList();
    AppendPropertyU32(clockList, 301, 520);
    AppendPropertyU32(clockList, 302, 60);
    AppendPropertyU32(clockList, 303, 180);
    AppendPropertyU32(clockList, 304, 60);
    AppendPropertyU32(clockList, 305, 0xFFFFFFFF);
    AppendPropertyU32(clockList, 306, 0xFF2A4E74);
    AppendPropertyEntry(clockList, 309, &kSceneFontGuid, sizeof(kSceneFontGuid));
    auto* clock = new CLiveClock(background);
    clock->Release();
    clock->InitFromAttributes(*clockList);
    // Until its first tick the clock shows a sample date, so it is ticked directly here and does
    // not depend on when the timer fires.
    clock->Tick();

    ON_SCREEN_KEYBOARD_PROTOCOL keyboard = {};
    keyboard.GetPosition = GoldenKeyboard::Position;
    keyboard.GetSize = GoldenKeyboard::Size;
    keyboard.GetImage = GoldenKeyboard::Image;
    auto* overlay = new COnScreenKeyboardOverlay(background);
    overlay->Release();
    // Set before the call below, whose arguments do not name a keyboard; the overlay gets
    // position, size and picture through this pointer.
    overlay->mKeyboard = &keyboard;
    overlay->SyncWithKeyboard(1, nullptr, 0);

    Turn(2);
    CheckGolden("edit_box_bars_clock_keyboard");
    // The picture alone would not tell a wrong mask character clearly, so the text is checked too:
    // six letters in "Secret", six asterisks.
    EXPECT_EQ(Narrow(password->ShownText()), "******");
    gRT->GetTime = savedGetTime;
}

// A date editor closed (its summary line) and a time editor open: the three fields between
// their up and down arrows, the second field stepped and focused, Set and Cancel below.
TEST_F(WidgetSceneGoldenTest, DateAndTimeEditorsMatchTheGoldenFrame) {
    (void)GetPointerDispatcher();
    auto* background = new CDrawNode(content);
    background->SetWidth(kWidth);
    background->SetHeight(kHeight);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    // Both editors share one look and differ in y. The codes and values sit in a table of unsigned
    // pairs, hence the cast of y; the two byte-sized properties need their own call.
    auto editorAttributes = [&](INT32 y) {
        PROPERTY_ENTRY** list = NewList();
        const UINT32 words[][2] = {{301, 80},         {302, static_cast<UINT32>(y)}, {303, 270}, {304, 40},
                                   {305, 0xFFFFFFFF}, {314, 0xFFFFF100},            {306, 0xFF2A4E74},
                                   {342, 0},          {343, 0},                     {344, 0},  {345, 6},
                                   {527, 90},         {528, 36}};
        for (const auto& w : words)
            AppendPropertyU32(list, w[0], w[1]);
        AppendPropertyByte(list, 335, 1);
        AppendPropertyByte(list, 330, 1);  // the pop-up's height follows its rows
        AppendPropertyEntry(list, 309, &kSceneFontGuid, sizeof(kSceneFontGuid));
        return *list;
    };
    EFI_TIME time = {};
    // A leap day and the last minute of an hour: the date must survive formatting as 29 February,
    // and one step up from 59 has to wrap.
    time.Year = 2024, time.Month = 2, time.Day = 29, time.Hour = 23, time.Minute = 59, time.Second = 7;
    auto* date = new CDateEditor(background);
    date->Release();
    date->InitFromAttributes(editorAttributes(60));
    date->SetValueType(VALUE_TYPE_DATE);
    date->BindData(AllocateCopyBuffer(sizeof(time), &time), sizeof(time));
    date->SetState(WIDGET_STATE_NORMAL);

    auto* clock = new CTimeEditor(background);
    clock->Release();
    clock->InitFromAttributes(editorAttributes(140));
    clock->SetValueType(VALUE_TYPE_TIME);
    clock->BindData(AllocateCopyBuffer(sizeof(time), &time), sizeof(time));
    clock->SetState(WIDGET_STATE_NORMAL);
    // Arrows and buttons take the sizes a screen's pictures would give them.
    CButton* const arrows[6] = {clock->mUpButtons[0],   clock->mUpButtons[1],   clock->mUpButtons[2],
                                clock->mDownButtons[0], clock->mDownButtons[1], clock->mDownButtons[2]};
    // Three arrows of 90 pixels fill the editor's width of 270, as do the two buttons of 135
    // below.
    for (CButton* arrow : arrows) {
        arrow->GetNode()->SetWidth(90);
        arrow->GetNode()->SetHeight(20);
        arrow->mKeptWords[5] = 0xFF4F7CC0;  // its normal background (306)
    }
    for (CButton* button : {clock->mSetButton, clock->mCancelButton}) {
        button->GetNode()->SetWidth(135);
        button->GetNode()->SetHeight(34);
        button->mKeptWords[5] = 0xFF2F4F80;
        button->mKeptWords[0] = 0xFFFFFFFF;
    }
    clock->UpdateFocusRegistration();
    SetFocusNode(GetGuiState(), clock->GetNode());
    // The keys build on one another: Enter opens the closed editor on its first field, Right moves
    // to the minutes, and Up steps them. The date editor gets no key and so stays closed.
    clock->OnKey(KEY_ACTION_ENTER);
    clock->OnKey(KEY_ACTION_RIGHT);
    clock->OnKey(KEY_ACTION_UP);  // 59 minutes: 00
    FlushDeferredUpdates();

    Turn(2);
    CheckGolden("date_time_editors");
    EXPECT_EQ(Narrow(date->mSummaryLabel->mText), "02/29/2024");
    // The field's text includes a space on either side of the two digits, and the comparison
    // covers them.
    EXPECT_EQ(Narrow(clock->mFieldLabels[1]->mText), " 00 ");
}

}  // namespace

