// Drawing ImGui's triangles in memory: coverage, blending, texture, clipping.
#include "ui/soft_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace talvik::ui::soft {
namespace {

constexpr std::uint32_t kBlack = 0x000000;

// A canvas with its pixels, and one white texel for plain shapes.
struct Picture {
    int width, height;
    std::vector<std::uint32_t> pixels;
    explicit Picture(int w, int h, std::uint32_t rgb = kBlack)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, rgb) {}
    Canvas canvas() { return Canvas{pixels.data(), width, height, width}; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    ClipRect all() const { return ClipRect{0, 0, width, height}; }
};

const std::uint8_t kWhiteTexel = 255;
const AlphaTexture kWhite{&kWhiteTexel, 1, 1};

ImDrawVert vert(float x, float y, ImU32 col, float u = 0.5f, float v = 0.5f) {
    ImDrawVert out;
    out.pos = ImVec2(x, y);
    out.uv = ImVec2(u, v);
    out.col = col;
    return out;
}

// A rectangle as ImGui makes one: two triangles sharing the diagonal.
void quad(Picture& p, const ClipRect& clip, float x0, float y0, float x1, float y1, ImU32 col,
          const AlphaTexture& texture = kWhite) {
    drawTriangle(p.canvas(), clip, texture, vert(x0, y0, col), vert(x1, y0, col),
                 vert(x1, y1, col));
    drawTriangle(p.canvas(), clip, texture, vert(x0, y0, col), vert(x1, y1, col),
                 vert(x0, y1, col));
}

// Pixels whose centres lie in [x0, x1) x [y0, y1) are covered once, all
// others not at all: half-transparent white over black shows both mistakes,
// a seam along the diagonal (blended twice) and a row or column too many.
TEST(SoftRaster, RectanglesCoverEachPixelCentreExactlyOnce) {
    struct Case {
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {2, 3, 12, 9},            // whole pixels
        {2.5f, 3.5f, 12.5f, 9.5f},  // edges through pixel centres
        {1.2f, 0.7f, 6.9f, 13.4f},  // anywhere
        {-5, -5, 30, 30},         // larger than the canvas
    };
    const ImU32 halfWhite = IM_COL32(255, 255, 255, 128);
    const std::uint32_t blended = 0x808080;  // 255 * 128/255 over black
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " .. " << c.x1 << "," << c.y1);
        Picture p(20, 16);
        quad(p, p.all(), c.x0, c.y0, c.x1, c.y1, halfWhite);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                const bool inside = cx >= c.x0 && cx < c.x1 && cy >= c.y0 && cy < c.y1;
                ASSERT_EQ(p.at(x, y), inside ? blended : kBlack) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(SoftRaster, WindingDoesNotChangeThePicture) {
    Picture clockwise(16, 16), counter(16, 16);
    const ImU32 a = IM_COL32(255, 0, 0, 255), b = IM_COL32(0, 255, 0, 200),
                c = IM_COL32(0, 0, 255, 90);
    drawTriangle(clockwise.canvas(), clockwise.all(), kWhite, vert(1, 1, a), vert(14, 3, b),
                 vert(4, 15, c));
    drawTriangle(counter.canvas(), counter.all(), kWhite, vert(1, 1, a), vert(4, 15, c),
                 vert(14, 3, b));
    EXPECT_EQ(clockwise.pixels, counter.pixels);
    EXPECT_NE(clockwise.at(5, 5), kBlack);
}

TEST(SoftRaster, NothingIsDrawnOutsideTheClipRectangle) {
    Picture p(20, 20);
    const ClipRect clip{5, 6, 11, 9};
    quad(p, clip, 0, 0, 20, 20, IM_COL32(255, 255, 255, 255));
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const bool inside = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
            ASSERT_EQ(p.at(x, y), inside ? 0xFFFFFFu : kBlack) << "pixel " << x << "," << y;
        }
    }
}

// A glyph drawn texel for pixel, as ImGui places text: the colour scaled by
// the coverage, blended over the background.
TEST(SoftRaster, TexturedQuadShowsTheCoverageTexelForPixel) {
    const std::uint8_t texels[] = {0, 64, 128, 255, 255, 128, 64, 0};  // 4 x 2
    const AlphaTexture texture{texels, 4, 2};
    Picture p(8, 4, 0x000000);
    const ImU32 green = IM_COL32(0, 200, 0, 255);
    drawTriangle(p.canvas(), p.all(), texture, vert(2, 1, green, 0, 0), vert(6, 1, green, 1, 0),
                 vert(6, 3, green, 1, 1));
    drawTriangle(p.canvas(), p.all(), texture, vert(2, 1, green, 0, 0), vert(6, 3, green, 1, 1),
                 vert(2, 3, green, 0, 1));
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
            const auto g = static_cast<std::uint32_t>(std::lround(200.0 * texels[ty * 4 + tx] / 255));
            EXPECT_EQ(p.at(2 + tx, 1 + ty), g << 8) << "texel " << tx << "," << ty;
        }
    }
    EXPECT_EQ(p.at(1, 1), kBlack);
    EXPECT_EQ(p.at(6, 1), kBlack);
}

// ImGui's anti-aliased edges fade the vertex colour's alpha to zero.
TEST(SoftRaster, VertexColoursAreInterpolated) {
    Picture p(11, 2);
    const ImU32 opaque = IM_COL32(255, 255, 255, 255), clear = IM_COL32(255, 255, 255, 0);
    drawTriangle(p.canvas(), p.all(), kWhite, vert(0, 0, opaque), vert(11, 0, clear),
                 vert(11, 2, clear));
    drawTriangle(p.canvas(), p.all(), kWhite, vert(0, 0, opaque), vert(11, 2, clear),
                 vert(0, 2, opaque));
    for (int x = 0; x < p.width; ++x) {
        const std::uint32_t expected = static_cast<std::uint32_t>(std::lround(255.0 * (1.0 - (x + 0.5) / 11)));
        EXPECT_NEAR(static_cast<double>(p.at(x, 1) & 0xFF), expected, 1.0) << "column " << x;
        EXPECT_EQ(p.at(x, 1) >> 16, p.at(x, 1) & 0xFF);  // stays grey
    }
}

TEST(SoftRaster, DegenerateAndHugeTrianglesAreSafe) {
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    const float nan = std::nanf("");
    Picture p(8, 8);
    drawTriangle(p.canvas(), p.all(), kWhite, vert(1, 1, white), vert(6, 6, white),
                 vert(3, 3, white));  // a line
    drawTriangle(p.canvas(), p.all(), kWhite, vert(nan, 1, white), vert(6, 1, white),
                 vert(3, 6, white));
    EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(64, kBlack));

    // Far beyond the canvas: clipped, the covered rows drawn, nothing overflows.
    drawTriangle(p.canvas(), p.all(), kWhite, vert(-1e30f, 1, white), vert(1e30f, 1, white),
                 vert(3, 1e30f, white));
    for (int x = 0; x < p.width; ++x) {
        EXPECT_EQ(p.at(x, 0), kBlack);
        for (int y = 1; y < p.height; ++y) ASSERT_EQ(p.at(x, y), 0xFFFFFFu) << x << "," << y;
    }
}

// A frame's command lists: vertex offsets, clip rectangles, the display's
// origin and scale, and commands for other textures.
TEST(SoftRaster, RenderFollowsTheCommandLists) {
    ImDrawList list(nullptr);
    const ImU32 red = IM_COL32(255, 0, 0, 255), blue = IM_COL32(0, 0, 255, 255);
    // Two rectangles in logical units at display origin (100, 50), scale 2.
    for (ImU32 col : {red, blue}) {
        const float x = col == red ? 101.0f : 104.0f;
        list.VtxBuffer.push_back(vert(x, 51, col));
        list.VtxBuffer.push_back(vert(x + 2, 51, col));
        list.VtxBuffer.push_back(vert(x + 2, 53, col));
        list.VtxBuffer.push_back(vert(x, 53, col));
    }
    for (ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
    ImDrawCmd first;
    first.ClipRect = ImVec4(100, 50, 120, 60);
    first.TextureId = nullptr;
    first.VtxOffset = 0;
    first.IdxOffset = 0;
    first.ElemCount = 6;
    ImDrawCmd second = first;
    second.VtxOffset = 4;  // the same indices, the next four vertices
    ImDrawCmd otherTexture = first;
    otherTexture.TextureId = reinterpret_cast<ImTextureID>(0x1);
    ImDrawCmd clippedAway = second;
    clippedAway.ClipRect = ImVec4(100, 50, 100, 60);  // empty
    list.CmdBuffer.push_back(first);
    list.CmdBuffer.push_back(second);
    list.CmdBuffer.push_back(otherTexture);
    list.CmdBuffer.push_back(clippedAway);

    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplayPos = ImVec2(100, 50);
    data.DisplaySize = ImVec2(20, 10);
    data.FramebufferScale = ImVec2(2, 2);

    Picture p(40, 20);
    render(data, p.canvas(), kWhite, nullptr);
    EXPECT_EQ(p.at(2, 2), 0xFF0000u);  // red: pixels 2..5
    EXPECT_EQ(p.at(5, 5), 0xFF0000u);
    EXPECT_EQ(p.at(6, 2), kBlack);
    EXPECT_EQ(p.at(8, 2), 0x0000FFu);  // blue: pixels 8..11
    EXPECT_EQ(p.at(11, 5), 0x0000FFu);
    EXPECT_EQ(p.at(12, 2), kBlack);
    EXPECT_EQ(p.at(2, 6), kBlack);
}

}  // namespace
}  // namespace talvik::ui::soft
