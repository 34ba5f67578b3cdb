// Text fitting and layout, the label's sizing and drawing, the tooltip and the cursor, over
// a real font (DejaVu Sans from Debian's fonts-dejavu-core).
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/support/file_bytes.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/label.h"
#include "toolkit/layer_surface.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr EFI_GUID kFontGuid = {0x11112222, 0x3333, 0x4444, {5, 5, 6, 6, 7, 7, 8, 8}};

class LabelTest : public ToolkitTest {
protected:
    LabelTest() {
        std::vector<UINT8> font = file_test::ReadFile(kDejaVuSans);
        SkTypeface* face = nullptr;
        EXPECT_EQ(SkTypeface::CreateFromData(font.data(), font.size(), 0, &face), EFI_SUCCESS);
        EXPECT_EQ(AddGuiFont(&kFontGuid, face), EFI_SUCCESS);
        face->unref();
        paint.setTypeface(FindGuiTypeface(nullptr));
        paint.setTextSize(18);
        paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
        root = new CDrawNode(nullptr);
        root->SetWidth(400);
        root->SetHeight(300);
        GetScreenManager()->BeginSession(root, nullptr, nullptr);
    }
    ~LabelTest() override {
        root->Release();
        ReleaseGuiFonts();
        ResetFontHost();
    }
    INT32 Width(const std::u16string& s) { return MeasureTextWidth(s.data(), s.data() + s.size(), &paint); }

    SkPaint paint;
    CDrawNode* root;
};

TEST_F(LabelTest, WordsBreakBeforeTheWordThatOverflowsAndLongWordsInside) {
    const std::u16string text = u"Fan speed control";
    const CHAR16* start = text.data();
    const CHAR16* end = start + text.size();
    float fanSpeed = static_cast<float>(Width(u"Fan speed"));
    // The line takes "Fan " (the word "speed" overflows) ...
    EXPECT_EQ(FitTextWords(start, end, &paint, fanSpeed - 1), 4u);
    // ... and a space that overflows takes the whole run of white space after it.
    EXPECT_EQ(FitTextWords(start, end, &paint, fanSpeed + 1), 10u);
    // One word wider than the line breaks before the overflowing character ...
    const std::u16string word = u"Temperature";
    float three = static_cast<float>(Width(u"Tem"));
    EXPECT_EQ(FitTextWords(word.data(), word.data() + word.size(), &paint, three + 1), 3u);
    // ... and in character mode the overflowing character stays on the line.
    EXPECT_EQ(FitTextChars(word.data(), word.data() + word.size(), &paint, three + 1), 4u);
    // Nothing fits: the line still takes its first character.
    EXPECT_EQ(FitTextWords(word.data(), word.data() + word.size(), &paint, 0), 1u);
    // A line never runs past its newline, which it includes.
    const std::u16string two = u"A\nB";
    EXPECT_EQ(FitTextWords(two.data(), two.data() + 3, &paint, 500), 2u);
}

class LayoutCanvas {
public:
    LayoutCanvas(int w, int h) {
        bitmap.setConfig(SkBitmap::kARGB_8888_Config, w, h);
        bitmap.allocPixels();
        bitmap.eraseColor(0);
        canvas.setBitmapDevice(bitmap);
    }
    int Count(UINT32 colour) const {
        int n = 0;
        for (int y = 0; y < bitmap.height(); y++)
            for (int x = 0; x < bitmap.width(); x++)
                n += bitmap.getPixel32(x, y) == colour;
        return n;
    }
    int Inked(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += bitmap.getPixel32(x, y) != 0;
        return n;
    }
    SkBitmap bitmap;
    SkCanvas canvas;
};

TEST_F(LabelTest, LayoutRecordsLinesWithoutTheirNewlinesAndATrailingEmptyLine) {
    TEXT_LAYOUT layout;
    TextLayoutInit(&layout);
    layout.Right = 200;
    layout.Bottom = 200;
    layout.SpacingAdd = 4;
    const std::u16string text = u"A\nB\n";
    TextLayoutSetText(&layout, text.c_str(), text.size(), &paint);
    EXPECT_EQ(TextLayoutCountLines(&layout), 2u);
    EXPECT_FLOAT_EQ(TextLayoutHeight(&layout), 44.0f);
    LayoutCanvas target(200, 200);
    TextLayoutDraw(&layout, &target.canvas, layout.Plain, layout.PlainLength, &paint);
    EXPECT_EQ(layout.LastLine, 2);
    EXPECT_EQ(layout.LineStart[0], 0u);
    EXPECT_EQ(layout.LineEnd[0], 1u);  // the newline is not part of the line
    EXPECT_EQ(layout.LineStart[1], 2u);
    EXPECT_EQ(layout.LineEnd[1], 3u);
    EXPECT_EQ(layout.LineStart[2], 4u);  // the empty line after the last newline
    EXPECT_EQ(layout.LineEnd[2], 4u);
    EXPECT_EQ(layout.LineBaseline[1] - layout.LineBaseline[0], 22.0f);
    EXPECT_EQ(text, u"A\nB\n");  // the source text is untouched
    EXPECT_EQ(layout.Plain[1], u'\n');
    // Hit testing maps a column back to a character of the line.
    EXPECT_EQ(TextLayoutHitColumn(&layout, 1, 0), 2u);
    EXPECT_EQ(TextLayoutHitColumn(&layout, 1, 100), 3u);
    TextLayoutRelease(&layout);
}

TEST_F(LabelTest, AColourEscapeColoursWhatFollowsOnlyThroughItsMiddleNumber) {
    struct Case {
        std::u16string text;
        bool red;
    };
    const Case cases[] = {
        {u"\x1b[1;31;40mWWW", true},
        {u"\\x1b[1;31;40mWWW", true},  // the escape written out as text
        {u"\x1b[31mWWW", false},        // no number between two ';': nothing changes
        {u"\x1b[1;99;0mWWW", false},    // not in the table: the first colour, black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TEXT_LAYOUT layout;
        TextLayoutInit(&layout);
        layout.Right = 200;
        layout.Bottom = 40;
        SkPaint white = paint;
        white.setColor(0xFFFFFFFF);
        TextLayoutSetText(&layout, c.text.c_str(), c.text.size(), &white);
        EXPECT_EQ(layout.PlainLength, 3u);
        LayoutCanvas target(200, 40);
        TextLayoutDraw(&layout, &target.canvas, layout.Plain, layout.PlainLength, &white);
        EXPECT_EQ(target.Count(0xFFFF0037) > 10, c.red);
        EXPECT_EQ(target.Count(0xFFFFFFFF) > 10, c.text == u"\x1b[31mWWW");
        TextLayoutRelease(&layout);
    }
}

TEST_F(LabelTest, TheCaretAfterASpaceAtAWrapStandsAtTheStartOfTheNextLine) {
    const std::u16string text = u"Boot order";
    TEXT_LAYOUT layout;
    TextLayoutInit(&layout);
    layout.Right = static_cast<float>(Width(u"Boot o"));
    layout.Bottom = 100;
    layout.CaretShown = 1;
    layout.CaretPosition = 5;  // after "Boot "
    SkPaint red = paint;
    red.setColor(0xFFFF0000);
    TextLayoutSetText(&layout, text.c_str(), text.size(), &red);
    LayoutCanvas target(200, 100);
    TextLayoutDraw(&layout, &target.canvas, layout.Plain, layout.PlainLength, &red);
    EXPECT_EQ(layout.LineEnd[0], 4u);
    // The caret is a 16-pixel line at x 0 from the second baseline up.
    int baseline = static_cast<int>(layout.LineBaseline[1]);
    EXPECT_GT(target.Inked(0, baseline - 14, 1, baseline), 10);
    TextLayoutRelease(&layout);
}

TEST_F(LabelTest, FittingTheHeightGivesTheLineHeightPlusFour) {
    auto* label = new CLabel(root);
    CDrawNode* node = label->GetNode();
    node->SetWidth(300);
    node->SetAutoSizeHeight(1);
    label->SetText(u"Fan 1");
    EXPECT_EQ(node->GetHeight(), 26);  // 18 + 4 per line, + 4
    node->SetDrawShadow(1);
    label->SetText(u"Fan 2");
    EXPECT_EQ(node->GetHeight(), 34);
    // Two lines when the width is short.
    node->SetDrawShadow(0);
    node->SetWidth(Width(u"Fan") + 2);
    label->SetText(u"Fan Fan");
    EXPECT_EQ(node->GetHeight(), 48);
    label->Release();
}

TEST_F(LabelTest, FittingTheWidthAndTheSizeFollowTheText) {
    auto* label = new CLabel(root);
    CDrawNode* node = label->GetNode();
    node->SetAutoSizeWidth(1);
    label->mHorizontalInset = 5;
    static const CHAR16 text[] = u"\x1b[1;32;0mCPU";
    label->SetText(text);
    EXPECT_EQ(node->GetWidth(), Width(u"CPU") + 10);
    auto* fitted = new CLabel(root);
    fitted->GetNode()->SetAutoSize(1);
    fitted->SetText(u"Memory");
    EXPECT_EQ(fitted->GetNode()->GetWidth(), Width(u"Memory"));
    EXPECT_EQ(fitted->GetNode()->GetHeight(), 26);
    // An empty text on a label without text changes nothing.
    auto* empty = new CLabel(root);
    empty->GetNode()->SetWidth(7);
    empty->GetNode()->SetAutoSizeWidth(1);
    empty->SetText(u"");
    EXPECT_EQ(empty->GetNode()->GetWidth(), 7);
    for (CLabel* l : {label, fitted, empty})
        l->Release();
}

TEST_F(LabelTest, ALabelDrawsInItsForegroundColourAlignedInItsNode) {
    auto* label = new CLabel(root);
    CDrawNode* node = label->GetNode();
    node->SetWidth(200);
    node->SetHeight(40);
    node->SetForegroundColor(0xFF00FF00);
    label->mHorizontalAlignment = 2;
    label->SetText(u"Save");
    root->UpdateLayer();
    const SkBitmap& layer = node->GetLayer()->mBitmap;
    int left = 0, right = 0, green = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++) {
            UINT32 p = layer.getPixel32(x, y);
            if (p == 0)
                continue;
            (x < 100 ? left : right)++;
            green += p == 0xFF00FF00u;
        }
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 50);
    EXPECT_GT(green, 20);
    // An empty text with the caret shown draws only the caret.
    label->SetText(u"");
    label->mCaretShown = 1;
    node->Invalidate();
    root->UpdateLayer();
    int inked = 0;
    for (int y = 0; y < 40; y++)
        inked += node->GetLayer()->mBitmap.getPixel32(0, y) != 0;
    EXPECT_GE(inked, 14);
    label->Release();
}

TEST_F(LabelTest, AMiddleAlignedTextStandsInTheMiddleOfATallNode) {
    auto* label = new CLabel(root);
    CDrawNode* node = label->GetNode();
    node->SetWidth(200);
    node->SetHeight(100);
    node->SetForegroundColor(0xFFFFFFFF);
    label->SetText(u"Exit");
    root->UpdateLayer();
    const SkBitmap& layer = node->GetLayer()->mBitmap;
    int top = 100, bottom = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++)
            if (layer.getPixel32(x, y) != 0) {
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
    // The ink of "Exit" (cap height about 13) lies around the middle, not at the bottom.
    EXPECT_NEAR((top + bottom) / 2, 50, 6);
    label->Release();
}

// Rows of the layer that hold ink, as runs of rows: one run per line of capitals.
std::vector<std::pair<int, int>> InkedRowRuns(const SkBitmap& layer) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < layer.height(); y++) {
        bool inked = false;
        for (int x = 0; x < layer.width() && !inked; x++)
            inked = layer.getPixel32(x, y) != 0;
        if (!inked)
            continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.push_back({y, y});
    }
    return runs;
}

// A text wider than its one-line box: with the fit it is drawn whole at a smaller size (one
// line, its last letter inside the box), never below three quarters of its size (then it is
// cut and ended with an ellipsis); without the fit the box cuts through two lines; a
// box of two lines' height breaks it into two lines as before.
TEST_F(LabelTest, AOneLineFitDrawsAWideTextSmallerDownToThreeQuarters) {
    struct Case {
        UINT8 fit;
        INT32 height;
        const char16_t* text;
        size_t lines;
        int leastRight, mostRight;  // the ink's rightmost column
    };
    const Case cases[] = {
        {1, 18, u"Hardware Monitor", 1, 125, 140},
        {0, 18, u"Hardware Monitor", 2, 0, 100},
        {1, 40, u"Hardware Monitor", 2, 0, 140},
        {1, 18, u"Hardware Monitor of the Board", 1, 100, 140},
    };
    for (const Case& c : cases) {
        auto* label = new CLabel(root);
        CDrawNode* node = label->GetNode();
        node->SetWidth(141);
        node->SetHeight(c.height);
        node->SetForegroundColor(0xFFFFFFFF);
        label->mFontSize = 16;
        label->mFitOneLine = c.fit;
        label->SetText(reinterpret_cast<const CHAR16*>(c.text));
        root->UpdateLayer();
        const SkBitmap& layer = node->GetLayer()->mBitmap;
        int right = -1;
        for (int y = 0; y < layer.height(); y++)
            for (int x = 0; x < layer.width(); x++)
                if (layer.getPixel32(x, y) != 0 && x > right)
                    right = x;
        EXPECT_EQ(InkedRowRuns(layer).size(), c.lines) << int(c.fit) << " " << c.height;
        EXPECT_GE(right, c.leastRight) << int(c.fit) << " " << c.height;
        EXPECT_LE(right, c.mostRight) << int(c.fit) << " " << c.height;
        label->SetText(nullptr);
        label->Release();
    }
}

// A label that sizes itself to its text (as a button's does) in a parent of fixed size lower
// than two lines: a text too wide for the parent takes one line at a smaller size, ended
// with an ellipsis where even that does not fit (spaces before it dropped), and the label is
// no wider than the parent; a text that fits keeps its size; a parent of two lines' height
// is left as it was (the whole text).
TEST_F(LabelTest, ALabelSizedToItsTextFitsOneLineIntoAParentLowerThanTwoLines) {
    struct Case {
        INT32 width, height;
        const char16_t* text;
        const char16_t* drawn;
        size_t lines;  // rows of ink
    };
    const Case cases[] = {
        {120, 29, u"Secure Boot Configuration", u"Secure Boot C\u2026", 1},
        {104, 29, u"Secure Boot Configuration", u"Secure Boot\u2026", 1},
        {120, 29, u"Main", u"Main", 1},
        {120, 29, u"Security", u"Security", 1},
        {120, 60, u"Secure Boot Configuration", u"Secure Boot Configuration", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " in " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        auto* parent = new CDrawNode(root);
        parent->SetWidth(c.width);
        parent->SetHeight(c.height);
        auto* label = new CLabel(parent);
        CDrawNode* node = label->GetNode();
        node->SetForegroundColor(0xFFFFFFFF);
        node->SetAutoSizeHeight(1);
        node->SetAutoSize(1);
        label->mFontSize = 18;
        label->mFitOneLine = 1;
        label->SetText(reinterpret_cast<const CHAR16*>(c.text));
        root->UpdateLayer();
        ASSERT_NE(label->mLayout.Plain, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(label->mLayout.Plain)), c.drawn);
        EXPECT_EQ(InkedRowRuns(node->GetLayer()->mBitmap).size(), c.lines);
        if (c.height < 2 * 18) {
            EXPECT_LE(node->GetWidth(), c.width);
            EXPECT_LE(node->GetHeight(), c.height);
        }
        label->SetText(nullptr);
        label->Release();
        root->RemoveChild(parent);
    }
}

// Every line mode with every vertical alignment, in a node much taller than the text: the
// lines the mode draws all show, and the block stands where the alignment puts it.
TEST_F(LabelTest, EveryLineModeShowsItsLinesWhereverItIsAligned) {
    struct Case {
        UINT8 multiLine, wordWrap;
        const char16_t* text;
        size_t lines;
    };
    const Case cases[] = {
        {1, 1, u"HH HH HH", 3},   // words: one word a line
        {1, 0, u"HHHHHHHHH", 3},  // characters: the third H reaches the width and stays
        {0, 1, u"HH HH HH", 1},   // one line, overflowing
        {0, 0, u"HHHHHHHHH", 1},
    };
    for (const Case& c : cases) {
        for (INT32 alignment : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(c.multiLine) + std::to_string(c.wordWrap) + " aligned " +
                         std::to_string(alignment));
            auto* label = new CLabel(root);
            CDrawNode* node = label->GetNode();
            node->SetWidth(Width(u"HH") + 1);
            node->SetHeight(200);
            node->SetForegroundColor(0xFFFFFFFF);
            label->mMultiLine = c.multiLine;
            label->mWordWrap = c.wordWrap;
            label->mVerticalAlignment = alignment;
            label->SetText(reinterpret_cast<const CHAR16*>(c.text));
            root->UpdateLayer();
            auto runs = InkedRowRuns(node->GetLayer()->mBitmap);
            ASSERT_EQ(runs.size(), c.lines);
            const int middle = (runs.front().first + runs.back().second) / 2;
            const int expected = alignment == 0 ? 0 : alignment == 1 ? 100 : 200;
            const int block = static_cast<int>(c.lines) * 22;  // 18 + 4 a line
            EXPECT_NEAR(middle, alignment == 0 ? block / 2 : alignment == 1 ? expected : expected - block / 2, 8);
            label->Release();
        }
    }
}

// The drop shadow is drawn in the shadow colour, whatever colour escapes the text carries,
// and the blur spreads the text's ink.
TEST_F(LabelTest, TheShadowKeepsItsColourAndTheBlurSpreadsTheInk) {
    auto inkBounds = [](const SkBitmap& layer, UINT32 background) {
        int left = layer.width(), right = -1;
        for (int y = 0; y < layer.height(); y++)
            for (int x = 0; x < layer.width(); x++)
                if (layer.getPixel32(x, y) != background) {
                    left = x < left ? x : left;
                    right = x > right ? x : right;
                }
        return right - left;
    };
    const CHAR16 text[] = {27, '[', '1', ';', '4', '5', ';', '0', 'm', 'S', 'a', 'v', 'e', 0};  // white
    auto* label = new CLabel(root);
    CDrawNode* node = label->GetNode();
    node->SetWidth(120);
    node->SetHeight(40);
    node->SetBackgroundColor(0xFF0000FF);
    node->SetForegroundColor(0xFFFFFFFF);
    node->SetDrawShadow(1);
    label->SetText(text);
    root->UpdateLayer();
    int dark = 0;
    const SkBitmap& layer = node->GetLayer()->mBitmap;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 120; x++)
            dark += (layer.getPixel32(x, y) & 0xFF) < 0xC0;  // the black shadow over blue
    EXPECT_GT(dark, 20);

    node->SetDrawShadow(0);
    node->Invalidate();
    root->UpdateLayer();
    const int sharp = inkBounds(node->GetLayer()->mBitmap, 0xFF0000FF);
    label->mBlurOn = 1;
    label->mBlurRadius = 3;
    node->Invalidate();
    root->UpdateLayer();
    EXPECT_GT(inkBounds(node->GetLayer()->mBitmap, 0xFF0000FF), sharp + 2);
    label->Release();
}

TEST_F(LabelTest, TheTooltipSizesItsBoxAroundItsLabelAndTheCursorIsAPictureNode) {
    auto* tooltip = new CTooltip(root);
    CDrawNode* box = tooltip->GetNode();
    EXPECT_FALSE(box->GetVisible());
    CHAR16 text[] = u"Press F10 to save";
    ASSERT_EQ(tooltip->SetText(text), EFI_SUCCESS);
    text[0] = u'X';  // the tooltip keeps a copy
    EXPECT_EQ(tooltip->mText[0], u'P');
    CDrawNode* labelNode = tooltip->mLabel->GetNode();
    EXPECT_EQ(box->GetWidth(), labelNode->GetWidth() + 6);
    EXPECT_EQ(box->GetHeight(), labelNode->GetHeight() + 6);
    // As wide as its one line of text, not the 100 pixels it was built with.
    SkPaint small = paint;
    small.setTextSize(12);
    EXPECT_EQ(labelNode->GetWidth(), MeasureTextWidth(tooltip->mText, tooltip->mText + 17, &small) + 2);
    EXPECT_EQ(labelNode->GetHeight(), 16 + 4);  // one line of 12 + 4
    box->SetX(50);
    box->SetY(60);
    EXPECT_EQ(labelNode->GetX(), 3);
    EXPECT_EQ(labelNode->GetAbsoluteY(), 63);
    tooltip->Release();

    CComponent* cursor = InitCursorComponent(root);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->mReferenceCount, 2);
    EXPECT_EQ(cursor->GetNode()->GetWidth(), 32);
    EXPECT_TRUE(cursor->GetNode()->GetShowImage());
    cursor->Release();
}

}  // namespace
