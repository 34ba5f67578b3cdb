// The kit against Cairo: the same scenes drawn by both must agree exactly on interiors and
// within a stated tolerance on anti-aliased edges, where the two rasterizers sample coverage
// differently (FreeType integrates exact cell areas; Cairo's scan converter subsamples rows).
#include <gtest/gtest.h>

#include <cmath>

#include "cairo_compare.h"
#include "platform/gfx/canvas.h"
#include "platform/host/host_firmware.h"

namespace {

using gfxtest::CairoColor;
using gfxtest::Comparison;
using gfxtest::RenderAndCompare;

// Largest channel difference allowed on an edge pixel: an eighth of full coverage.
constexpr int kEdgeTolerance = 32;
// Where edges cross inside one pixel, an area rasterizer adds the signed areas of the
// crossing edges, so such a pixel may be far off (the star's inner corners, where winding 2
// meets winding 0). Allowed per scene with crossings; a wrong shape fails by hundreds.
constexpr int kCrossingPixels = 12;
constexpr double kPi = 3.14159265358979323846;

// The strict check, for scenes whose edges don't cross. The two counts come from the tolerance
// given to RenderAndCompare, so a scene that needs a wider one must pass it there. The mean limit
// catches an error too small for the tolerance but spread over many pixels.
void ExpectClose(const Comparison& c, int /*edgeTolerance*/ = kEdgeTolerance, double meanLimit = 0.5) {
    EXPECT_EQ(c.interiorMismatches, 0) << c.firstMismatch;
    EXPECT_EQ(c.edgeOverTolerance, 0) << c.firstMismatch << " worst " << c.worstDifference;
    EXPECT_LT(c.meanDifference, meanLimit);
}

// Googletest builds a new fixture for each test, so the firmware stands before the test body runs
// and goes away after it.
class CanvasCairoTest : public ::testing::Test {
protected:
    host::HostFirmware mFirmware;
};

// One row of the fill test. The name reaches a failure message through SCOPED_TRACE, and the two
// flags and the colour are handed to both renderers.
struct FillCase {
    const char* name;
    bool evenOdd;
    bool antiAlias;
    SkColor color;
};

// Five points, each 144 degrees on from the last, so the outline goes round the centre twice (5 *
// 144 = 720). The inner pentagon thus has winding 2: the winding rule fills it and even-odd leaves
// it open. With y growing downward, the start angle of -90 degrees is the top point.
void StarPath(SkPath* path, double cx, double cy, double radius) {
    for (int i = 0; i < 5; i++) {
        double angle = -kPi / 2 + i * 4 * kPi / 5;
        // Computed in double and rounded to float once. For centre (60.3, 57.1) and radius 50, i =
        // 0 gives (60.3, 7.1) and i = 1, at 54 degrees, gives about (89.7, 97.5).
        float x = static_cast<float>(cx + radius * cos(angle)), y = static_cast<float>(cy + radius * sin(angle));
        if (i == 0)
            path->moveTo(x, y);
        else
            path->lineTo(x, y);
    }
    // Closing draws the fifth edge, from the last point back to the top one.
    path->close();
}

// The twin of StarPath; change both together, down to the order of the points, since the direction
// of travel decides the winding. It appends to the current Cairo path and doesn't fill, so the
// caller can add more contours under the same fill rule.
void CairoStar(cairo_t* cr, double cx, double cy, double radius) {
    for (int i = 0; i < 5; i++) {
        double angle = -kPi / 2 + i * 4 * kPi / 5;
        // The same float coordinates the kit gets.
        double x = static_cast<float>(cx + radius * cos(angle)), y = static_cast<float>(cy + radius * sin(angle));
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

TEST_F(CanvasCairoTest, FillsFollowTheFillRule) {
    // The even-odd and winding rows share a colour and differ in the fill rule alone. The
    // translucent row would show pixels blended twice, and the aliased row turns coverage off.
    const FillCase cases[] = {
        {"winding", false, true, 0xFF2050C0},
        {"even-odd", true, true, 0xFF2050C0},
        {"translucent", false, true, 0x80C02020},
        {"aliased", true, false, 0xFF10A040},
    };
    for (const FillCase& fill : cases) {
        SCOPED_TRACE(fill.name);
        Comparison c = RenderAndCompare(
            120, 110, 0xFFFFFFFF,
            [&](SkCanvas& canvas) {
                SkPath path;
                StarPath(&path, 60.3, 57.1, 50);
                // A cubic blob with a quad, to exercise the curve tags.
                path.moveTo(10, 100);
                // The blob overlaps the star's lower left leg, for example at (40, 90). There the
                // star runs clockwise (+1) and the blob the other way (-1), so the sum is 0 and
                // the overlap stays empty under the winding rule as well as under even-odd.
                path.cubicTo(30, 70, 50, 120, 70, 95);
                path.quadTo(40, 80, 10, 100);
                // The fill type belongs to the whole path, so it must cover star and blob
                // together; two separate draws would fill the overlap.
                path.setFillType(fill.evenOdd ? SkPath::kEvenOdd_FillType : SkPath::kWinding_FillType);
                SkPaint paint;
                paint.setAntiAlias(fill.antiAlias);
                paint.setColor(fill.color);
                canvas.drawPath(path, paint);
            },
            [&](cairo_t* cr) {
                CairoStar(cr, 60.3, 57.1, 50);
                cairo_move_to(cr, 10, 100);
                // Cairo's path calls have no quadratic, so the second curve below is raised to a
                // cubic: each control point lies two thirds of the way from an end to the
                // quadratic's control point. From (70, 95) that gives (50, 85), and from (10, 100)
                // it gives (30, 86.67). The curve itself is unchanged.
                cairo_curve_to(cr, 30, 70, 50, 120, 70, 95);
                // quadratic (40,80) from (70,95) to (10,100) as a cubic
                cairo_curve_to(cr, 70 + 2.0 / 3 * (40 - 70), 95 + 2.0 / 3 * (80 - 95), 10 + 2.0 / 3 * (40 - 10),
                               100 + 2.0 / 3 * (80 - 100), 10, 100);
                cairo_close_path(cr);
                // Fill rule, antialiasing and source are state of the context, read when
                // cairo_fill runs, so they must be set before it.
                cairo_set_fill_rule(cr, fill.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                cairo_set_antialias(cr, fill.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
                CairoColor(cr, fill.color);
                cairo_fill(cr);
            },
            kEdgeTolerance);
        // Aliased edges are all-or-nothing; the two renderers may disagree on a pixel whose
        // centre lies on the edge, which the mean limit keeps rare.
        if (fill.antiAlias) {
            // ExpectClose isn't used here because it allows no edge pixel over the tolerance, and
            // the star's crossings need a few.
            EXPECT_EQ(c.interiorMismatches, 0) << c.firstMismatch;
            EXPECT_LE(c.edgeOverTolerance, kCrossingPixels) << c.firstMismatch;
            EXPECT_LT(c.meanDifference, 0.5);
        } else
            EXPECT_LT(c.meanDifference, 0.5);
    }
}

// One stroke style spelled for both libraries. The cap and join pairs must name the same shape, or
// the test compares two different strokes.
struct StrokeCase {
    const char* name;
    float width;
    SkPaint::Cap cap;
    SkPaint::Join join;
    cairo_line_cap_t cairoCap;
    cairo_line_join_t cairoJoin;
};

TEST_F(CanvasCairoTest, StrokesMatchWithJoinsAndCaps) {
    const StrokeCase cases[] = {
        {"hairline", 0, SkPaint::kButt_Cap, SkPaint::kMiter_Join, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"round", 9, SkPaint::kRound_Cap, SkPaint::kRound_Join, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND},
        {"miter", 7, SkPaint::kButt_Cap, SkPaint::kMiter_Join, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"bevel-square", 8, SkPaint::kSquare_Cap, SkPaint::kBevel_Join, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL},
    };
    // An open line with two sharp corners, of about 46 degrees at (100, 30) and 60 degrees at (40,
    // 80), so each case shows two joins and two caps.
    const SkPoint polyline[] = {{15, 20}, {100, 30}, {40, 80}, {110, 105}};
    for (const StrokeCase& stroke : cases) {
        SCOPED_TRACE(stroke.name);
        Comparison c = RenderAndCompare(
            130, 130, 0xFFF0F0F0,
            [&](SkCanvas& canvas) {
                SkPaint paint;
                paint.setAntiAlias(true);
                paint.setColor(0xFF202080);
                paint.setStrokeWidth(stroke.width);
                paint.setStrokeCap(stroke.cap);
                paint.setStrokeJoin(stroke.join);
                // The paint still has its default style here. Polygon mode strokes the points as
                // one joined line all the same; setStyle below is needed for the ring, because
                // drawPath follows the style.
                canvas.drawPoints(SkCanvas::kPolygon_PointMode, 4, polyline, paint);
                // A closed curve stroked: joins all round, no caps.
                SkPath ring;
                ring.addCircle(95, 75, 18);
                paint.setStyle(SkPaint::kStroke_Style);
                canvas.drawPath(ring, paint);
            },
            [&](cairo_t* cr) {
                // Width 0 means a one-pixel line to the kit, while Cairo draws nothing for it.
                // This scene has no scale, so a width of 1 is one device pixel.
                cairo_set_line_width(cr, stroke.width == 0 ? 1.0 : stroke.width);
                cairo_set_line_cap(cr, stroke.cairoCap);
                cairo_set_line_join(cr, stroke.cairoJoin);
                // Cairo's default limit is 10, so it has to be set to the one the kit's paint
                // uses. A miter's length ratio is 1 / sin(half the corner angle): about 2.5 and
                // 2.0 for this line. Both are under 4, so both corners keep their points in the
                // miter case.
                cairo_set_miter_limit(cr, 4);
                CairoColor(cr, 0xFF202080);
                cairo_move_to(cr, 15, 20);
                for (int i = 1; i < 4; i++)
                    cairo_line_to(cr, polyline[i].fX, polyline[i].fY);
                // Stroking also clears the path, so the ring below is a second, separate stroke,
                // as it is in the kit. Where ring and line touch, edge pixels are then blended
                // twice on both sides.
                cairo_stroke(cr);
                // A quarter circle drawn as one cubic has its control points about 0.5523 of the
                // radius along the tangents, here 9.94 for radius 18. Four such curves start and
                // end at (113, 75), which is 95 + 18.
                const double k = 0.552284749831 * 18;
                cairo_move_to(cr, 113, 75);
                cairo_curve_to(cr, 113, 75 + k, 95 + k, 93, 95, 93);
                cairo_curve_to(cr, 95 - k, 93, 77, 75 + k, 77, 75);
                cairo_curve_to(cr, 77, 75 - k, 95 - k, 57, 95, 57);
                cairo_curve_to(cr, 95 + k, 57, 113, 75 - k, 113, 75);
                cairo_close_path(cr);
                cairo_stroke(cr);
            },
            kEdgeTolerance);
        ExpectClose(c);
    }
}

TEST_F(CanvasCairoTest, HairlinesStayOnePixelUnderScale) {
    // A hairline ignores the matrix's scale: one device pixel whatever the zoom.
    Comparison c = RenderAndCompare(
        100, 60, 0xFFFFFFFF,
        [](SkCanvas& canvas) {
            // Under this scale the first line lies at device y = 3.125 * 4 = 12.5, the middle of
            // row 12, so a one-pixel line covers that row exactly. The second runs from (8, 20) to
            // (92, 52).
            canvas.scale(4, 4);
            SkPaint paint;
            paint.setAntiAlias(true);
            canvas.drawLine(2, 3.125f, 23, 3.125f, paint);
            canvas.drawLine(2, 5, 23, 13, paint);
        },
        [](cairo_t* cr) {
            // The Cairo side uses device coordinates, already multiplied by 4, and no scale. With
            // a scale set, the width of 1 would become 4 pixels.
            cairo_set_line_width(cr, 1);
            CairoColor(cr, 0xFF000000);
            cairo_move_to(cr, 8, 12.5);
            cairo_line_to(cr, 92, 12.5);
            cairo_move_to(cr, 8, 20);
            cairo_line_to(cr, 92, 52);
            cairo_stroke(cr);
        },
        kEdgeTolerance);
    ExpectClose(c);
}

TEST_F(CanvasCairoTest, RoundRectsAndRectsUnderTransforms) {
    // Each row is a rotation about (80, 70) after a scale about the origin. The shapes must stay
    // inside the 160 by 140 picture: at 1.75 the right edge reaches 90 * 1.75 = 157.5 and the
    // lower stroke ends near 134.
    struct Case {
        const char* name;
        float degrees;
        float scaleX, scaleY;
    } cases[] = {{"plain", 0, 1, 1}, {"scaled", 0, 1.75f, 1.75f}, {"rotated", 23, 1, 1},
                 // A stretched stroke: the pen is stretched too (stroked before the matrix).
                 {"stretched and rotated", 11, 1.6f, 0.8f}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Comparison c = RenderAndCompare(
            160, 140, 0xFF303030,
            [&](SkCanvas& canvas) {
                // Each matrix call takes effect before the ones already made, so points are scaled
                // first and rotated second. Swapping the two calls would skew the shapes in the
                // stretched case.
                canvas.rotate(t.degrees, 80, 70);
                canvas.scale(t.scaleX, t.scaleY);
                SkPaint paint;
                paint.setAntiAlias(true);
                paint.setColor(0xFFE0C040);
                canvas.drawRoundRect(SkRect::MakeLTRB(10.5f, 12.25f, 90, 70), 12, 8, paint);
                paint.setColor(0xC04080FF);
                canvas.drawRect(SkRect::MakeLTRB(40.3f, 30.6f, 70.8f, 60.2f), paint);
                paint.setStyle(SkPaint::kStroke_Style);
                paint.setStrokeWidth(3);
                paint.setColor(0xFF80FF80);
                canvas.drawRoundRect(SkRect::MakeLTRB(20, 50, 75, 75), 6, 6, paint);
            },
            [&](cairo_t* cr) {
                // Rotation about a point, written out: move the pivot to the origin, turn, move
                // back. It must come before cairo_scale to give the kit's order.
                cairo_translate(cr, 80, 70);
                cairo_rotate(cr, t.degrees * kPi / 180);
                cairo_translate(cr, -80, -70);
                cairo_scale(cr, t.scaleX, t.scaleY);
                CairoColor(cr, 0xFFE0C040);
                gfxtest::CairoRoundRect(cr, 10.5, 12.25, 90, 70, 12, 8);
                cairo_fill(cr);
                CairoColor(cr, 0xC04080FF);
                // Cairo takes a width and a height where the kit takes right and bottom. The float
                // suffixes keep the corner at the value the kit gets; 40.3 as a double would be a
                // slightly different number.
                cairo_rectangle(cr, 40.3f, 30.6f, 70.8f - 40.3f, 60.2f - 30.6f);
                cairo_fill(cr);
                CairoColor(cr, 0xFF80FF80);
                // Cairo applies the matrix in force at cairo_stroke to the pen. In the stretched
                // case a width of 3 becomes 4.8 along one axis and 2.4 along the other.
                cairo_set_line_width(cr, 3);
                gfxtest::CairoRoundRect(cr, 20, 50, 75, 75, 6, 6);
                cairo_stroke(cr);
            },
            kEdgeTolerance);
        ExpectClose(c);
    }
}

TEST_F(CanvasCairoTest, ClipPathIsAntiAliasedAndIntersects) {
    Comparison c = RenderAndCompare(
        140, 120, 0xFFFFFFFF,
        [](SkCanvas& canvas) {
            SkPaint paint;
            paint.setAntiAlias(true);
            canvas.save();
            canvas.clipRect(SkRect::MakeLTRB(10, 10, 120, 100));
            // The circle spans x 24.5 to 115.5 and y 14.5 to 105.5. Of the rectangle's sides only
            // the bottom, at y = 100, cuts it, so the final clip is a circle with a flat lower
            // edge.
            SkPath circle;
            circle.addCircle(70, 60, 45.5f);
            canvas.clipPath(circle, SkRegion::kIntersect_Op, /*doAntiAlias=*/true);
            paint.setColor(0xFF0060A0);
            canvas.drawPaint(paint);
            paint.setColor(0xFFFF8000);
            // The round rectangle runs on to x = 135, past the circle, so the clip shapes its
            // right side.
            canvas.drawRoundRect(SkRect::MakeLTRB(50, 20, 135, 80), 10, 10, paint);
            canvas.restore();
            // Outside the clip again after restore.
            paint.setColor(0xFF00A000);
            // The bar starts at y = 104, below the clip's end at 100. It would be missing
            // altogether if restore left the clip in place.
            canvas.drawRect(SkRect::MakeLTRB(0, 104, 140, 116), paint);
        },
        [](cairo_t* cr) {
            cairo_save(cr);
            cairo_rectangle(cr, 10, 10, 110, 90);
            cairo_clip(cr);
            const double r = 45.5, k = 0.552284749831 * r, cx = 70, cy = 60;
            cairo_move_to(cr, cx + r, cy);
            cairo_curve_to(cr, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
            cairo_curve_to(cr, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
            cairo_curve_to(cr, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
            cairo_curve_to(cr, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
            cairo_close_path(cr);
            // Each cairo_clip intersects with the clip before it and clears the path, so two calls
            // give rectangle and circle together.
            cairo_clip(cr);
            CairoColor(cr, 0xFF0060A0);
            cairo_paint(cr);
            CairoColor(cr, 0xFFFF8000);
            gfxtest::CairoRoundRect(cr, 50, 20, 135, 80, 10, 10);
            cairo_fill(cr);
            cairo_restore(cr);
            CairoColor(cr, 0xFF00A000);
            cairo_rectangle(cr, 0, 104, 140, 12);
            cairo_fill(cr);
        },
        // Two anti-aliased coverages multiply on the clip edge, so the difference can add up.
        kEdgeTolerance + 10);
    ExpectClose(c, kEdgeTolerance + 10);
}

// A picture with hard colour changes and translucent pixels.
std::vector<uint32_t> MakeTestPicture(int w, int h) {
    // Pixels are premultiplied 32-bit words, the form Cairo's ARGB32 uses too, so one buffer
    // serves both renderers. The gradients divide by w - 1 and h - 1, so both sizes must be at
    // least 2.
    std::vector<uint32_t> pixels(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Cells of 4 by 3 pixels, every third one along a row or column half transparent.
            unsigned a = ((x / 4 + y / 3) % 3 == 0) ? 0x80 : 0xFF;
            unsigned r = (x * 255) / (w - 1), g = (y * 255) / (h - 1), b = ((x ^ y) & 8) ? 255 : 0;
            pixels[y * w + x] = SkPreMultiplyARGB(a, r, g, b);
        }
    return pixels;
}

// One way to draw the picture. An interiorTolerance of 0 selects the exact checks at the end of
// the test, and allowedTies counts there.
struct BitmapCase {
    const char* name;
    float degrees;
    bool filter;
    unsigned alpha;
    int interiorTolerance;
    int allowedTies;  // rotated centres that land within float rounding of a pixel boundary
};

TEST_F(CanvasCairoTest, TransformedBitmapRects) {
    const int w = 24, h = 18;
    std::vector<uint32_t> pixels = MakeTestPicture(w, h);
    // Bilinear weights: ours are 8-bit, Cairo's 7-bit, so filtered interiors may differ by
    // the last bits; nearest sampling must match exactly.
    const BitmapCase cases[] = {
        {"nearest scaled", 0, false, 255, 0, 0},
        {"nearest rotated", 30, false, 255, 0, 8},
        {"bilinear scaled", 0, true, 255, 3, 0},
        {"bilinear rotated with alpha", -17, true, 160, 3, 0},
    };
    for (const BitmapCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Offsets chosen so that no pixel centre maps exactly onto a source pixel boundary,
        // where the choice of pixel is a tie.
        SkRect dst = SkRect::MakeLTRB(13.3f, 11.2f, 13.3f + w * 4.25f, 11.2f + h * 3.5f);
        Comparison c = RenderAndCompare(
            140, 110, 0xFF204020,
            [&](SkCanvas& canvas) {
                SkBitmap picture;
                picture.setConfig(SkBitmap::kARGB_8888_Config, w, h);
                // The bitmap uses the caller's memory, so the vector has to outlive the drawing.
                picture.setPixels(const_cast<uint32_t*>(pixels.data()));
                canvas.rotate(t.degrees, 70, 55);
                SkPaint paint;
                paint.setAntiAlias(true);
                paint.setFilterBitmap(t.filter);
                paint.setAlpha(t.alpha);
                SkIRect src = SkIRect::MakeWH(w, h);
                canvas.drawBitmapRect(picture, &src, dst, &paint);
            },
            [&](cairo_t* cr) {
                cairo_surface_t* image = cairo_image_surface_create_for_data(
                    reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, w, h,
                    w * 4);
                cairo_translate(cr, 70, 55);
                cairo_rotate(cr, t.degrees * kPi / 180);
                cairo_translate(cr, -70, -55);
                // The clip is set while the units are still device pixels. It gives the picture
                // the antialiased, rotated border that the kit draws for the destination
                // rectangle.
                cairo_rectangle(cr, dst.fLeft, dst.fTop, dst.width(), dst.height());
                cairo_clip(cr);
                cairo_translate(cr, dst.fLeft, dst.fTop);
                // From here one unit is one source pixel: 102 / 24 = 4.25 across and 63 / 18 = 3.5
                // down. A tie across would need x + 0.5 - 13.3 to be a multiple of 4.25; those end
                // in quarters, while x - 12.8 ends in .2 for whole x.
                cairo_scale(cr, dst.width() / w, dst.height() / h);
                cairo_set_source_surface(cr, image, 0, 0);
                // Extend and filter belong to the source pattern, so they come after it is set.
                // Without padding, samples at the border would mix with transparent black from
                // outside the picture.
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(cairo_get_source(cr), t.filter ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
                cairo_paint_with_alpha(cr, t.alpha / 255.0);
                // This drops only the caller's reference; the context's source holds another. The
                // pixels must therefore stay valid as long as the context.
                cairo_surface_destroy(image);
            },
            kEdgeTolerance + 10);
        if (t.interiorTolerance == 0) {
            EXPECT_EQ(c.interiorMismatches, 0) << c.firstMismatch;
            EXPECT_LE(c.edgeOverTolerance, t.allowedTies) << c.firstMismatch;
            EXPECT_LT(c.meanDifference, 1.0);
        } else {
            // With filtering, weights of different precision touch interiors as well, so the check
            // bounds the worst pixel instead of counting mismatches.
            EXPECT_LE(c.worstDifference, kEdgeTolerance + 10) << c.firstMismatch;
            EXPECT_LT(c.meanDifference, 1.0);
        }
    }
}

TEST_F(CanvasCairoTest, ComposeWithAlphaIsExact) {
    // The layer compose: pictures blended with a paint alpha at whole-pixel offsets.
    const int w = 37, h = 29;
    std::vector<uint32_t> pixels = MakeTestPicture(w, h);
    Comparison c = RenderAndCompare(
        100, 80, 0xFF8090A0,
        [&](SkCanvas& canvas) {
            SkBitmap picture;
            picture.setConfig(SkBitmap::kARGB_8888_Config, w, h);
            picture.setPixels(pixels.data());
            // Copies step down and right from (-5, -3), partly off the picture, to (47, 41). The
            // odd ones use alpha 215 and 135; the even ones pass no paint and go in at full
            // strength, so both paths of drawBitmap overlap.
            for (int i = 0; i < 5; i++) {
                SkPaint paint;
                paint.setAlpha(255 - i * 40);
                canvas.drawBitmap(picture, static_cast<float>(i * 13 - 5), static_cast<float>(i * 11 - 3), i % 2 ? &paint : nullptr);
            }
        },
        [&](cairo_t* cr) {
            cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                         CAIRO_FORMAT_ARGB32, w, h, w * 4);
            for (int i = 0; i < 5; i++) {
                cairo_set_source_surface(cr, image, i * 13 - 5, i * 11 - 3);
                cairo_paint_with_alpha(cr, i % 2 ? (255 - i * 40) / 255.0 : 1.0);
            }
            cairo_surface_destroy(image);
        },
        0);
    // Whole-pixel offsets leave no coverage or filtering, so any difference would come from the
    // blend arithmetic. Even one step fails.
    EXPECT_EQ(c.worstDifference, 0) << c.firstMismatch;
}

struct GradientCase {
    const char* name;
    bool radial;
    SkShader::TileMode mode;
    cairo_extend_t extend;
};

TEST_F(CanvasCairoTest, LinearAndRadialGradients) {
    const SkColor colors[3] = {0xFFFF0000, 0xFF00C0FF, 0xFF202020};
    const SkScalar positions[3] = {0, 0.35f, 1};
    const GradientCase cases[] = {
        {"linear clamp", false, SkShader::kClamp_TileMode, CAIRO_EXTEND_PAD},
        {"linear repeat", false, SkShader::kRepeat_TileMode, CAIRO_EXTEND_REPEAT},
        {"linear mirror", false, SkShader::kMirror_TileMode, CAIRO_EXTEND_REFLECT},
        {"radial clamp", true, SkShader::kClamp_TileMode, CAIRO_EXTEND_PAD},
    };
    for (const GradientCase& t : cases) {
        SCOPED_TRACE(t.name);
        Comparison c = RenderAndCompare(
            120, 90, 0xFFFFFFFF,
            [&](SkCanvas& canvas) {
                // The axis is shorter than the picture, so the tile mode matters: the position
                // along it runs from -0.44 at (0, 0) to 2.2 at (120, 90). For the radial case the
                // corners are 75 from the centre, almost twice the radius.
                SkPoint points[2] = {{20, 15}, {70, 40}};
                SkShader* shader = t.radial ? SkGradientShader::CreateRadial({60, 45}, 40, colors, positions, 3, t.mode)
                                            : SkGradientShader::CreateLinear(points, colors, positions, 3, t.mode);
                ASSERT_NE(shader, nullptr);
                SkPaint paint;
                // The paint takes its own reference and setShader returns the shader, so the unref
                // gives up the one from Create.
                paint.setShader(shader)->unref();
                canvas.drawRect(SkRect::MakeLTRB(0, 0, 120, 90), paint);
            },
            [&](cairo_t* cr) {
                // An inner circle of radius 0 on the same centre makes Cairo's two-circle gradient
                // a plain radial one.
                cairo_pattern_t* pattern = t.radial ? cairo_pattern_create_radial(60, 45, 0, 60, 45, 40)
                                                    : cairo_pattern_create_linear(20, 15, 70, 40);
                for (int i = 0; i < 3; i++)
                    cairo_pattern_add_color_stop_rgba(pattern, positions[i], SkColorGetR(colors[i]) / 255.0,
                                                      SkColorGetG(colors[i]) / 255.0, SkColorGetB(colors[i]) / 255.0,
                                                      SkColorGetA(colors[i]) / 255.0);
                cairo_pattern_set_extend(pattern, t.extend);
                cairo_set_source(cr, pattern);
                cairo_paint(cr);
                cairo_pattern_destroy(pattern);
            },
            // Gradients are never flat: every pixel counts as an edge. The difference is the
            // rounding of the interpolation, a step or two, and where a repeat wraps.
            2);
        EXPECT_EQ(c.interiorMismatches, 0) << c.firstMismatch;
        EXPECT_LT(c.meanDifference, 0.5);
        // One pixel in a hundred, here 108, may exceed the two steps.
        EXPECT_LE(c.edgeOverTolerance, 120 * 90 / 100) << c.firstMismatch;
    }
}

}  // namespace
