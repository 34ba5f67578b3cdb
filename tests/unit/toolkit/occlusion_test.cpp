// Composing the back buffer with the layers' row tables and the occlusion map: what a later
// opaque layer hides is left out, and every frame still has the bytes of the plain compose
// (the kit's blend of every layer, row by row, in drawing order).
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gfx/canvas.h"
#include "tests/unit/toolkit/toolkit_fixture.h"
#include "toolkit/component.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/layer_surface.h"
#include "toolkit/occlusion.h"
#include "toolkit/screen_manager.h"

namespace {

constexpr INT32 kWidth = 160;
constexpr INT32 kHeight = 120;

struct PaintComponent final : CComponent {
    std::function<void(SkCanvas*)> paint;
    explicit PaintComponent(std::function<void(SkCanvas*)> p) : paint(std::move(p)) {}
    VOID Paint(SkCanvas* canvas) override { paint(canvas); }
};

class OcclusionTest : public ToolkitTest {
protected:
    OcclusionTest() {
        root = new CDrawNode(nullptr);
        root->SetWidth(kWidth);
        root->SetHeight(kHeight);
        EXPECT_EQ(GetScreenManager()->BeginSession(root, nullptr, nullptr), EFI_SUCCESS);
    }
    ~OcclusionTest() override { root->Release(); }

    CDrawNode* Node(CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h, std::function<void(SkCanvas*)> paint) {
        auto* node = new CDrawNode(parent);
        node->SetX(x);
        node->SetY(y);
        node->SetWidth(w);
        node->SetHeight(h);
        if (paint) {
            auto* component = new PaintComponent(std::move(paint));
            node->SetComponent(component);
            component->Release();
            node->SetHasContent(1);
        }
        nodes.push_back(node);
        return node;
    }
    static std::function<void(SkCanvas*)> Solid(UINT32 colour) {
        return [colour](SkCanvas* canvas) { canvas->drawColor(colour); };
    }
    // A round box with an outline, the shape of most widgets.
    CDrawNode* Box(CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 fill) {
        auto* element = new CElement(parent);
        element->mShadowMargin = 2;
        element->mCornerRadius = 6;
        element->mFillColor = fill;
        CDrawNode* node = element->GetNode();
        node->SetX(x);
        node->SetY(y);
        node->SetWidth(w);
        node->SetHeight(h);
        element->Release();
        nodes.push_back(node);
        return node;
    }

    // Composes the rectangles into the back buffer; returns the frame.
    std::vector<UINT32> Compose(std::vector<SkRect> rects) {
        CScreenManager* manager = GetScreenManager();
        root->UpdateLayer();
        manager->mDirtyCount = static_cast<UINT32>(rects.size());
        for (size_t i = 0; i < rects.size(); i++)
            manager->mDirtyRects[i] = rects[i];
        manager->OnBroadcast(GUI_BROADCAST_COMPOSE, 1);
        return Frame(manager->mBackBuffer);
    }
    static std::vector<UINT32> Frame(const SkBitmap& bitmap) {
        std::vector<UINT32> pixels(static_cast<size_t>(kWidth) * kHeight);
        std::memcpy(pixels.data(), bitmap.getPixels(), pixels.size() * 4);
        return pixels;
    }

    struct Scene {
        CDrawNode* background;
        CDrawNode* card;
        CDrawNode* cover;
        CDrawNode* stray;
    };
    // Every way a layer can be drawn, over and under opaque layers; with `sampled`, also
    // the layers drawn through the kit's sampling (rotated, colour-matrixed, flattened),
    // whose frames are composed node by node rather than band by band.
    Scene BuildScene(bool sampled);
    VOID ExpectThePlainComposesBytes();

    CDrawNode* root = nullptr;
    std::vector<CDrawNode*> nodes;
};

OcclusionTest::Scene OcclusionTest::BuildScene(bool sampled) {
    auto node = [this](CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h, std::function<void(SkCanvas*)> paint) {
        return Node(parent, x, y, w, h, std::move(paint));
    };
    auto box = [this](CDrawNode* parent, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 fill) {
        return Box(parent, x, y, w, h, fill);
    };
    Scene scene = {};
    // An opaque background with stripes (copied, no solid run), then one of a single colour.
    scene.background = node(root, 0, 0, kWidth, kHeight, [](SkCanvas* canvas) {
        canvas->drawColor(0xFF102030);
        SkPaint stripe;
        stripe.setColor(0xFF405060);
        for (int x = 0; x < kWidth; x += 7)
            canvas->drawRect(SkRect::MakeXYWH(SkIntToScalar(x), 0, 3, kHeight), stripe);
    });
    scene.background->SetOpaqueLayer(1);
    CDrawNode* plain = node(scene.background, 0, 90, kWidth, 30, Solid(0xFF203040));
    plain->SetOpaqueLayer(1);
    // Round boxes, the later one over the earlier, with a half-transparent box between them.
    scene.card = box(scene.background, 10, 10, 60, 40, 0xFF2F4F80);
    box(scene.background, 20, 15, 30, 30, 0x80FFFFFF);
    scene.cover = box(scene.background, 30, 20, 60, 40, 0xFFE09A28);
    // A half-transparent group whose opaque child hides nothing and is hidden.
    CDrawNode* faded = node(scene.background, 5, 55, 50, 30, Solid(0xFF00FF00));
    faded->SetAlpha(128);
    node(faded, 5, 5, 20, 20, Solid(0xFFFF00FF));
    node(scene.background, 0, 60, 30, 20, Solid(0xFF0000FF));  // over the group
    // A clipping parent whose opaque child sticks out over the card: only the part inside
    // the parent is drawn, so only that part hides anything.
    CDrawNode* clip = node(scene.background, 40, 5, 40, 30, nullptr);
    clip->SetClipChildren(1);
    node(clip, -20, 5, 40, 20, Solid(0xFFFFFFFF));
    // Neither of these is drawn: an invisible node and the child of a node of no size.
    node(scene.background, 100, 40, 50, 40, Solid(0xFF000000))->SetVisible(0);
    CDrawNode* empty = node(scene.background, 0, 0, 0, 0, nullptr);
    scene.stray = node(empty, 110, 50, 40, 30, Solid(0xFF808080));
    if (sampled) {
        // Drawn through the kit's sampling: a rotated node and a node with a colour matrix,
        // each with an opaque child; and a flattened group.
        CDrawNode* turned = node(scene.background, 105, 45, 30, 20, Solid(0xFFC0C000));
        turned->SetRotation(30);
        turned->SetPivotX(15);
        turned->SetPivotY(10);
        node(turned, 5, 5, 10, 10, Solid(0xFF00C0C0));
        CDrawNode* tinted = node(scene.background, 120, 70, 30, 30, Solid(0xFF806040));
        const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        tinted->SetColorMatrix(swap);
        tinted->SetUseColorMatrix(1);
        CDrawNode* group = node(scene.background, 95, 85, 40, 30, Solid(0xFF445566));
        group->SetFlattenSubtree(1);
        node(group, 10, 10, 20, 10, Solid(0xFFAA0000));
    }
    // A layer its component leaves blank: composing it changes nothing.
    node(scene.background, 60, 70, 30, 20, [](SkCanvas*) {});
    // A small node whose child sticks out far below it, into areas the node does not reach.
    CDrawNode* holder = node(scene.background, 100, 0, 10, 10, Solid(0x80FF8000));
    node(holder, 15, 95, 30, 15, Solid(0x8000FF80));
    node(scene.background, 60, 70, 30, 20, [](SkCanvas*) {});
    // Small round shapes: their opaque runs are too short to hide anything.
    node(scene.background, 70, 62, 40, 26, [](SkCanvas* canvas) {
        SkPaint dot;
        dot.setAntiAlias(true);
        dot.setColor(0xFFFFEE00);
        for (int i = 0; i < 4; i++)
            canvas->drawCircle(SkIntToScalar(5 + 10 * i), 13, 4.5f, dot);
    });
    // Pixels written straight into a layer, and over the lot an opaque node with alpha.
    CDrawNode* written = node(scene.background, 140, 0, 20, 20, nullptr);
    auto* pixels = static_cast<UINT32*>(written->GetLayerPixels());
    for (int i = 0; i < 20 * 20; i++)
        pixels[i] = i % 3 == 0 ? 0xFF00FF00u : 0;
    written->SetKeepLayerContents(1);
    CDrawNode* veil = node(scene.background, 0, 100, 80, 20, Solid(0xFF000000));
    veil->SetAlpha(200);
    return scene;
}

VOID OcclusionTest::ExpectThePlainComposesBytes() {
    const std::vector<std::vector<SkRect>> cases = {
        {SkRect::MakeWH(kWidth, kHeight)},
        // Overlapping areas (each pixel of the overlap is drawn twice) and a separate one.
        {SkRect::MakeLTRB(0, 0, 60, 50), SkRect::MakeLTRB(40, 30, 120, 100), SkRect::MakeLTRB(130, 0, 160, 20)},
        {SkRect::MakeLTRB(35, 25, 85, 55)},  // inside the cover
        {SkRect::MakeLTRB(10.5f, 10, 100.5f, 70)},  // fractional: drawn by sampling
        // Small areas away from the clipping nodes (the boxes' inner nodes, the clipping
        // parent): the walk leaves their subtrees out.
        {SkRect::MakeLTRB(2, 92, 30, 118)},
        {SkRect::MakeLTRB(120, 100, 160, 120), SkRect::MakeLTRB(95, 20, 100, 25)},
    };
    std::vector<std::vector<UINT32>> before, after;
    for (const auto& rects : cases) {
        before.push_back(Frame(GetScreenManager()->mBackBuffer));
        after.push_back(Compose(rects));
    }
    // The same layers, their pixels handed out (no tables), composed node by node into
    // another canvas (no occlusion map): the plain compose.
    for (CDrawNode* n : nodes)
        (void)n->GetLayer();
    for (size_t c = 0; c < cases.size(); c++) {
        SkBitmap reference;
        ASSERT_TRUE(reference.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight));
        ASSERT_TRUE(reference.allocPixels());
        std::memcpy(reference.getPixels(), before[c].data(), before[c].size() * 4);
        SkCanvas canvas(reference);
        SkRect clip = SkRect::MakeWH(kWidth, kHeight);
        root->Compose(&canvas, static_cast<UINT32>(cases[c].size()), cases[c].data(), &clip, 0, 0);
        std::vector<UINT32> expected = Frame(reference);
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); i++)
            differing += expected[i] != after[c][i];
        EXPECT_EQ(differing, 0u) << "case " << c;
    }
}

TEST_F(OcclusionTest, FramesComposedBandByBandKeepTheBytesOfThePlainCompose) {
    BuildScene(/*sampled=*/false);
    root->UpdateLayer();
    const SkRect screen = SkRect::MakeWH(kWidth, kHeight);
    COcclusionMap map;
    map.Build(root, GetScreenManager()->mCanvas, screen, 1, &screen);
    EXPECT_TRUE(map.CanComposeInBands());
    ExpectThePlainComposesBytes();
}

TEST_F(OcclusionTest, FramesComposedNodeByNodeKeepTheBytesOfThePlainCompose) {
    BuildScene(/*sampled=*/true);
    root->UpdateLayer();
    const SkRect screen = SkRect::MakeWH(kWidth, kHeight);
    COcclusionMap map;
    map.Build(root, GetScreenManager()->mCanvas, screen, 1, &screen);
    EXPECT_TRUE(map.IsActive());
    EXPECT_FALSE(map.CanComposeInBands());
    ExpectThePlainComposesBytes();
}

// Every pixel of `area` lies in exactly one part or under the opaque rectangle of an
// occluder drawn after the layer of that order.
VOID ExpectPartsAndCoresTile(const COcclusionMap& map, UINT32 order, const SkIRect& area, const SkIRect* parts,
                             UINT32 count) {
    for (INT32 y = area.fTop; y < area.fBottom; y++) {
        for (INT32 x = area.fLeft; x < area.fRight; x++) {
            UINT32 inParts = 0;
            for (UINT32 i = 0; i < count; i++)
                inParts += parts[i].contains(x, y) ? 1 : 0;
            bool covered = false;
            for (UINT32 i = 0; i < map.GetCount(); i++)
                covered = covered || (map.GetOccluder(i).Order > order && map.GetOccluder(i).Core.contains(x, y));
            ASSERT_TRUE(inParts == 1 || (inParts == 0 && covered)) << x << "," << y << ": " << inParts;
        }
    }
}

TEST_F(OcclusionTest, WhatALaterOpaqueRectangleCoversIsLeftOutBeforeTheRowsAreWalked) {
    Scene scene = BuildScene(/*sampled=*/false);
    // Four staggered rows of opaque tiles, each just large enough to count: more cuts
    // than a layer's area is cut into, so the cutting stops part way.
    std::vector<CDrawNode*> tiles;
    for (INT32 row = 0; row < 4; row++)
        for (INT32 x = (row % 2) * kShortestHiddenRun; x < kWidth; x += 2 * kShortestHiddenRun)
            tiles.push_back(
                Node(scene.background, x, 50 + row * 5, kShortestHiddenRun, kFewestCoreRows, Solid(0xFF00A0A0)));
    root->UpdateLayer();
    // The cover's rectangle is opaque throughout and holds at least the rows between its
    // round corners (radius 6 inside the 2-pixel inset).
    CLayerSurface* cover = scene.cover->mLayer;  // GetLayer would hand its pixels out
    ASSERT_NE(cover, nullptr);
    ASSERT_NE(cover->GetRowSpans(), nullptr);
    const SkIRect core = cover->GetOpaqueCore();
    for (INT32 y = core.fTop; y < core.fBottom; y++)
        for (INT32 x = core.fLeft; x < core.fRight; x++)
            ASSERT_EQ(*cover->mBitmap.getAddr32(x, y) >> 24, 0xFFu) << x << "," << y;
    EXPECT_TRUE(core.contains(SkIRect::MakeLTRB(2, 8, 58, 32)));
    // Its ink bounds hold the box, and nothing is drawn outside them.
    const SkIRect ink = cover->GetInkBounds();
    EXPECT_TRUE(ink.contains(SkIRect::MakeLTRB(2, 2, 58, 38)));
    for (INT32 y = 0; y < cover->mBitmap.height(); y++)
        for (INT32 x = 0; x < cover->mBitmap.width(); x++)
            if (!ink.contains(x, y))
                ASSERT_EQ(*cover->mBitmap.getAddr32(x, y), 0u) << x << "," << y;

    const SkRect screen = SkRect::MakeWH(kWidth, kHeight);
    COcclusionMap map;
    map.Build(root, GetScreenManager()->mCanvas, screen, 1, &screen);
    ASSERT_TRUE(map.IsActive());
    // The card under the cover: what is left of it meets none of the cover's rectangle.
    SkIRect parts[kMostUncoveredParts];
    const SkIRect cardArea = SkIRect::MakeLTRB(10, 10, 70, 50);
    COcclusionCursor card(&map, scene.card->mComposeOrder, cardArea);
    const UINT32 cardParts = card.UncoveredParts(parts);
    SkIRect onScreen = core;
    onScreen.offset(30, 20);
    for (UINT32 i = 0; i < cardParts; i++)
        EXPECT_FALSE(SkIRect::Intersects(parts[i], onScreen)) << i;
    ExpectPartsAndCoresTile(map, scene.card->mComposeOrder, cardArea, parts, cardParts);
    // The background's rows under the tiles: cut around the first tiles only, the rest
    // left to the rows.
    std::vector<SkIRect> tileAreas;
    for (CDrawNode* tile : tiles)
        tileAreas.push_back(SkIRect::MakeXYWH(tile->GetAbsoluteX(), tile->GetAbsoluteY(), kShortestHiddenRun,
                                              kFewestCoreRows));
    const SkIRect strip = SkIRect::MakeLTRB(0, 48, kWidth, 72);
    COcclusionCursor background(&map, scene.background->mComposeOrder, strip);
    const UINT32 stripParts = background.UncoveredParts(parts);
    EXPECT_GT(stripParts, 1u);
    EXPECT_LE(stripParts, kMostUncoveredParts);
    ExpectPartsAndCoresTile(map, scene.background->mComposeOrder, strip, parts, stripParts);
    bool tileLeft = false;  // a tile the cutting did not reach, left to the rows
    for (const SkIRect& tile : tileAreas)
        for (UINT32 i = 0; i < stripParts; i++)
            tileLeft = tileLeft || SkIRect::Intersects(tile, parts[i]);
    EXPECT_TRUE(tileLeft);
    // A tile hides all of itself from the background and nothing of a later tile.
    COcclusionCursor last(&map, tiles.back()->mComposeOrder, tileAreas.back());
    ASSERT_EQ(last.UncoveredParts(parts), 1u);
    EXPECT_TRUE(parts[0] == tileAreas.back());

    ExpectThePlainComposesBytes();
}

TEST_F(OcclusionTest, OnlyLayersCopiedWholeAtFullAlphaHideAndOnlyWhereTheyAreDrawn) {
    Scene scene = BuildScene(/*sampled=*/true);
    CScreenManager* manager = GetScreenManager();
    root->UpdateLayer();
    const SkRect screen = SkRect::MakeWH(kWidth, kHeight);
    COcclusionMap map;
    map.Build(root, manager->mCanvas, screen, 1, &screen);
    ASSERT_TRUE(map.IsActive());
    // The two opaque backgrounds, the two opaque boxes (round, so by rows: their fills
    // inside the 2-pixel inset), the clipped child inside its parent, the solid node over
    // the faded group; nothing else.
    std::vector<SkIRect> areas;
    for (UINT32 i = 0; i < map.GetCount(); i++)
        areas.push_back(map.GetOccluder(i).Area);
    const std::vector<SkIRect> expected = {
        SkIRect::MakeLTRB(0, 0, 160, 120), SkIRect::MakeLTRB(0, 90, 160, 120), SkIRect::MakeLTRB(12, 12, 68, 48),
        SkIRect::MakeLTRB(32, 22, 88, 58),  SkIRect::MakeLTRB(0, 60, 30, 80),   SkIRect::MakeLTRB(40, 10, 60, 30),
    };
    EXPECT_EQ(areas.size(), expected.size());
    for (size_t i = 0; i < areas.size() && i < expected.size(); i++)
        EXPECT_TRUE(areas[i] == expected[i]) << i << ": " << areas[i].fLeft << "," << areas[i].fTop << ","
                                              << areas[i].fRight << "," << areas[i].fBottom;
    EXPECT_EQ(scene.stray->mComposeOrder, 0u);  // never drawn, never hidden

    // The card's row 20 loses what the clipped child hides inside its parent, from 40 to 60
    // (not from 20, where the child sticks out of the parent and is not drawn); its row 40
    // what the cover hides, the cover's fill from its 2-pixel inset.
    COcclusionCursor card(&map, scene.card->mComposeOrder, SkIRect::MakeLTRB(10, 10, 70, 50));
    ASSERT_EQ(card.VisiblePieces(20, 12, 68), 2u);
    EXPECT_EQ(card.GetPieceLeft(0), 12);
    EXPECT_EQ(card.GetPieceRight(0), 40);
    EXPECT_EQ(card.GetPieceLeft(1), 60);
    ASSERT_EQ(card.VisiblePieces(40, 12, 68), 1u);
    EXPECT_EQ(card.GetPieceRight(0), 32);
    // The cover hides nothing of itself, nor does anything after it.
    COcclusionCursor cover(&map, scene.cover->mComposeOrder, SkIRect::MakeLTRB(30, 20, 90, 60));
    ASSERT_EQ(cover.VisiblePieces(40, 32, 88), 1u);
    EXPECT_EQ(cover.GetPieceRight(0), 88);
    // Row 20 of the background: the card's and the child's runs together.
    COcclusionCursor background(&map, scene.background->mComposeOrder, SkIRect::MakeWH(kWidth, kHeight));
    ASSERT_EQ(background.VisiblePieces(20, 0, kWidth), 2u);
    EXPECT_EQ(background.GetPieceRight(0), 12);
    EXPECT_EQ(background.GetPieceLeft(1), 68);

    // A blur behind a node reads the back buffer between layers: nothing is left out.
    scene.stray->SetBlurBehind(1);
    map.Build(root, manager->mCanvas, screen, 1, &screen);
    EXPECT_FALSE(map.IsActive());
    scene.stray->SetBlurBehind(0);
    const SkRect fractional = SkRect::MakeLTRB(0, 0, 10.5f, 10);
    map.Build(root, manager->mCanvas, screen, 1, &fractional);
    EXPECT_FALSE(map.IsActive());
}

}  // namespace
