// Hot keys and hot clicks of the text application: what each answers, what it passes to
// its callback, and that a handled action is taken off the source.
#include <gtest/gtest.h>

#include "core/core_reset.h"
#include "core/text_hot_keys.h"
#include "core/text_page_history.h"
#include "platform/host/host_firmware.h"

namespace {

// Drives one hot-key or hot-click object at a time through its method table, against an action
// source the fixture fills by hand. Make builds the object and wires it to Record, Key or Click
// loads the source, and HandleAction is then judged by its status and by what Record pushed into
// the shared vector. That vector is static because Record has no instance, so it is emptied before
// each test and each table case. Tests destroy their object themselves, before TearDown counts
// outstanding allocations.
class TextHotKeys : public ::testing::Test {
protected:
    host::HostFirmware firmware;
    UI_ACTION_SOURCE source = {};
    static inline std::vector<UINTN> fired;
    // Folds both callback arguments into one number: data 1 with a context gives 101, while a lost
    // context would give 1.
    static VOID Record(VOID* context, UI_OBJECT*, VOID* data) {
        fired.push_back(UINTN(data) + (context ? 100 : 0));
    }
    void SetUp() override {
        fired.clear();
        source.Methods = &gUiActionSourceMethods;
    }
    void TearDown() override {
        // Runs before the count, and also drops gTextApplication, which the click test leaves
        // pointing at a local of its finished body.
        ResetCore();
        EXPECT_EQ(firmware.OutstandingAllocations(), 0u);
    }
    // Initialize takes a SETUP_CONTROL for either kind of object, so the cast hides a mismatch:
    // the caller must pair the methods with a record of their own type.
    UI_OBJECT* Make(CONTROL_METHODS* methods, const VOID* record) {
        VOID* memory = nullptr;
        EXPECT_EQ(methods->Create(&memory), EFI_SUCCESS);
        auto* object = static_cast<UI_OBJECT*>(memory);
        EXPECT_EQ(object->Methods->Initialize(object, static_cast<const SETUP_CONTROL*>(record)), EFI_SUCCESS);
        EXPECT_EQ(object->Methods->SetCallback(object, this, Record, nullptr), EFI_SUCCESS);
        return object;
    }
    void Key(UINT16 scan, CHAR16 character, UINT32 shift = 0) {
        source.Kind = kUiActionKindKey;
        source.Data = {};
        source.Data.Key.ScanCode = scan;
        source.Data.Key.UnicodeChar = character;
        source.Data.Key.KeyShiftState = shift;
    }
    void Click(UINT32 column, UINT32 row) {
        source.Kind = kUiActionKindClick;
        source.Data = {};
        source.Data.Click.Column = column;
        source.Data.Click.Row = row;
    }
};

TEST_F(TextHotKeys, AHotKeyAnswersItsOwnKeyOnlyAndTakesItOffTheSource) {
    const SETUP_HOT_KEY_ENTRY entry = {0x14, 0, 0, Record, 1};  // F10, flag 1
    UI_OBJECT* key = Make(&gUiHotKeyMethods, &entry);
    struct Case {
        UINT16 kind, scan;
        CHAR16 character;
        UINT32 shift;
        EFI_STATUS status;
    } const cases[] = {
        {kUiActionKindKey, 0x14, 0, 0, EFI_SUCCESS},
        {kUiActionKindKey, 0x14, u'x', 0, EFI_UNSUPPORTED},
        {kUiActionKindKey, 0x13, 0, 0, EFI_UNSUPPORTED},
        {kUiActionKindKey, 0x14, 0, 0x80000002, EFI_UNSUPPORTED},  // with Shift held
        {kUiActionKindTick, 0x14, 0, 0, EFI_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan * 1000 + c.character + c.kind);
        fired.clear();
        Key(c.scan, c.character, c.shift);
        // Replaces the kind Key has just set, so the tick case still carries matching F10 data and
        // can be refused for its kind alone.
        source.Kind = c.kind;
        EXPECT_EQ(key->Methods->HandleAction(key, &source), c.status);
        EXPECT_EQ(fired.size(), c.status == EFI_SUCCESS ? 1u : 0u);
        if (c.status == EFI_SUCCESS) {
            EXPECT_EQ(fired[0], 101u);  // the entry's flag word, the application as context
            EXPECT_EQ(source.Kind, kUiActionKindNone);
        } else {
            // A refused action must stay on the source unchanged.
            EXPECT_EQ(source.Kind, c.kind);
        }
    }
    EXPECT_EQ(key->Methods->Draw(key), EFI_SUCCESS);
    GUI_KEY_DATA f10 = {}, f9 = {};
    f10.ScanCode = 0x14;
    f9.ScanCode = 0x13;
    EXPECT_TRUE(IsHotKeyOf(&entry, 1, &f10));
    EXPECT_FALSE(IsHotKeyOf(&entry, 1, &f9));
    EXPECT_EQ(UiDestroy(key, TRUE), EFI_SUCCESS);
}

TEST_F(TextHotKeys, AHotClickAnswersClicksInItsRectangleOnANonModalPage) {
    UI_OBJECT* click = Make(&gUiHotClickMethods, &gHotClickRows[2]);  // the legend, 100 x 31
    UI_PAGE page = {};
    UI_PAGE* pages[2] = {&page, nullptr};
    UI_APPLICATION application = {};
    application.Pages = pages;
    // Counting the empty slot keeps page 1 in range, so the last refusal comes from the null page
    // and not from the index.
    application.PageCount = 2;

    Click(67, 16);
    // The same point succeeds in the first case below, so only the missing application can explain
    // this refusal.
    EXPECT_EQ(click->Methods->HandleAction(click, &source), EFI_UNSUPPORTED);  // no application
    gTextApplication = &application;
    // The points straddle each edge: columns 67 to 99 and rows 16 to 29 answer, while 66 and 100
    // fail by column, 15 and 30 by row.
    struct Case {
        UINT32 column, row;
        EFI_STATUS status;
    } const cases[] = {
        {67, 16, EFI_SUCCESS}, {99, 29, EFI_SUCCESS}, {66, 16, EFI_UNSUPPORTED},
        {67, 15, EFI_UNSUPPORTED}, {100, 20, EFI_UNSUPPORTED}, {80, 30, EFI_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column * 100 + c.row);
        fired.clear();
        Click(c.column, c.row);
        EXPECT_EQ(click->Methods->HandleAction(click, &source), c.status);
        EXPECT_EQ(fired.size(), c.status == EFI_SUCCESS ? 1u : 0u);
        if (c.status == EFI_SUCCESS)
            EXPECT_EQ(fired[0], 101u);
    }
    Key(0, u'\r');  // keys are not clicks
    EXPECT_EQ(click->Methods->HandleAction(click, &source), EFI_UNSUPPORTED);
    application.CurrentPage = 1;  // the current page has no object
    // Inside the rectangle, so the position cannot be the reason for the refusal.
    Click(70, 20);
    EXPECT_EQ(click->Methods->HandleAction(click, &source), EFI_UNSUPPORTED);
    EXPECT_EQ(UiDestroy(click, TRUE), EFI_SUCCESS);
}

}  // namespace
