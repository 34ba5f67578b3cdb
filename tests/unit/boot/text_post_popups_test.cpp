// The POST popups in text mode over the 100 x 31 text screen with scripted keys: the message
// boxes (buttons, hot keys, footer, width, bad records), the progress box (bar, close, stale
// handles, footer copy, no string growth), the info box's timer, and the object model and
// popup classes beneath them.
#include <cstring>

#include "core/form_set_intake.h"
#include "core/hooks.h"
#include "core/text_popups.h"
#include "strings/string_ids.h"
#include "text_popup_scene.h"
#include "uefi/hii_ifr.h"

namespace {

using namespace popup_test;

// The popup functions take CHAR16* although literals are const. The cast holds only while the
// callee does not write through the pointer, so a text that a test wants to change needs an array
// of its own.
CHAR16* W(const CHAR16* text) { return const_cast<CHAR16*>(text); }

class TextPostPopups : public PopupScene {};

// Buttons count from 0 at the left, and Left and Right stop at the ends instead of wrapping. With
// three custom buttons, Right pressed three times goes 0, 1, 2, 2, and Enter reports 2.
TEST_F(TextPostPopups, MessageBoxButtonsFollowTheKeys) {
    UINT16 custom[] = {STR_YES, STR_NO, STR_CANCEL};
    struct Case {
        const char* name;
        UINT8 set;
        std::vector<Key> script;
        UINT8 button;
    } const cases[] = {
        {"ok/cancel right enter", kButtonsOkCancel, {{kScanRight, 0}, {0, u'\r'}}, 1},
        {"ok/cancel left at 0 stays", kButtonsOkCancel, {{kScanLeft, 0}, {0, u'\r'}}, 0},
        {"esc gives 1 whatever is selected", kButtonsOkCancel, {{kScanEsc, 0}}, 1},
        {"yes/no enter", kButtonsYesNo, {{0, u'\r'}}, 0},
        {"ok: right does nothing", kButtonsOk, {{kScanRight, 0}, {0, u'\r'}}, 0},
        {"custom: right stops at the last", kButtonsCustom, {{kScanRight, 0}, {kScanRight, 0}, {kScanRight, 0},
                                                              {0, u'\r'}}, 2},
        {"custom: left after right", kButtonsCustom, {{kScanRight, 0}, {kScanLeft, 0}, {0, u'\r'}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Key& key : c.script)
            keys->Push(key);
        // No button has this number, so the checks can tell a result the box wrote from a variable
        // it left alone.
        UINT8 button = 0x77;
        // The ids and their count go together: a count without ids is refused even for the
        // standard sets, so both are passed only for the custom one.
        const bool isCustom = c.set == kButtonsCustom;
        EXPECT_EQ(ShowPostMessageBox(W(u"Title"), W(u"Message"), nullptr, 2, c.set, isCustom ? custom : nullptr,
                                     isCustom ? 3 : 0, nullptr, 0, &button, nullptr),
                  EFI_SUCCESS);
        EXPECT_EQ(button, c.button);
        EXPECT_EQ(keys->Pending(), 0u);
        // The box must not leave the global pointing at an action source once it has returned.
        EXPECT_EQ(gActionSource, nullptr);
    }
    UINT8 button = 0;
    keys->Push({kScanRight, 0});
    keys->Push({0, u'\r'});
    EXPECT_EQ(ShowSimpleMessageBox(W(u"T"), W(u"M"), kButtonsYesNo, &button), EFI_SUCCESS);
    EXPECT_EQ(button, 1);
}

TEST_F(TextPostPopups, ABoxWithoutButtonsEndsOnAnyKeyAndShowsItsFooter) {
    keys->Push({kScanEsc, 0});
    UINT8 button = 0x77;
    EXPECT_EQ(ShowPostMessageBox(W(u"Notice"), W(u"Body text, long enough"), W(u"footer words"), 2, 0, nullptr, 0, nullptr, 0,
                                 &button, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(button, 0x77);  // not written, not even for Esc
    // The screen is read after the call has returned, so a message box's drawing stays until
    // something clears it. The second half clears the screen first, or the old footer would still
    // be found.
    EXPECT_TRUE(ScreenHas(" footer words ")) << Screen();
    EXPECT_TRUE(ScreenHas(" Notice ")) << Screen();
    EXPECT_TRUE(ScreenHas("Body text, long enough"));

    // With a button set the footer is not drawn.
    ClearTextScreen();
    keys->Push({0, u'\r'});
    EXPECT_EQ(ShowPostMessageBox(W(u"Notice"), W(u"Body"), W(u"footer words"), 2, kButtonsOk, nullptr, 0, nullptr, 0,
                                 &button, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(button, 0);
    EXPECT_FALSE(ScreenHas("footer words")) << Screen();
    EXPECT_TRUE(ScreenHas("Ok"));
}

// The key a matches neither a hot key nor a button, so the box ignores it and goes on to F1. The
// matching key comes back through the last argument, and the button variable keeps its old value.
TEST_F(TextPostPopups, AHotKeyEndsTheBoxWithItsKeyAndLeavesTheButton) {
    POST_MSGBOX_KEY hotKeys[] = {{kScanF1, 0, 0}, {0, u'y', 0}};
    keys->Push({{0, u'a'}, {kScanF1, 0}});
    UINT8 button = 0x77;
    POST_MSGBOX_KEY out = {};
    EXPECT_EQ(ShowPostMessageBox(W(u"T"), W(u"M"), nullptr, 2, kButtonsOk, nullptr, 0, hotKeys, 2, &button, &out),
              EFI_SUCCESS);
    EXPECT_EQ(out.ScanCode, kScanF1);
    EXPECT_EQ(button, 0x77);
    EXPECT_EQ(keys->Pending(), 0u);
}

TEST_F(TextPostPopups, BadRecordsAreRefusedBeforeAnythingIsDrawn) {
    UINT16 five[] = {STR_OK, STR_OK, STR_OK, STR_OK, STR_OK};
    // The first id is good and only the second has no string, so checking the first id alone would
    // let this record through.
    UINT16 missing[] = {STR_OK, 0x7777};
    POST_MSGBOX_KEY key = {};
    struct Case {
        const char* name;
        CHAR16* title;
        UINT8 set;
        UINT16* ids;
        UINT16 count;
        POST_MSGBOX_KEY* hotKeys;
        UINT16 hotKeyCount;
        EFI_STATUS status;
    } const cases[] = {
        {"null title", nullptr, 1, nullptr, 0, nullptr, 0, EFI_INVALID_PARAMETER},
        {"custom without ids", W(u"T"), 4, nullptr, 0, nullptr, 0, EFI_INVALID_PARAMETER},
        {"custom with a count of 0", W(u"T"), 4, five, 0, nullptr, 0, EFI_INVALID_PARAMETER},
        {"a count without ids", W(u"T"), 1, nullptr, 2, nullptr, 0, EFI_INVALID_PARAMETER},
        {"hot keys counted, none given", W(u"T"), 1, nullptr, 0, nullptr, 3, EFI_INVALID_PARAMETER},
        {"five custom buttons", W(u"T"), 4, five, 5, &key, 1, EFI_UNSUPPORTED},
        {"a custom id with no string", W(u"T"), 4, missing, 2, nullptr, 0, EFI_INVALID_PARAMETER},
    };
    // Compared after each case, because a refusal must come before the first character is drawn.
    const std::string before = Screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UINT8 button = 0x77;
        EXPECT_EQ(ShowPostMessageBox(c.title, W(u"M"), nullptr, 2, c.set, c.ids, c.count, c.hotKeys, c.hotKeyCount,
                                     &button, nullptr),
                  c.status);
        EXPECT_EQ(button, 0x77);
        EXPECT_EQ(Screen(), before);
    }
    // Without console input nothing can answer the box.
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = gST->ConIn;
    // The system table is shared with the rest of the scene, so the pointer is put back below.
    // EXPECT rather than ASSERT is used in between, so a failed check still reaches that line.
    gST->ConIn = nullptr;
    EXPECT_EQ(ShowPostMessageBox(W(u"T"), W(u"M"), nullptr, 2, 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
              EFI_NOT_READY);
    gST->ConIn = input;
}

TEST_F(TextPostPopups, WithoutAKeyServiceTheModalBoxesEndAndSaySo) {
    // Drops the scene's key service while the console input pointer stays in place, so this is a
    // different case from a null ConIn.
    keys.reset();
    UINT8 button = 0x77;
    EXPECT_EQ(ShowSimpleMessageBox(W(u"T"), W(u"M"), kButtonsOk, &button), EFI_NOT_READY);
    // The simple box writes a value of its own for no answer, so a caller that ignores the status
    // cannot take an old value for a button.
    EXPECT_EQ(button, kMessageBoxNoResult);
    EXPECT_EQ(ShowPostMessageBox(W(u"T"), W(u"M"), nullptr, 2, 1, nullptr, 0, nullptr, 0, &button, nullptr),
              EFI_NOT_READY);
}

// The 60 character line and title would both need more than the limit, so the box stays at 45
// columns and starts at column (100 - 45) / 2 = 27, rounded down.
TEST_F(TextPostPopups, TheBoxIsAtMost45WideAndAWideTitleIsCut) {
    keys->Push({0, u'\r'});
    const std::u16string line(60, u'x');
    const std::u16string title(60, u'T');
    // The line break splits the message into a short line and a long one, so the width has to come
    // from the longest line and not from the first.
    EXPECT_EQ(ShowPostMessageBox(W(title.c_str()), W((u"short\r\n" + line).c_str()), nullptr, 2, kButtonsOk, nullptr,
                                 0, nullptr, 0, nullptr, nullptr),
              EFI_SUCCESS);
    UINTN left = 0, top = 0, width = 0;
    ASSERT_TRUE(FindBox(&left, &top, &width)) << Screen();
    EXPECT_EQ(width, 45u);
    EXPECT_EQ(left, (100u - 45u) / 2);
    // The title is cut to what fits, its last characters replaced by "...".
    EXPECT_NE(Row(top).find("TTT... "), std::string::npos) << Row(top);
    EXPECT_EQ(Row(top).find(std::string(45, 'T')), std::string::npos);
}

TEST_F(TextPostPopups, TheProgressBarCountsCellsAndAClosedBoxIsForgotten) {
    // A writable array, because the test overwrites its eight characters, 16 bytes, after the box
    // is created. The terminator stays, so a box that still pointed here would show the X
    // characters.
    CHAR16 footer[] = u"step one";
    VOID* box = nullptr;
    ASSERT_EQ(ShowPostProgressBox(kProgressCreate, W(u"Flashing"), W(u"Block 1"), footer, 0, &box, nullptr),
              EFI_SUCCESS);
    ASSERT_NE(box, nullptr);
    UINTN left = 0, top = 0, width = 0;
    ASSERT_TRUE(FindBox(&left, &top, &width)) << Screen();
    // The handle given out is the message box object itself, which lets the test read its position
    // and the stored progress.
    auto* messageBox = static_cast<UI_MESSAGE_BOX*>(box);
    // The last row of the box is Top + Height - 1, so the bar lies one row above it.
    const UINTN barRow = messageBox->Popup.Base.Top + messageBox->Popup.Base.Height - 2;
    // Reads the row afresh on each call and counts the full block characters, so it gives the
    // length of the bar as it stands on the screen.
    auto barCells = [&] {
        std::u16string row = Row16(barRow);
        return std::count(row.begin(), row.end(), u'\u2588');
    };
    EXPECT_TRUE(ScreenHas("0%"));
    EXPECT_EQ(barCells(), 0);
    // The caller's footer may change or go; the box keeps its own copy.
    std::memcpy(footer, u"XXXXXXXX", 16);

    // Id 0 asks for a new string and returns the id it got. If this probe gets 0x200, the probe
    // after the three updates must get 0x201; an update that created a string of its own would
    // push it higher.
    const UINT16 nextIdBefore = SetStringInAllLanguages(gHiiHandle, 0, u"probe");
    struct Step {
        UINTN percent;
        const char* text;
        // -1 means that only some filled cells are expected, which keeps the rounding at 45
        // percent out of the test. A full bar spans the box without its two side columns, width -
        // 2.
        long cells;
    } const steps[] = {{45, "45%", -1}, {150, "100%", long(width - 2)}, {100, "100%", long(width - 2)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        // The null title and footer leave those texts as they were at creation, which is why "step
        // one" is still looked for after the updates.
        EXPECT_EQ(ShowPostProgressBox(kProgressUpdate, nullptr, W(u"Block 2"), nullptr, step.percent, &box, nullptr),
                  EFI_SUCCESS);
        EXPECT_TRUE(ScreenHas(step.text)) << Screen();
        if (step.cells >= 0)
            EXPECT_EQ(barCells(), step.cells);
        else
            EXPECT_GT(barCells(), 0);
    }
    EXPECT_EQ(messageBox->Progress, 100u);  // 150 is stored as 100
    EXPECT_TRUE(ScreenHas("step one")) << Screen();
    EXPECT_TRUE(ScreenHas("Block 2"));
    // Updates rewrite one string: the next new string gets the id it would have got before.
    EXPECT_EQ(SetStringInAllLanguages(gHiiHandle, 0, u"probe"), nextIdBefore + 1);

    // Closing also clears the caller's handle. An update through the null handle then gives
    // EFI_UNSUPPORTED, while a handle that is not null but unknown gives EFI_INVALID_PARAMETER.
    EXPECT_EQ(ShowPostProgressBox(kProgressClose, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(ShowPostProgressBox(kProgressUpdate, nullptr, nullptr, nullptr, 10, &box, nullptr), EFI_UNSUPPORTED);
    // A handle the function never gave out (or one already closed) is refused.
    VOID* stale = messageBox;
    EXPECT_EQ(ShowPostProgressBox(kProgressUpdate, nullptr, nullptr, nullptr, 10, &stale, nullptr),
              EFI_INVALID_PARAMETER);
    UINT8 foreign[256] = {};
    VOID* forged = foreign;
    EXPECT_EQ(ShowPostProgressBox(kProgressClose, nullptr, nullptr, nullptr, 0, &forged, nullptr),
              EFI_INVALID_PARAMETER);
    // Without a place to return the handle, the caller could neither update nor close the box, so
    // creation is refused.
    EXPECT_EQ(ShowPostProgressBox(kProgressCreate, W(u"T"), W(u"M"), nullptr, 0, nullptr, nullptr),
              EFI_INVALID_PARAMETER);
}

// The timeouts are in seconds and the clock advances in microseconds. At 3 s the first box's 2 s
// have passed but the second's 5 s have not, so the box must still be there; at 6 s it must be
// gone.
TEST_F(TextPostPopups, AnInfoBoxShownAgainKeepsOnlyItsNewTimer) {
    EFI_EVENT first = nullptr, second = nullptr;
    ASSERT_EQ(ShowPostInfoBox(W(u"Info"), W(u"first text"), 2, &first), EFI_SUCCESS);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ScreenHas("first text"));
    ASSERT_EQ(ShowPostInfoBox(W(u"Info"), W(u"second text"), 5, &second), EFI_SUCCESS);
    firmware.AdvanceClock(3000000);
    EXPECT_NE(gInfoBox, nullptr) << "the first box's timer closed the second box";
    firmware.AdvanceClock(3000000);
    EXPECT_EQ(gInfoBox, nullptr);
    // A timer that fires for a box already gone finds nothing to remove.
    CloseInfoBoxTimer(nullptr, nullptr);
    EXPECT_EQ(ShowPostInfoBox(nullptr, W(u"x"), 0, &first), EFI_INVALID_PARAMETER);
    // The variable still held the event of the first box, so a refused call has to clear it rather
    // than leave an old event with the caller.
    EXPECT_EQ(first, nullptr);
}

// ---- The object model and the popup classes beneath ----

TEST_F(TextPostPopups, TheObjectModelChainsCreateAndDestroy) {
    EXPECT_EQ(UiDestroy(nullptr, TRUE), EFI_SUCCESS);
    VOID* created = nullptr;
    ASSERT_EQ(gUiMessageBoxMethods.Base.Create(&created), EFI_SUCCESS);
    auto* object = static_cast<UI_OBJECT*>(created);
    // Create goes through the parent classes, yet the finished object must point at the table of
    // the class that was asked for.
    EXPECT_EQ(object->Methods, &gUiMessageBoxMethods.Base);
    EXPECT_EQ(object->Methods->SetAttributes(object, 0, 0x10), EFI_SUCCESS);
    // The cast relies on the object being the first member of the control, so both share one
    // address. Moving that member would break casts like this one.
    auto* control = reinterpret_cast<UI_CONTROL*>(object);
    EXPECT_EQ(control->NormalAttribute, 0);
    EXPECT_EQ(control->SelectedAttribute, 0x10);
    // A record without an opcode or without flag bit 0 is refused and nothing is copied.
    SETUP_CONTROL record = MakePopupRecord(UINT64(-1), nullptr);
    // The record was built with a null opcode, which is enough for the refusal. The object stays
    // valid and still has to be destroyed.
    EXPECT_EQ(object->Methods->Initialize(object, &record), EFI_UNSUPPORTED);
    EXPECT_EQ(UiDestroy(object, TRUE), EFI_SUCCESS);  // freed once: the leak check and ASan watch it

    // A patched slot of the parent's table is what a derived class reaches.
    static int patchedCalls;
    // The replacement has no captures, as a function pointer requires, so it counts in a static.
    // That survives a repeated run of the test and has to be reset.
    patchedCalls = 0;
    auto saved = gUiPopupMethods.SetPosition;
    gUiPopupMethods.SetPosition = [](UI_OBJECT*, UINT16, UINT16) -> EFI_STATUS {
        patchedCalls++;
        return EFI_SUCCESS;
    };
    created = nullptr;
    ASSERT_EQ(gUiPopupEditMethods.Base.Create(&created), EFI_SUCCESS);
    object = static_cast<UI_OBJECT*>(created);
    EXPECT_EQ(object->Methods->SetPosition(object, 1, 2), EFI_SUCCESS);
    // Only the parent's table was changed, so a count of 1 shows that the edit popup's SetPosition
    // ends up in the parent's slot.
    EXPECT_EQ(patchedCalls, 1);
    // The table is global and shared by the popups of later tests, so the saved function goes back
    // before this one ends.
    gUiPopupMethods.SetPosition = saved;
    EXPECT_EQ(UiDestroy(object, TRUE), EFI_SUCCESS);
}

TEST_F(TextPostPopups, TheActionSourceHoldsOneActionAndGathersTicks) {
    VOID* created = nullptr;
    ASSERT_EQ(gUiActionSourceMethods.Create(&created), EFI_SUCCESS);
    auto* source = static_cast<UI_ACTION_SOURCE*>(created);
    // One key serves two GetAction calls: the source keeps the action until ClearAction, and a
    // second call reads nothing new from the queue.
    keys->Push({0, u'q'});
    EXPECT_EQ(source->Methods->GetAction(source), EFI_SUCCESS);
    EXPECT_EQ(source->Kind, kUiActionKindKey);
    EXPECT_EQ(source->Methods->GetAction(source), EFI_SUCCESS);  // the same action again
    EXPECT_EQ(source->Data.Key.UnicodeChar, u'q');
    EXPECT_EQ(source->Methods->ClearAction(source), EFI_SUCCESS);
    // Drops ticks counted so far, so the 300000 microseconds below give exactly three. They arrive
    // as one action with Ticks at 3, and taking it sets the counter back to 0.
    source->TickCount = 0;
    firmware.AdvanceClock(300000);  // three 100 ms ticks nobody asked for
    EXPECT_EQ(source->Methods->GetAction(source), EFI_SUCCESS);
    EXPECT_EQ(source->Kind, kUiActionKindTick);
    EXPECT_EQ(source->Data.Ticks, 3u);
    EXPECT_EQ(source->TickCount, 0u);
    EXPECT_EQ(source->Methods->Destroy(source, TRUE), EFI_SUCCESS);
}

// An edit of a STRING or PASSWORD question driven through its own HandleAction.
class EditPopup : public TextPostPopups {
protected:
    // Kept in the fixture because the control record carries its address, which has to stay valid
    // after Make has returned.
    union {
        EFI_IFR_STRING string;
        EFI_IFR_PASSWORD password;
    } opcode = {};
    UI_OBJECT* edit = nullptr;
    VOID* sourceMemory = nullptr;
    UI_ACTION_SOURCE* source = nullptr;
    EDIT_RESULT_DATA data = {};
    int callbacks = 0;
    bool lastWasCancel = false;

    // The text and the mask are set before Initialize, and the maximum comes only with the
    // record's opcode. An initial text can therefore be longer than the field allows and has to be
    // cut, as with "longer than four" and a maximum of 4.
    void Make(UINT8 op, UINT8 maximum, const CHAR16* text, bool masked) {
        opcode = {};
        if (op == EFI_IFR_PASSWORD_OP) {
            opcode.password.Header = {op, UINT8(sizeof(EFI_IFR_PASSWORD))};
            opcode.password.MaxSize = maximum;
        } else {
            opcode.string.Header = {op, UINT8(sizeof(EFI_IFR_STRING))};
            opcode.string.MaxSize = maximum;
        }
        VOID* created = nullptr;
        ASSERT_EQ(gUiPopupEditMethods.Base.Create(&created), EFI_SUCCESS);
        edit = static_cast<UI_OBJECT*>(created);
        ASSERT_EQ(gUiPopupEditMethods.SetText(edit, text), EFI_SUCCESS);
        ASSERT_EQ(gUiPopupEditMethods.SetMasked(edit, masked ? 1 : 0), EFI_SUCCESS);
        SETUP_CONTROL record = MakePopupRecord(UINT64(-1), &opcode);
        ASSERT_EQ(edit->Methods->Initialize(edit, &record), EFI_SUCCESS);
        edit->Methods->SetCallback(edit, this, Callback, &data);
        sourceMemory = nullptr;
        ASSERT_EQ(gUiActionSourceMethods.Create(&sourceMemory), EFI_SUCCESS);
        source = static_cast<UI_ACTION_SOURCE*>(sourceMemory);
    }
    // A test that destroys the edit or the source itself must set the pointer to null, or it would
    // be freed a second time here. The scene goes down last, since destroying these objects still
    // needs it.
    void TearDown() override {
        if (source)
            source->Methods->Destroy(source, TRUE);
        if (edit)
            UiDestroy(edit, TRUE);
        TextPostPopups::TearDown();
    }
    // The edit passes the data record when Enter accepts and null when Esc cancels. The context
    // brings the fixture back, as a plain function pointer has no this.
    static VOID Callback(VOID* context, UI_OBJECT*, VOID* data) {
        auto* self = static_cast<EditPopup*>(context);
        self->callbacks++;
        self->lastWasCancel = data == nullptr;
    }
    // Puts the key straight into the action source and hands it to the edit, without the key
    // queue. The old action is cleared first because the source holds just one.
    void Press(UINT16 scan, CHAR16 character) {
        source->Methods->ClearAction(source);
        source->Kind = kUiActionKindKey;
        source->Data.Key = {};
        source->Data.Key.ScanCode = scan;
        source->Data.Key.UnicodeChar = character;
        edit->Methods->HandleAction(edit, source);
    }
    UI_POPUP_EDIT* Edit() { return reinterpret_cast<UI_POPUP_EDIT*>(edit); }
};

TEST_F(EditPopup, AMaskedFieldTakesItsMaximumOfPrintableCharactersAsStars) {
    Make(EFI_IFR_PASSWORD_OP, 20, u"", true);
    // These are the UTF-16 bytes of "Secret". The watch starts before the first key, so it also
    // covers buffers that are freed while the text is being typed.
    firmware.WatchFreedPool({'S', 0, 'e', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0});
    for (char16_t c : std::u16string(u"Secret12345678901234xyz"))
        Press(0, c);
    EXPECT_EQ(std::u16string(Edit()->Text), u"Secret12345678901234");  // the 21st is rejected
    Press(0, 0x1B);  // not printable: rejected in masked mode
    EXPECT_EQ(std::u16string(Edit()->Text).size(), 20u);
    EXPECT_FALSE(ScreenHas("Secret")) << Screen();
    EXPECT_TRUE(ScreenHas(std::string(20, '*')));
    Press(0, u'\r');
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(lastWasCancel);
    // This compares pointers: the result refers to the edit's own buffer, not a copy, so a caller
    // has to use it before the edit is destroyed.
    EXPECT_EQ(data.Text, Edit()->Text);
    // Destroyed here and not in TearDown, so that the final frees happen before the watch is read.
    UiDestroy(edit, TRUE);
    edit = nullptr;
    // Neither the text, its saved copy nor any copy a Draw took was freed holding it.
    EXPECT_EQ(firmware.FreedPoolWatchHits(), 0u);
}

TEST_F(EditPopup, EscRestoresTheTextAndCallsBackWithoutData) {
    // The text goes from "abc" to "ab", then to "abZ", and Esc brings back the "abc" saved at the
    // start.
    Make(EFI_IFR_STRING_OP, 10, u"abc", false);
    Press(0, 0x08);  // Backspace takes the last character
    EXPECT_EQ(std::u16string(Edit()->Text), u"ab");
    Press(0, u'Z');
    Press(kScanEsc, 0);
    EXPECT_EQ(std::u16string(Edit()->Text), u"abc");
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(lastWasCancel);
    // Three presses empty the text and the other two meet an empty one, which must not move the
    // end of the text below zero.
    for (int i = 0; i < 5; i++)
        Press(0, 0x08);
    EXPECT_EQ(std::u16string(Edit()->Text), u"");
    Press(0, 0x08);  // Backspace on an empty text does nothing
    EXPECT_EQ(std::u16string(Edit()->Text), u"");
}

TEST_F(EditPopup, AnInitialTextLongerThanTheMaximumIsCutAndAHugeMaximumFitsTheScreen) {
    Make(EFI_IFR_STRING_OP, 4, u"longer than four", false);
    EXPECT_EQ(std::u16string(Edit()->Text), u"long");
    // Make overwrites both pointers without freeing anything, so the first edit and its source
    // have to go before it is called again.
    UiDestroy(edit, TRUE);
    edit = nullptr;
    source->Methods->Destroy(source, TRUE);
    source = nullptr;
    // 255 is the largest maximum the one-byte parameter can hold and is wider than the 100
    // columns, so the field has to spread over several rows. The box may take at most 31 - 2 = 29
    // of them.
    Make(EFI_IFR_STRING_OP, 255, u"", false);
    const UI_CONTROL& base = Edit()->Popup.Base;
    EXPECT_LE(UINTN(base.Height), gTextScreenRows - 2);
    EXPECT_LE(UINTN(base.Width), 90u);
    EXPECT_EQ(edit->Methods->Draw(edit), EFI_SUCCESS);
}

TEST_F(TextPostPopups, APopupTitleIsCutOnACopyEvenInANarrowBox) {
    VOID* created = nullptr;
    ASSERT_EQ(gUiPopupMethods.Create(&created), EFI_SUCCESS);
    auto* popup = static_cast<UI_POPUP*>(created);
    // Width 3 leaves room for nothing but the three dots, so computing how much of the title to
    // keep must not drop below zero there.
    for (UINT16 width : {UINT16(3), UINT16(6), UINT16(20)}) {
        SCOPED_TRACE(width);
        popup->Base.Width = width;
        // A new writable array for each width, so that a cut made in place would show up in the
        // comparison after the draw.
        CHAR16 title[] = u"A title far wider than the box";
        DrawPopupTitle(popup, title, 3);
        EXPECT_EQ(std::u16string(title), u"A title far wider than the box");
        EXPECT_NE(Row(3).find("..."), std::string::npos) << Row(3);
    }
    UiDestroy(&popup->Base.Object, TRUE);
}

}  // namespace
