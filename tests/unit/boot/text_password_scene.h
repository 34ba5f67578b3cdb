// The text setup's password control over one question of hand-built tables, in the popup
// scene: the action source and the control, focused; `Press` runs Enter on it with the
// dialog's answers typed.
#pragma once

#include <initializer_list>

#include "core/text_controls.h"
#include "text_popup_scene.h"

namespace popup_test {

class TextPasswordScene : public PopupScene {
protected:
    UI_OBJECT* question = nullptr;

    // The control made over the question's record and focused (after PopupScene::SetUp).
    void MakeQuestion(const SETUP_CONTROL* record) {
        ASSERT_NE(record, nullptr);
        VOID* memory = nullptr;
        ASSERT_EQ(gUiActionSourceMethods.Create(&memory), EFI_SUCCESS);
        gActionSource = static_cast<UI_ACTION_SOURCE*>(memory);
        memory = nullptr;
        ASSERT_EQ(gUiPasswordMethods.Create(&memory), EFI_SUCCESS);
        question = static_cast<UI_OBJECT*>(memory);
        ASSERT_EQ(question->Methods->Initialize(question, record), EFI_SUCCESS);
        ASSERT_EQ(question->Methods->SetFocus(question, TRUE), EFI_SUCCESS);
    }
    // The control, the action source and what drawing the dialogs kept (before the tables go).
    void DestroyQuestion() {
        if (question)
            (void)UiDestroy(question, TRUE);  // a test's end: nothing to report to
        question = nullptr;
        if (gActionSource)
            (void)gActionSource->Methods->Destroy(gActionSource, TRUE);
        gActionSource = nullptr;
        FreeLanguageTable();
        FreeGlyphWidthCache();
    }
    // Enter on the question, with each answer typed and ended by Enter; what the question did
    // is told by whoever keeps the password.
    void Press(std::initializer_list<const char16_t*> answers) {
        for (const char16_t* answer : answers) {
            keys->Type(answer);
            keys->Push({0, u'\r'});
        }
        UI_ACTION_SOURCE enter = {};
        enter.Kind = kUiActionKindKey;
        enter.Data.Key.UnicodeChar = u'\r';
        (void)question->Methods->HandleAction(question, &enter);
        EXPECT_EQ(keys->Pending(), 0u);
    }
    UINT32 FailedAttempts() const { return reinterpret_cast<UI_PASSWORD*>(question)->FailedAttempts; }
};

}  // namespace popup_test
