// The text label, the tooltip and the cursor.
#include "toolkit/label.h"

#include "platform/gfx/mask_filter.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_state.h"

namespace {

constexpr INT32 kTooltipPadding = 3;
constexpr INT32 kTooltipTextWidth = 300;
constexpr INT32 kCursorSize = 32;
// What ends a fitted line whose text is still too wide.
constexpr CHAR16 kEllipsis = 0x2026;

// Sizes from the layout come as floats; the node takes whole pixels. A size beyond 32 bits
// (a font size from a table) is held at the limit rather than converted out of range.
INT32 Truncate(float value) {
    if (!(value > -2147483520.0f))
        return value != value ? 0 : -2147483520;
    if (value > 2147483520.0f)
        return 2147483520;
    return static_cast<INT32>(value);
}

}  // namespace

// ---- Label ----

CLabel::CLabel(CDrawNode* parent) {
    TextLayoutInit(&mLayout);
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return;
    node->SetComponent(this);
    node->SetHasContent(1);
}

CLabel::~CLabel() { TextLayoutRelease(&mLayout); }

UINT8 CLabel::WrapMode() const {
    // A fitted one-line box shows one line, whatever is left over.
    if (mMultiLine && !HoldsOneFittedLine())
        return mWordWrap ? kWrapLinesAtWords : kWrapLinesAtCharacters;
    return mWordWrap ? kWrapOneLineAtWords : kWrapOneLineAtCharacters;
}

VOID CLabel::SetUpTextPaint(SkPaint* paint) const {
    paint->setAntiAlias(true);
    paint->setStyle(SkPaint::kFill_Style);
    paint->setHinting(SkPaint::kNormal_Hinting);
    paint->setTextEncoding(SkPaint::kUTF16_TextEncoding);
    if (mFontSize > 0)
        paint->setTextSize(SkIntToScalar(DrawnFontSize()));
    paint->setTypeface(FindGuiTypeface(mFontGuid));
}

BOOLEAN CLabel::OneLineBox(INT32* width, INT32* height) const {
    CDrawNode* node = mNode;
    if (node == nullptr)
        return FALSE;
    if (node->GetAutoSize()) {
        // A label that sizes itself to its text (a button's) has its parent's room, from its
        // own x on, when the parent keeps a size of its own.
        CDrawNode* parent = node->GetParent();
        if (parent == nullptr || parent->GetAutoSize() || parent->GetAutoSizeHeight() || parent->GetWidth() <= 0 ||
            parent->GetHeight() <= 0)
            return FALSE;
        *width = parent->GetWidth() - node->GetX();
        *height = parent->GetHeight();
        return TRUE;
    }
    if (node->GetAutoSizeHeight() || node->GetAutoSizeWidth())
        return FALSE;
    *width = node->GetWidth();
    *height = node->GetHeight();
    return TRUE;
}

BOOLEAN CLabel::HoldsOneFittedLine() const {
    INT32 width = 0;
    INT32 height = 0;
    return mFitOneLine && mFontSize > 0 && OneLineBox(&width, &height) && height < 2 * mFontSize;
}

float CLabel::OneLineRoom() const {
    INT32 width = 0;
    INT32 height = 0;
    if (!OneLineBox(&width, &height))
        return 0;
    float rect[4];
    TextRectangle(width, height, rect);
    return rect[2] - rect[0];
}

INT32 CLabel::DrawnFontSize() const {
    if (!HoldsOneFittedLine() || mText == nullptr || mTextLength == 0)
        return mFontSize;
    const float room = OneLineRoom();
    SkPaint paint;
    paint.setHinting(SkPaint::kNormal_Hinting);
    paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
    paint.setTypeface(FindGuiTypeface(mFontGuid));
    paint.setTextSize(SkIntToScalar(mFontSize));
    // The text without its colour escapes is what takes room.
    TEXT_LAYOUT layout;
    TextLayoutInit(&layout);
    TextLayoutSetText(&layout, mText, static_cast<UINT64>(mTextLength), &paint);
    const CHAR16* plain = layout.Plain;
    const CHAR16* end = plain != nullptr ? plain + layout.PlainLength : nullptr;
    const INT32 least = mFontSize - mFontSize / 4;
    INT32 size = mFontSize;
    while (size > least && plain != nullptr && static_cast<float>(MeasureTextWidth(plain, end, &paint)) > room) {
        size--;
        paint.setTextSize(SkIntToScalar(size));
    }
    TextLayoutRelease(&layout);
    return size;
}

VOID CLabel::ElideFittedLine(TEXT_LAYOUT* layout, const SkPaint* paint) const {
    CHAR16* plain = layout->Plain;
    const UINT64 length = layout->PlainLength;
    if (!HoldsOneFittedLine() || plain == nullptr || length == 0)
        return;
    const float room = OneLineRoom();
    if (static_cast<float>(MeasureTextWidth(plain, plain + length, paint)) <= room)
        return;
    // The longest start that fits with the ellipsis after it, found from the characters that
    // fit alone downwards; written over the copy in place (the ellipsis takes the place of the
    // first character left out, so the copy never grows).
    UINT64 kept = FitTextChars(plain, plain + length, paint, room);
    if (kept >= length)
        kept = length - 1;
    for (;;) {
        // Spaces before the ellipsis are dropped; the characters before `start` are intact.
        UINT64 start = kept;
        while (start > 0 && plain[start - 1] == ' ')
            start--;
        plain[start] = kEllipsis;
        if (start == 0 || static_cast<float>(MeasureTextWidth(plain, plain + start + 1, paint)) <= room) {
            plain[start + 1] = 0;
            layout->PlainLength = start + 1;
            return;
        }
        kept = start - 1;
    }
}

VOID CLabel::TextRectangle(INT32 width, INT32 height, float* out) const {
    out[0] = static_cast<float>(mHorizontalInset + mXOffset);
    out[1] = static_cast<float>(mVerticalInset);
    out[2] = out[0] + static_cast<float>(width - 2 * mHorizontalInset - mRightInset);
    out[3] = out[1] + static_cast<float>(height - 2 * mVerticalInset);
}

VOID CLabel::SetText(const CHAR16* text) {
    INT32 oldLength = mTextLength;
    mText = text;
    mTextLength = text != nullptr ? static_cast<INT32>(StringLength(text)) : 0;
    if (mTextLength == 0 && oldLength == 0)
        return;
    CDrawNode* node = mNode;
    if (node == nullptr)
        return;
    const INT32 shadow = node->GetDrawShadow() ? 2 * mShadowSize : 0;
    SkPaint paint;
    SetUpTextPaint(&paint);
    if (node->GetAutoSize()) {
        mLayout.VerticalAlign = 2;
        mLayout.SpacingFactor = mLineSpacingFactor;
        mLayout.SpacingAdd = mLineSpacingAdd;
        TextLayoutSetText(&mLayout, mText, static_cast<UINT64>(mTextLength), &paint);
        CDrawNode* parent = node->GetParent();
        float rect[4];
        TextRectangle(parent != nullptr ? parent->GetWidth() : 0, parent != nullptr ? parent->GetHeight() : 0, rect);
        mLayout.Left = rect[0];
        mLayout.Top = rect[1];
        mLayout.Right = rect[2];
        mLayout.Bottom = rect[3];
        // In a parent lower than two lines the text takes one line, as wide as it is drawn.
        const BOOLEAN oneLine = HoldsOneFittedLine();
        if (oneLine) {
            mLayout.WrapMode = WrapMode();
            ElideFittedLine(&mLayout, &paint);
        }
        INT32 height = Truncate((oneLine ? TextLayoutDrawnHeight(&mLayout) : TextLayoutHeight(&mLayout)) +
                                static_cast<float>(2 * mVerticalInset + 4));
        const CHAR16* plain = mLayout.Plain;
        INT32 width = 2 * mHorizontalInset +
                      MeasureTextWidth(plain, plain != nullptr ? plain + mLayout.PlainLength : nullptr, &paint) -
                      mRightInset;
        node->SetHeight(height + shadow);
        node->SetWidth(width + shadow);
    } else if (node->GetAutoSizeHeight()) {
        mLayout.WrapMode = WrapMode();
        mLayout.VerticalAlign = 2;
        mLayout.SpacingFactor = mLineSpacingFactor;
        mLayout.SpacingAdd = mLineSpacingAdd;
        TextLayoutSetText(&mLayout, mText, static_cast<UINT64>(mTextLength), &paint);
        float rect[4];
        TextRectangle(node->GetWidth(), node->GetHeight(), rect);
        // The width here is the node's own, less the right inset only.
        rect[2] = rect[0] + static_cast<float>(node->GetWidth() - mRightInset);
        mLayout.Left = rect[0];
        mLayout.Top = rect[1];
        mLayout.Right = rect[2];
        mLayout.Bottom = rect[3];
        INT32 height = Truncate(TextLayoutHeight(&mLayout) + static_cast<float>(2 * mVerticalInset + 4));
        node->SetHeight(height + shadow);
    } else if (node->GetAutoSizeWidth()) {
        TEXT_LAYOUT temporary;
        TextLayoutInit(&temporary);
        temporary.VerticalAlign = 2;
        temporary.SpacingFactor = mLineSpacingFactor;
        temporary.SpacingAdd = mLineSpacingAdd;
        TextLayoutSetText(&temporary, mText, static_cast<UINT64>(mTextLength), &paint);
        const CHAR16* plain = temporary.Plain;
        INT32 width = 2 * mHorizontalInset +
                      MeasureTextWidth(plain, plain != nullptr ? plain + temporary.PlainLength : nullptr, &paint) -
                      mRightInset;
        TextLayoutRelease(&temporary);
        node->SetWidth(width + shadow);
    }
    // The layout keeps no pointer to the temporary paint.
    mLayout.Paint = &mPaint;
    node->Invalidate();
}

VOID CLabel::Paint(SkCanvas* canvas) {
    CDrawNode* node = mNode;
    if (node == nullptr || canvas == nullptr)
        return;
    if (mText == nullptr || mTextLength == 0) {
        if (mCaretShown)
            PaintCaretOnly(canvas);
        return;
    }
    if (node->GetDrawShadow())
        PaintShadow(canvas);
    mCanvas = canvas;
    mPaint.setAntiAlias(true);
    if (mBlurOn) {
        SkMaskFilter* blur = SkBlurMaskFilter::Create(SkIntToScalar(mBlurRadius),
                                                      static_cast<SkBlurMaskFilter::BlurStyle>(node->GetUserValue()));
        mPaint.setMaskFilter(blur);
        SkSafeUnref(blur);
    } else {
        mPaint.setMaskFilter(nullptr);
    }
    mPaint.setTypeface(FindGuiTypeface(mFontGuid));
    TextRectangle(node->GetWidth(), node->GetHeight(), mTextRect);
    mPaint.setStyle(SkPaint::kFill_Style);
    if (mFontSize > 0)
        mPaint.setTextSize(SkIntToScalar(DrawnFontSize()));
    mPaint.setColor(node->GetForegroundColor());
    mPaint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
    mPaint.setHinting(SkPaint::kNormal_Hinting);

    mLayout.SpacingFactor = mLineSpacingFactor;
    mLayout.SpacingAdd = mLineSpacingAdd;
    mLayout.WrapMode = WrapMode();
    TextLayoutSetText(&mLayout, mText, static_cast<UINT64>(mTextLength), &mPaint);
    ElideFittedLine(&mLayout, &mPaint);
    mLayout.Left = mTextRect[0];
    mLayout.Top = mTextRect[1];
    mLayout.Right = mTextRect[2];
    mLayout.Bottom = mTextRect[3];
    if (mVerticalAlignment == 0) {
        mLayout.VerticalAlign = 0;
    } else if (mVerticalAlignment == 1) {
        // Moved down by half the free space, the text block ends the rectangle, so the
        // layout's bottom alignment leaves it in the middle (not at the bottom a second time).
        // The block is what is drawn: one line of a one-line label, however long its text.
        mLayout.VerticalAlign = 2;
        const float textHeight = TextLayoutDrawnHeight(&mLayout);
        mTextRect[1] += (mTextRect[3] - mTextRect[1] - textHeight) * 0.5f;
        mTextRect[3] = mTextRect[1] + textHeight;
    } else if (mVerticalAlignment == 2) {
        mTextRect[1] = mTextRect[3] - TextLayoutDrawnHeight(&mLayout);
    }
    if (mHorizontalAlignment == 1 || mHorizontalAlignment == 2) {
        const CHAR16* plain = mLayout.Plain;
        float textWidth = static_cast<float>(
            MeasureTextWidth(plain, plain != nullptr ? plain + mLayout.PlainLength : nullptr, &mPaint));
        if (mHorizontalAlignment == 1)
            mTextRect[0] = static_cast<float>(node->GetWidth() / 2) - textWidth * 0.5f;
        else
            mTextRect[0] = static_cast<float>(node->GetWidth()) - textWidth;
    }
    mLayout.CaretShown = mCaretShown;
    mLayout.CaretPosition = mCaretPosition;
    mLayout.Left = mTextRect[0];
    mLayout.Top = mTextRect[1];
    mLayout.Right = mTextRect[2];
    mLayout.Bottom = mTextRect[3];
    // An allocation failure of the working copy draws nothing for this paint.
    TextLayoutDraw(&mLayout, canvas, mLayout.Plain, mLayout.PlainLength, &mPaint);
}

VOID CLabel::PaintShadow(SkCanvas* canvas) {
    CDrawNode* node = mNode;
    SkPaint paint;
    SkMaskFilter* blur = SkBlurMaskFilter::Create(SkIntToScalar(mShadowSize - 2), SkBlurMaskFilter::kNormal_BlurStyle);
    paint.setMaskFilter(blur);
    SkSafeUnref(blur);
    paint.setColor(mShadowColor);
    SetUpTextPaint(&paint);
    float rect[4];
    TextRectangle(node->GetWidth(), node->GetHeight(), rect);
    rect[0] += static_cast<float>(mShadowSize - 2);
    rect[1] += static_cast<float>(mShadowSize - 2);
    TEXT_LAYOUT layout;
    TextLayoutInit(&layout);
    // The shadow of the text's own lines, in its own colour: the same breaking as the
    // text, and no colour escapes (the walk over the source text is what applies them).
    layout.WrapMode = WrapMode();
    layout.SpacingFactor = mLineSpacingFactor;
    layout.SpacingAdd = mLineSpacingAdd;
    layout.CaretShown = mCaretShown;
    layout.CaretPosition = mCaretPosition;
    TextLayoutSetText(&layout, mText, static_cast<UINT64>(mTextLength), &paint);
    ElideFittedLine(&layout, &paint);
    layout.Source = nullptr;
    layout.SourceLength = 0;
    layout.Left = rect[0];
    layout.Top = rect[1];
    layout.Right = rect[2];
    layout.Bottom = rect[3];
    if (mVerticalAlignment == 0) {
        layout.VerticalAlign = 0;
    } else if (mVerticalAlignment == 1) {
        layout.VerticalAlign = 2;
        const float textHeight = TextLayoutDrawnHeight(&layout);
        layout.Top += (layout.Bottom - layout.Top - textHeight) * 0.5f;
        layout.Bottom = layout.Top + textHeight;
    } else if (mVerticalAlignment == 2) {
        layout.Top = layout.Bottom - TextLayoutDrawnHeight(&layout);
    }
    TextLayoutDraw(&layout, canvas, layout.Plain, layout.PlainLength, &paint);
    TextLayoutRelease(&layout);
}

VOID CLabel::PaintCaretOnly(SkCanvas* canvas) {
    SkPaint paint;
    if (mBlurOn) {
        SkMaskFilter* blur = SkBlurMaskFilter::Create(SkIntToScalar(mBlurRadius), SkBlurMaskFilter::kNormal_BlurStyle);
        paint.setMaskFilter(blur);
        SkSafeUnref(blur);
    }
    SetUpTextPaint(&paint);
    paint.setColor(mNode->GetForegroundColor());
    SkPaint::FontMetrics metrics;
    paint.getFontMetrics(&metrics, 0);
    float x = static_cast<float>(mXOffset + mHorizontalInset);
    float y = static_cast<float>(mVerticalInset) - metrics.fAscent;
    canvas->drawLine(x, y, x, y - 16, paint);
}

// ---- Tooltip ----

static VOID SetUpTooltipPaint(const CLabel* label, SkPaint* paint) {
    paint->setTextEncoding(SkPaint::kUTF16_TextEncoding);
    paint->setHinting(SkPaint::kNormal_Hinting);
    if (label->mFontSize > 0)
        paint->setTextSize(SkIntToScalar(label->mFontSize));
    paint->setTypeface(FindGuiTypeface(label->mFontGuid));
}

CTooltip::CTooltip(CDrawNode* parent) {
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return;
    node->SetComponent(this);
    node->SetAutoSizeHeight(1);
    // Sized before its label: its width notice sets the label's width, which stays 300.
    node->SetWidth(100);
    node->SetHeight(100);
    mLabel = new CLabel(node);
    if (mLabel != nullptr) {
        mLabel->Release();  // its node holds it
        mLabel->mFontSize = static_cast<INT32>(gScreenScaleY * 12);
        CDrawNode* labelNode = mLabel->GetNode();
        labelNode->SetForegroundColor(0xff000000);
        labelNode->SetAutoSizeHeight(1);
        labelNode->SetWidth(kTooltipTextWidth);
        mLabel->mVerticalAlignment = 1;
    }
    node->SetBackgroundColor(0xffffffff);
    node->SetHasContent(1);
    node->SetVisible(0);
}

CTooltip::~CTooltip() { FreeBuffer(mText); }

EFI_STATUS CTooltip::SetText(const CHAR16* text) {
    if (text == nullptr || mLabel == nullptr || mLabel->GetNode() == nullptr || mNode == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* copy = static_cast<CHAR16*>(AllocateCopyBuffer(StringSize(text), text));
    if (copy == nullptr)
        return EFI_OUT_OF_RESOURCES;
    FreeBuffer(mText);
    mText = copy;
    CDrawNode* labelNode = mLabel->GetNode();
    // The label breaks at most 300 pixels wide and is as wide as a shorter text.
    SkPaint paint;
    SetUpTooltipPaint(mLabel, &paint);
    CHAR16* plain = StripEscapeSequences(mText);
    if (plain != nullptr) {
        INT32 textWidth = MeasureTextWidth(plain, plain + StringLength(plain), &paint) + 2;
        FreeBuffer(plain);
        labelNode->SetWidth(textWidth < kTooltipTextWidth ? textWidth : kTooltipTextWidth);
    }
    mLabel->SetText(mText);
    mNode->SetWidth(labelNode->GetWidth() + 2 * kTooltipPadding);
    mNode->SetHeight(labelNode->GetHeight() + 2 * kTooltipPadding);
    labelNode->Invalidate();
    return EFI_SUCCESS;
}

VOID CTooltip::OnXChanged() {
    if (mLabel != nullptr && mLabel->GetNode() != nullptr)
        mLabel->GetNode()->SetX(kTooltipPadding);
}

VOID CTooltip::OnYChanged() {
    if (mLabel != nullptr && mLabel->GetNode() != nullptr)
        mLabel->GetNode()->SetY(kTooltipPadding);
}

VOID CTooltip::OnWidthChanged() {
    if (mLabel != nullptr && mLabel->GetNode() != nullptr && mNode != nullptr)
        mLabel->GetNode()->SetWidth(mNode->GetWidth() - 2 * kTooltipPadding);
}

// ---- Cursor ----

CComponent* InitCursorComponent(CDrawNode* parent) {
    auto* cursor = new CComponent();
    if (cursor == nullptr)
        return nullptr;
    auto* node = new CDrawNode(parent);
    if (node == nullptr) {
        delete cursor;
        return nullptr;
    }
    node->SetComponent(cursor);
    node->SetWidth(kCursorSize);
    node->SetHeight(kCursorSize);
    node->SetImageById(&kGuiResourceGuid, kCursorArrowPicture);
    node->SetShowImage(1);
    node->SetHasContent(1);
    return cursor;
}
