// Draws Talvik's icon, a chunky pixel-art pager with a glowing lime screen, and
// writes it as a 512x512 RGBA PNG with an sRGB chunk. Usage: make_icon OUT.png
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "srgb_png.h"

namespace {

// The picture is drawn on a coarse grid and each cell becomes a square block.
constexpr int kGrid = 64;
constexpr int kCell = 8;
constexpr int kSize = kGrid * kCell;

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

constexpr Colour rgb(int r, int g, int b) {
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b), 255};
}

// Palette. The grey rim lets the black body stand out on dark panels; on
// light ones the body itself does.
constexpr Colour kRim = rgb(104, 108, 116);
constexpr Colour kBody = rgb(18, 18, 21);
constexpr Colour kBodyLight = rgb(48, 49, 56);
constexpr Colour kBodyShade = rgb(6, 6, 7);
constexpr Colour kAntenna = rgb(30, 31, 35);
constexpr Colour kAntennaLight = rgb(70, 72, 80);
constexpr Colour kBezel = rgb(34, 35, 40);
constexpr Colour kBezelShade = rgb(10, 10, 12);
constexpr Colour kBezelLight = rgb(62, 64, 72);
constexpr Colour kButton = rgb(40, 42, 47);
constexpr Colour kButtonLight = rgb(74, 77, 85);
constexpr Colour kButtonShade = rgb(12, 12, 14);
// The screen, brightest in the middle, with a halo spilling onto the bezel.
constexpr std::array<Colour, 4> kScreenBands = {rgb(204, 255, 84), rgb(182, 250, 40),
                                                rgb(154, 230, 14), rgb(120, 200, 0)};
constexpr Colour kHaloInner = rgb(96, 160, 14);
constexpr Colour kHaloOuter = rgb(54, 86, 18);
constexpr Colour kGlint = rgb(236, 255, 184);

struct Canvas {
    std::array<Colour, kGrid * kGrid> cells{};
    Colour& at(int x, int y) { return cells[static_cast<std::size_t>(y * kGrid + x)]; }
    Colour get(int x, int y) const {
        if (x < 0 || y < 0 || x >= kGrid || y >= kGrid) return {};
        return cells[static_cast<std::size_t>(y * kGrid + x)];
    }
};

// Grid rectangles are half-open: [x0, x1) by [y0, y1).
struct Box {
    int x0, y0, x1, y1;
    int radius;  // corner rounding in cells
};

bool inBox(const Box& b, int x, int y) {
    if (x < b.x0 || x >= b.x1 || y < b.y0 || y >= b.y1) return false;
    // Distance from the cell centre to the nearest corner circle's centre.
    const double cx = x + 0.5, cy = y + 0.5;
    const double left = b.x0 + b.radius, right = b.x1 - b.radius;
    const double top = b.y0 + b.radius, bottom = b.y1 - b.radius;
    const double dx = cx < left ? left - cx : (cx > right ? cx - right : 0.0);
    const double dy = cy < top ? top - cy : (cy > bottom ? cy - bottom : 0.0);
    return dx * dx + dy * dy <= b.radius * b.radius;
}

// A filled rounded box with a one-cell bevel: light on the top and left
// edges, shade on the bottom and right, so it looks raised.
void drawRaised(Canvas& c, const Box& b, Colour face, Colour light, Colour shade) {
    for (int y = b.y0; y < b.y1; ++y) {
        for (int x = b.x0; x < b.x1; ++x) {
            if (!inBox(b, x, y)) continue;
            Colour colour = face;
            if (!inBox(b, x, y + 1) || !inBox(b, x + 1, y)) {
                colour = shade;
            } else if (!inBox(b, x, y - 1) || !inBox(b, x - 1, y)) {
                colour = light;
            }
            c.at(x, y) = colour;
        }
    }
}

// Everything opaque gets a one-cell rim around it (diagonals included).
void drawRim(Canvas& c) {
    const Canvas before = c;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            if (before.get(x, y).a != 0) continue;
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (before.get(x + dx, y + dy).a != 0) touches = true;
                }
            }
            if (touches) c.at(x, y) = kRim;
        }
    }
}

Colour dim(Colour c, double factor) {
    auto f = [factor](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(v * factor));
    };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

// The round screen: a recessed bezel, a lime halo just inside it, the screen
// in bands brightening towards the middle, a faint three-bladed mark and a
// glint at the upper left.
void drawScreen(Canvas& c, double cx, double cy) {
    constexpr double kScreenR = 13.2, kHaloR = 14.4, kBezelR = 16.6;
    constexpr double kPi = std::numbers::pi;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d = std::hypot(dx, dy);
            if (d > kBezelR) continue;
            // Angle with 0 pointing up, growing clockwise.
            double angle = std::atan2(dx, -dy);
            if (angle < 0) angle += 2 * kPi;
            if (d > kHaloR) {
                // Recessed ring: shade where light would not reach (top left).
                const bool upperLeft = dx + dy < -1.5;
                const bool lowerRight = dx + dy > 1.5;
                Colour colour = kBezel;
                if (d > kBezelR - 1.0)
                    colour = upperLeft ? kBezelShade : (lowerRight ? kBezelLight : kBezel);
                c.at(x, y) = colour;
                continue;
            }
            if (d > kScreenR) {
                c.at(x, y) = d > kHaloR - 0.6 ? kHaloOuter : kHaloInner;
                continue;
            }
            const double t = d / kScreenR;
            const std::size_t band = t < 0.35 ? 0 : t < 0.62 ? 1 : t < 0.86 ? 2 : 3;
            Colour colour = kScreenBands[band];
            // Three blades 120 degrees apart around a small hub; drawn a
            // shade darker than the screen so the mark stays faint.
            const double sector = std::fmod(angle + kPi / 6.0, 2 * kPi / 3.0);
            const bool blade = d > 3.4 && d < 10.4 && sector < kPi / 3.0;
            const bool hub = d < 2.2;
            if (blade || hub) colour = dim(colour, 0.84);
            // The glint: a short arc near the upper-left edge.
            if (d > kScreenR - 3.2 && d < kScreenR - 1.6 && angle > 4.55 && angle < 5.75) {
                colour = kGlint;
            }
            c.at(x, y) = colour;
        }
    }
}

Canvas drawPager() {
    Canvas c;
    // The antenna goes first so the body covers its foot.
    drawRaised(c, Box{44, 4, 48, 14, 0}, kAntenna, kAntennaLight, kBodyShade);
    drawRaised(c, Box{43, 2, 49, 5, 1}, kAntenna, kAntennaLight, kBodyShade);

    const Box body{9, 12, 55, 62, 5};
    drawRaised(c, body, kBody, kBodyLight, kBodyShade);
    drawScreen(c, 32.0, 31.0);
    // A small status lamp in the upper-left corner, lit like the screen.
    drawRaised(c, Box{12, 15, 14, 17, 0}, kScreenBands[1], kGlint, kScreenBands[3]);

    // Two rows of three buttons under the screen.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int x0 = 13 + col * 14, y0 = 50 + row * 5;
            drawRaised(c, Box{x0, y0, x0 + 10, y0 + 4, 1}, kButton, kButtonLight, kButtonShade);
        }
    }
    drawRim(c);
    return c;
}

std::vector<std::uint8_t> upscale(const Canvas& c) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Colour colour = c.get(x / kCell, y / kCell);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kSize + x) * 4];
            p[0] = colour.r, p[1] = colour.g, p[2] = colour.b, p[3] = colour.a;
        }
    }
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    return talvik::tools::writeSrgbPng("make_icon", argv[1], upscale(drawPager()), kSize, kSize);
}
