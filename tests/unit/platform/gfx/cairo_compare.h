// Draws one scene through the kit and through Cairo on equal 32-bit surfaces (both store
// premultiplied A << 24 | R << 16 | G << 8 | B per pixel) and compares the pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"

namespace gfxtest {

struct Comparison {
    int interiorMismatches = 0;  // pixels in a flat 3x3 area of the reference that differ
    int edgeOverTolerance = 0;   // other pixels differing by more than the tolerance
    int worstDifference = 0;
    double meanDifference = 0;   // over all channels of all pixels
    std::string firstMismatch;
};

inline int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

// Pixels whose 3x3 neighbourhood in the reference is one colour are interiors and must match
// exactly; the rest (anti-aliased edges, and gradients, which are never flat) may differ by
// edgeTolerance in any channel.
inline Comparison Compare(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& reference, int width,
                          int height, int edgeTolerance) {
    Comparison result;
    double total = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint32_t r = reference[y * width + x], o = ours[y * width + x];
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; dy++)
                for (int dx = -1; dx <= 1 && flat; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height && reference[ny * width + nx] != r)
                        flat = false;
                }
            int d = ChannelDifference(o, r);
            for (int shift = 0; shift < 32; shift += 8)
                total += std::abs(static_cast<int>((o >> shift) & 0xFF) - static_cast<int>((r >> shift) & 0xFF));
            if (d > result.worstDifference)
                result.worstDifference = d;
            bool bad = flat ? d != 0 : d > edgeTolerance;
            if (bad) {
                (flat ? result.interiorMismatches : result.edgeOverTolerance)++;
                if (result.firstMismatch.empty()) {
                    char text[128];
                    snprintf(text, sizeof(text), "(%d,%d) ours %08x cairo %08x%s", x, y, o, r, flat ? " interior" : "");
                    result.firstMismatch = text;
                }
            }
        }
    }
    result.meanDifference = total / (4.0 * width * height);
    return result;
}

// Renders both; the surfaces start as `background` (straight ARGB, converted for each side).
inline Comparison RenderAndCompare(int width, int height, uint32_t background, const std::function<void(SkCanvas&)>& ours,
                                   const std::function<void(cairo_t*)>& theirs, int edgeTolerance,
                                   std::vector<uint32_t>* outOurs = nullptr) {
    std::vector<uint32_t> mine(width * height), reference(width * height);
    SkBitmap bitmap;
    bitmap.setConfig(SkBitmap::kARGB_8888_Config, width, height);
    bitmap.setPixels(mine.data());
    bitmap.eraseColor(background);
    {
        SkCanvas canvas(bitmap);
        ours(canvas);
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(reference.data()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, ((background >> 16) & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                          (background & 0xFF) / 255.0, (background >> 24) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    theirs(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (outOurs)
        *outOurs = mine;
    return Compare(mine, reference, width, height, edgeTolerance);
}

inline void CairoColor(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

// The kit's round rectangle: four quarter arcs as single cubics.
inline void CairoRoundRect(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
    const double k = 0.552284749831;
    cairo_move_to(cr, l + rx, t);
    cairo_line_to(cr, r - rx, t);
    cairo_curve_to(cr, r - rx + rx * k, t, r, t + ry - ry * k, r, t + ry);
    cairo_line_to(cr, r, b - ry);
    cairo_curve_to(cr, r, b - ry + ry * k, r - rx + rx * k, b, r - rx, b);
    cairo_line_to(cr, l + rx, b);
    cairo_curve_to(cr, l + rx - rx * k, b, l, b - ry + ry * k, l, b - ry);
    cairo_line_to(cr, l, t + ry);
    cairo_curve_to(cr, l, t + ry - ry * k, l + rx - rx * k, t, l + rx, t);
    cairo_close_path(cr);
}

}  // namespace gfxtest
