// CLabel draws a UTF-16 text inside its node: insets, alignment, breaking at words or
// characters, line spacing, a drop shadow, a blur, colour escapes, a caret, and sizing of
// its node to the text. CTooltip is the screen's single tooltip, a white box around a
// label; the cursor is a 32 x 32 picture node the pointer poll moves.
#pragma once

#include "toolkit/component.h"
#include "toolkit/text_layout.h"

class CLabel : public CComponent {
public:
    // Creates its node under the parent (borrowed; may be null) and owns it as component.
    explicit CLabel(CDrawNode* parent);
    ~CLabel() override;

    VOID Paint(SkCanvas* canvas) override;  // 2

    // Keeps the pointer (the caller keeps the text alive while it is shown), counts it,
    // sizes the node as its sizing properties ask and redraws. An empty text on a label
    // that had none does nothing.
    VOID SetText(const CHAR16* text);
    VOID SetText(const CHAR16* text, UINTN unused) {
        (void)unused;
        SetText(text);
    }

    INT32 mFontSize = 18;
    INT32 mHorizontalInset = 0;
    INT32 mVerticalInset = 0;
    UINT8 mBlurOn = 0;
    INT32 mBlurRadius = 0;
    INT32 mVerticalAlignment = 1;    // 0 top, 1 middle, 2 bottom
    INT32 mHorizontalAlignment = 0;  // 0 left, 1 centre, 2 right
    const CHAR16* mText = nullptr;   // borrowed
    INT32 mTextLength = 0;
    UINT8 mMultiLine = 1;
    UINT8 mWordWrap = 1;
    float mLineSpacingFactor = 1.0f;
    float mLineSpacingAdd = 4.0f;
    INT32 mShadowSize = 4;
    INT32 mRightInset = 0;
    INT32 mXOffset = 0;
    UINT32 mShadowColor = 0xff000000;
    const CHAR8* mFontFamily = "Helvetica";
    const EFI_GUID* mFontGuid = nullptr;  // borrowed; null: the table's first typeface
    // A label in a box of one line's height whose text is wider than the box draws at a
    // smaller font size that fits, down to three quarters of mFontSize, on one line, and
    // ends what still does not fit with an ellipsis: a layout's widths may be made for a
    // narrower face than the one in use. The box is the label's own node when it has a fixed
    // size; for a label that sizes itself to its text (a button's), its parent's, when that
    // has a fixed size: the label then takes one line instead of breaking into lines its
    // parent cuts off.
    UINT8 mFitOneLine = 0;
    UINT8 mCaretShown = 0;
    UINT16 mCaretPosition = 0;
    SkCanvas* mCanvas = nullptr;
    SkPaint mPaint;
    float mTextRect[4] = {};
    TEXT_LAYOUT mLayout;

protected:
    // A text paint set up the one way: anti-aliased fill, normal hinting, UTF-16, the size
    // and the label's typeface.
    VOID SetUpTextPaint(SkPaint* paint) const;
    // The size the text is drawn at: mFontSize, or less for a one-line fit (mFitOneLine).
    INT32 DrawnFontSize() const;
    // mFitOneLine applies: a box of fixed size lower than two lines.
    BOOLEAN HoldsOneFittedLine() const;
    // The box of a one-line fit (above); FALSE when the label has none.
    BOOLEAN OneLineBox(INT32* width, INT32* height) const;
    // The width the fitted line's text may take in that box.
    float OneLineRoom() const;
    // A fitted line still too wide at the drawn size: the layout's escape-free copy is cut to
    // what fits with an ellipsis after it.
    VOID ElideFittedLine(TEXT_LAYOUT* layout, const SkPaint* paint) const;
    UINT8 WrapMode() const;
    VOID PaintShadow(SkCanvas* canvas);
    VOID PaintCaretOnly(SkCanvas* canvas);
    // The text rectangle over a width and height (the node's, or its parent's when fitting).
    VOID TextRectangle(INT32 width, INT32 height, float* out) const;
};

class CTooltip final : public CComponent {
public:
    // Builds its node (hidden, 100 x 100, white) and its label under the parent.
    explicit CTooltip(CDrawNode* parent);
    ~CTooltip() override;

    VOID OnXChanged() override;      // 24
    VOID OnYChanged() override;      // 25
    VOID OnWidthChanged() override;  // 26

    // Copies the text, lays it out and sizes the box to the text + 6; the caller places and
    // shows it. EFI_OUT_OF_RESOURCES keeps the old text.
    EFI_STATUS SetText(const CHAR16* text);

    CLabel* mLabel = nullptr;  // the label's node holds it
    CHAR16* mText = nullptr;   // owned
};

// The cursor component: a plain component on a 32 x 32 node under the parent that shows the
// arrow picture. The component is allocated here (count 2, as every component starts).
CComponent* InitCursorComponent(CDrawNode* parent);
