// The demo's edit screen ('e' from the first): a number box (1 to 255 in steps of 5), a
// hexadecimal box, a password box, a string box that commits by itself, a date editor, a
// value bar that shows the number's share, and the live clock on the real-time clock. What
// they report goes to the log (a password's characters never do).
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/ui_action.h"
#include "tests/qemu/apps/toolkit_demo/demo_scene.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/date_time_editor.h"
#include "toolkit/widgets/edit_box.h"
#include "toolkit/widgets/live_clock.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/property_entry.h"
#include "toolkit/widgets/typed_value.h"
#include "toolkit/widgets/value_bar.h"

namespace {

// Null before BuildEditWidgets and again after ReleaseEditWidgets; Log() drops its lines while it
// is.
VOID (*gLog)(const CHAR8* line) = nullptr;

VOID Log(const CHAR8* format, ...) {
    if (gLog == nullptr)
        return;
    CHAR8 line[120];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    gLog(line);
}

// One list each for the page, the four boxes, the date editor and the clock makes seven, so five
// slots are spare. A new widget with a list of its own takes one more.
constexpr UINT32 kMostLists = 12;
PROPERTY_ENTRY* gLists[kMostLists] = {};
UINT32 gListCount = 0;

// The slot counts as used from here on, even if filling it fails later, so ReleaseEditWidgets also
// frees a half-built list. Null means the table is full.
PROPERTY_ENTRY** NewList() { return gListCount < kMostLists ? &gLists[gListCount++] : nullptr; }

// Plain pointers into the demo's widget tree. ReleaseEditWidgets clears them without releasing
// what they point to.
CDrawNode* gEdit = nullptr;
CDrawNode* gFirst = nullptr;
CDrawNode* gFirstFocus = nullptr;
CEditBox* gNumberBox = nullptr;
CValueBar* gBar = nullptr;
CLiveClock* gClock = nullptr;

// What each widget reports, by the name its context carries.
struct EDIT_ITEM {
    UINT32 Class;  // as an item record begins: class, role
    UINT32 Role;
    const CHAR8* Name;
};
// The handlers tell widgets apart by the address of their entry, so the positions matter: entry 0
// drives the bar, entry 2 is the password and entry 4 is the date. Reordering the table would put
// the password's silence on another box.
EDIT_ITEM gItems[5] = {{4097, 0, "number"}, {4097, 0, "hex"}, {4097, 0, "password"}, {4097, 0, "string"},
                       {4097, 0, "date"}};

// Makes log text by keeping the low 7 bits of each character: "Kavo" passes unchanged, while 0xE9
// turns into 0x69, an "i". Null text gives an empty string and long text is cut at size - 1
// characters. The size must be at least 1, since the terminator is written in every case.
CHAR8* Narrow(const CHAR16* text, CHAR8* out, UINTN size) {
    UINTN i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < size; i++)
        out[i] = static_cast<CHAR8>(text[i] & 0x7F);
    out[i] = 0;
    return out;
}

// event[0] is the event code and, for a commit, event[1] is the type of the value. The password
// entry is handled first and returns before the value is looked at; for the other boxes just
// commits are logged.
VOID OnEditEvent(VOID* context, UINT32* event, VOID* value) {
    const auto* item = static_cast<const EDIT_ITEM*>(context);
    const UINT32 code = event[0];
    if (item == &gItems[2]) {
        // A password's characters and text stay out of the log.
        if (code != EDIT_EVENT_BEFORE_EDIT)
            Log("DEMO edit password event %u", code);
        return;
    }
    if (code != EDIT_EVENT_COMMIT || value == nullptr)
        return;
    if (event[1] == VALUE_TYPE_STRING) {
        CHAR8 text[40];
        Log("DEMO edit %a 9=%a", item->Name, Narrow(static_cast<const CHAR16*>(value), text, sizeof(text)));
        return;
    }
    // Whatever isn't a string is read as a 64-bit number, not at the width of the box's own type.
    const UINT64 number = *static_cast<const UINT64*>(value);
    Log("DEMO edit %a 9=%lu", item->Name, number);
    if (item == &gItems[0] && gBar != nullptr) {
        // The bar shows the number's share of its range's top.
        UINT32 share = static_cast<UINT32>(number);
        // The bar gets a heap copy because the local is gone once the handler returns. With 255 as
        // the top, a number of 51 fills a fifth of the bar.
        gBar->BindData(AllocateCopyBuffer(sizeof(share), &share), 255);
    }
}

// The value's type follows the event: a refresh carries a UINT32, an activation an EFI_TIME.
// Setting the starting date unchanged logs 02/28/2024.
VOID OnDateEvent(VOID* context, UINT32* event, VOID* value) {
    (void)context;
    if (event[0] == DATE_TIME_EVENT_REFRESH && value != nullptr) {
        Log("DEMO date 23=%u", *static_cast<const UINT32*>(value));
    } else if (event[0] == WIDGET_EVENT_ACTIVATED && value != nullptr) {
        const auto* time = static_cast<const EFI_TIME*>(value);
        Log("DEMO date set %02d/%02d/%04d", time->Month, time->Day, time->Year);
    }
}

// Reports the clock's first texts once it has read the real-time clock.
class CClockReport final : public CTickTarget {
public:
    // Runs on each tick but reports once. It waits for the date and time texts; the weekday isn't
    // waited for, and Narrow() turns a missing one into an empty string. After the report the
    // timer keeps running and each tick returns at the first test.
    VOID Tick() override {
        if (mDone || gClock == nullptr || gClock->mDateText == nullptr || gClock->mTimeText == nullptr)
            return;
        mDone = 1;
        CHAR8 date[16], time[8], weekday[12];
        Log("DEMO clock %a %a %a", Narrow(gClock->mDateText, date, sizeof(date)),
            Narrow(gClock->mTimeText, time, sizeof(time)), Narrow(gClock->mWeekdayText, weekday, sizeof(weekday)));
    }
    UINT8 mDone = 0;
    // kNoTimer marks a timer not yet started, which ShowEditWidgets tests so that a second visit
    // to the screen adds no second timer.
    TIMER_ID mTimer = kNoTimer;
};
CClockReport gClockReport;

// The edit screen's keys nobody else took.
class CEditScreen final : public CComponent {
public:
    // Returning 1 says the key was taken, 0 leaves it untaken. Cancel just sets the Quit flag;
    // nothing is torn down here.
    UINT8 OnKey(UINT32 action) override {
        if (action != UiActionCancel)
            return 0;
        GetGuiState()->Quit = 1;
        Log("DEMO quit esc");
        return 1;
    }
};

// Appends the id and value pairs in order, then the two entries that every caller shares, the
// second being the demo font. It stops at the first failure and leaves the list part filled.
EFI_STATUS AddAttributes(PROPERTY_ENTRY** list, const UINT32 (*words)[2], UINTN count) {
    for (UINTN i = 0; i < count; i++)
        RETURN_IF_ERROR(AppendPropertyU32(list, words[i][0], words[i][1]));
    RETURN_IF_ERROR(AppendPropertyByte(list, 335, 1));
    return AppendPropertyEntry(list, 309, &kDemoFontGuid, sizeof(kDemoFontGuid));
}

// Builds one box from a property list and an option record, and returns null if a list, an entry
// or the box can't be had. The item must outlive the box, as it comes back as the context of each
// event.
CEditBox* AddBox(CDrawNode* page, EDIT_ITEM* item, INT32 y, UINT32 type, const VOID* record, UINTN recordSize,
                 BOOLEAN autoCommit) {
    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr)
        return nullptr;
    const UINT32 words[][2] = {{301, 20},         {302, static_cast<UINT32>(y)}, {303, 300},        {304, 44},
                               {305, 0xFFFFFFFF}, {306, 0xFF1C3A5E},            {314, 0xFFFFF100}, {336, 0xFF2F5F90},
                               {310, 24},         {333, 10},                    {1001, 0xFFE09A28}};
    if (IsError(AddAttributes(list, words, sizeof(words) / sizeof(words[0]))) ||
        (autoCommit && IsError(AppendPropertyU32(list, 355, 1))))
        return nullptr;
    auto* box = new CEditBox(page);
    if (box == nullptr)
        return nullptr;
    // Gives up the creator's reference. The box is still used below, so it relies on the page's
    // tree to keep it alive.
    box->Release();
    box->SetEventContext(item);
    box->SetEventHandler(OnEditEvent);
    box->InitFromAttributes(*list);
    box->SetOptionDataType(OPTION_DATA_TEXT_LENGTH);
    // The caller's record is a local array, so the box is handed a copy. The option type set just
    // above tells it how to read the record.
    box->SetOptionData(AllocateCopyBuffer(recordSize, record));
    box->SetValueType(type);
    box->SetState(WIDGET_STATE_NORMAL);
    box->UpdateFocusRegistration();
    return box;
}

EFI_STATUS AddEditors(CDrawNode* page) {
    const UINT8 numberRange[8] = {204, 0, 0, 0, 1, 255, 5, 0x00};
    const UINT8 hexRange[10] = {205, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0x20};
    const UINT8 passwordLength[8] = {201, 0, 0, 0, 0, 0, 8, 0};
    const UINT8 stringLength[8] = {201, 0, 0, 0, 1, 0, 16, 0};
    gNumberBox = AddBox(page, &gItems[0], 20, VALUE_TYPE_U8, numberRange, sizeof(numberRange), FALSE);
    CEditBox* hex = AddBox(page, &gItems[1], 80, VALUE_TYPE_U16, hexRange, sizeof(hexRange), FALSE);
    CEditBox* password = AddBox(page, &gItems[2], 140, VALUE_TYPE_STRING3, passwordLength, sizeof(passwordLength), FALSE);
    CEditBox* text = AddBox(page, &gItems[3], 200, VALUE_TYPE_STRING, stringLength, sizeof(stringLength), TRUE);
    // Checked before any value is bound, since the lines below use all four pointers. Every cause
    // of a null box is reported as out of resources.
    if (gNumberBox == nullptr || hex == nullptr || password == nullptr || text == nullptr)
        return EFI_OUT_OF_RESOURCES;
    // AddBarAndClock starts the bar at the same 40. The bar follows the box after a commit, so the
    // two starting values have to be changed together.
    UINT8 number = 40;
    gNumberBox->BindData(AllocateCopyBuffer(sizeof(number), &number), sizeof(number));
    UINT16 hexValue = 0x1F;
    hex->BindData(AllocateCopyBuffer(sizeof(hexValue), &hexValue), sizeof(hexValue));
    password->BindData(DuplicateWideString(u"pw"), StringSize(u"pw"));
    text->BindData(DuplicateWideString(u"Kavo"), StringSize(u"Kavo"));

    // The date editor: its pop-up's height follows its rows.
    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    const UINT32 words[][2] = {{301, 20},         {302, 270}, {303, 300}, {304, 40}, {305, 0xFFFFFFFF},
                               {314, 0xFFFFF100}, {306, 0xFF2A4E74},     {345, 6},  {527, 100}, {528, 36}};
    RETURN_IF_ERROR(AddAttributes(list, words, sizeof(words) / sizeof(words[0])));
    RETURN_IF_ERROR(AppendPropertyByte(list, 330, 1));
    auto* date = new CDateEditor(page);
    if (date == nullptr)
        return EFI_OUT_OF_RESOURCES;
    date->Release();
    date->SetEventContext(&gItems[4]);
    date->SetEventHandler(OnDateEvent);
    date->InitFromAttributes(*list);
    date->SetValueType(VALUE_TYPE_DATE);
    // The editor made its arrows and buttons itself; the list above doesn't size them, so each
    // gets its width and height here through its node.
    CButton* const arrows[6] = {date->mUpButtons[0],   date->mUpButtons[1],   date->mUpButtons[2],
                                date->mDownButtons[0], date->mDownButtons[1], date->mDownButtons[2]};
    for (CButton* arrow : arrows) {
        arrow->GetNode()->SetWidth(100);
        arrow->GetNode()->SetHeight(16);
        arrow->mKeptWords[5] = kDemoButtonHover;
    }
    CButton* const buttons[2] = {date->mSetButton, date->mCancelButton};
    for (CButton* button : buttons) {
        button->GetNode()->SetWidth(150);
        button->GetNode()->SetHeight(34);
        button->mKeptWords[5] = kDemoButtonNormal;
        button->mKeptWords[0] = 0xFFFFFFFF;
        button->SetFontGuid(sizeof(kDemoFontGuid), &kDemoFontGuid);
        // Copies what SetFontGuid has just stored in the button, so it must come after that call.
        button->mLabel->mFontGuid = button->mFontGuid;
    }
    // The fields not named stay zero. 2024 is a leap year, so one day up from the 28th is the 29th
    // and not a new month.
    EFI_TIME time = {};
    time.Year = 2024, time.Month = 2, time.Day = 28;
    date->BindData(AllocateCopyBuffer(sizeof(time), &time), sizeof(time));
    date->SetState(WIDGET_STATE_NORMAL);
    date->UpdateFocusRegistration();
    return EFI_SUCCESS;
}

// Both widgets hang on the background instead of the page, and neither is registered for focus
// here. The bar is placed through its node, while the clock takes its place from a property list.
EFI_STATUS AddBarAndClock(CDrawNode* background) {
    gBar = new CValueBar(background);
    if (gBar == nullptr)
        return EFI_OUT_OF_RESOURCES;
    gBar->Release();
    CDrawNode* bar = gBar->GetNode();
    bar->SetX(kDemoEditBarX);
    bar->SetY(kDemoEditBarY);
    bar->SetWidth(kDemoEditBarWidth);
    bar->SetHeight(24);
    UINT32 share = 40;
    gBar->BindData(AllocateCopyBuffer(sizeof(share), &share), 255);

    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    const UINT32 words[][2] = {{301, 560}, {302, 100}, {303, 200}, {304, 60}, {305, 0xFFFFFFFF}, {306, 0xFF2A4E74}};
    RETURN_IF_ERROR(AddAttributes(list, words, sizeof(words) / sizeof(words[0])));
    gClock = new CLiveClock(background);
    if (gClock == nullptr)
        return EFI_OUT_OF_RESOURCES;
    gClock->Release();
    gClock->InitFromAttributes(*list);
    gClock->SetState(WIDGET_STATE_NORMAL);
    return EFI_SUCCESS;
}

}  // namespace

// Builds the screen hidden; ShowEditWidgets brings it up. *out is written on success alone. After
// a failure the lists and pointers made so far stay in the globals until ReleaseEditWidgets clears
// them.
EFI_STATUS BuildEditWidgets(CDrawNode* content, CDrawNode* first, VOID (*log)(const CHAR8* line), CDrawNode** out) {
    gLog = log;
    gFirst = first;
    auto* screen = new CEditScreen();
    auto* background = new CDrawNode(content);
    if (screen == nullptr || background == nullptr)
        return EFI_OUT_OF_RESOURCES;
    // The node takes the key handler before the creator's reference is dropped; the other way
    // round the handler could be gone before it is attached.
    background->SetComponent(screen);
    screen->Release();
    background->SetWidth(content->GetWidth());
    background->SetHeight(content->GetHeight());
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    background->SetHasContent(1);
    background->SetVisible(0);
    gEdit = background;

    // The editors sit on a page, whose arrows and Tab move the focus among them.
    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    const UINT32 words[][2] = {{301, kDemoEditPageX}, {302, kDemoEditPageY}, {303, 360}, {304, 600}};
    for (const auto& word : words)
        RETURN_IF_ERROR(AppendPropertyU32(list, word[0], word[1]));
    auto* page = new CPageContainer(background);
    if (page == nullptr)
        return EFI_OUT_OF_RESOURCES;
    page->Release();
    page->InitFromAttributes(*list);
    page->SetState(WIDGET_STATE_NORMAL);
    RETURN_IF_ERROR(AddEditors(page->GetNode()));
    RETURN_IF_ERROR(AddBarAndClock(background));
    FlushDeferredUpdates();
    // A fresh report has mDone at 0 and no timer, so a rebuilt screen logs its clock again.
    gClockReport = CClockReport();
    *out = background;
    return EFI_SUCCESS;
}

// Switches between the two screens by visibility, key target and focus together, so that keys go
// to the screen on view. Does nothing until BuildEditWidgets has set both nodes.
VOID ShowEditWidgets(BOOLEAN edit) {
    if (gEdit == nullptr || gFirst == nullptr)
        return;
    CScreenManager* manager = GetScreenManager();
    if (edit) {
        // Read before the focus moves to the number box; read later, it would name a node of the
        // edit screen, and going back would put the focus on a hidden widget.
        gFirstFocus = gFocusNode;
        gFirst->SetVisible(0);
        gEdit->SetVisible(1);
        manager->mKeyTargetNode = gEdit;
        if (gNumberBox != nullptr)
            SetFocusNode(GetGuiState(), gNumberBox->GetNode());
        if (gClockReport.mTimer == kNoTimer)
            gClockReport.mTimer = GetTimerManager()->AddCallbackTimer(&gClockReport, 2);
        Log("DEMO screen edit");
    } else {
        gEdit->SetVisible(0);
        gFirst->SetVisible(1);
        manager->mKeyTargetNode = gFirst;
        // Null if nothing had the focus when the edit screen was opened; the focus is then left
        // where it is.
        if (gFirstFocus != nullptr)
            SetFocusNode(GetGuiState(), gFirstFocus);
        Log("DEMO screen first");
    }
}

// The timer stops first, because it holds the address of gClockReport, and the reset below would
// lose the id needed to stop it.
VOID ReleaseEditWidgets() {
    GetTimerManager()->StopTimer(gClockReport.mTimer);
    gClockReport = CClockReport();
    for (UINT32 i = 0; i < gListCount; i++) {
        FreePropertyList(gLists[i]);
        gLists[i] = nullptr;
    }
    // With the count back at 0 and the slots null, a later BuildEditWidgets can use the whole
    // table again.
    gListCount = 0;
    gEdit = gFirst = gFirstFocus = nullptr;
    gNumberBox = nullptr;
    gBar = nullptr;
    gClock = nullptr;
    gLog = nullptr;
}
