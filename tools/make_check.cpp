// Draws the check box's mark: a white tick on a transparent ground, as an
// RGBA PNG with an sRGB chunk, SIZE pixels square (14 for the check box at
// scale 1, 28 at scale 2). Usage: make_check SIZE OUT.png
//
// The dark theme's own mark is an SVG, and loading it takes the SVG loader
// and its libraries into the process before the window can show.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "srgb_png.h"

namespace {

struct Point {
    double x, y;
};

// The tick on a 16-unit square, its stroke 2.8 units wide.
constexpr Point kTick[] = {{3.0, 8.0}, {6.5, 11.5}, {13.0, 5.0}};
constexpr double kStroke = 2.8;
constexpr int kSamples = 8;  // per pixel and axis

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool onTick(Point p) {
    const double d = std::min(distanceToSegment(p, kTick[0], kTick[1]),
                              distanceToSegment(p, kTick[1], kTick[2]));
    return d <= kStroke / 2;
}

std::vector<std::uint8_t> drawTick(int size) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
    const double unit = 16.0 / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{(x + (sx + 0.5) / kSamples) * unit,
                                  (y + (sy + 0.5) / kSamples) * unit};
                    covered += onTick(p);
                }
            }
            std::uint8_t* px = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = px[1] = px[2] = 255;
            px[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
        }
    }
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 8 || size > 256) {
        std::fprintf(stderr, "usage: %s SIZE OUT.png (SIZE 8 to 256)\n", argv[0]);
        return 2;
    }
    return talvik::tools::writeSrgbPng("make_check", argv[2], drawTick(size), size, size);
}
