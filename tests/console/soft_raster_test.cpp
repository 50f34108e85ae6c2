// Drawing ImGui's triangles in memory: coverage, blending, texture, clipping.
#include "console/soft_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace talvik::console::soft {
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

// A frame of one command list, as ImGui hands it over.
struct OneListFrame {
    ImDrawList* lists[1];
    ImDrawData data;
    OneListFrame(ImDrawList& list, ImVec2 origin, ImVec2 size, ImVec2 scale) : lists{&list} {
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.DisplayPos = origin;
        data.DisplaySize = size;
        data.FramebufferScale = scale;
    }
    OneListFrame(const OneListFrame&) = delete;
    OneListFrame& operator=(const OneListFrame&) = delete;
};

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

// The rectangle path gives what the two triangles give, texture and all; a
// channel may differ by one where the two round the coordinates differently.
TEST(SoftRaster, RectanglesMatchTheirTwoTriangles) {
    std::uint8_t texels[6 * 5];
    for (int i = 0; i < 6 * 5; ++i) texels[i] = static_cast<std::uint8_t>((i * 97) % 256);
    const AlphaTexture texture{texels, 6, 5};
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        // Texture coordinates at the corners (x0,y0), (x1,y0), (x1,y1), (x0,y1).
        ImVec2 uv[4];
        ImU32 col;
        bool otherDiagonal;  // (a, b, c) and (b, c, d), as ImGui's lines are
    };
    const ImVec2 flat(0.5f, 0.5f);
    const Case cases[] = {
        {"plain", 2, 3, 12, 9, {flat, flat, flat, flat}, IM_COL32(255, 255, 255, 128), false},
        {"glyph-like", 1.2f, 0.7f, 16.9f, 13.4f, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         IM_COL32(0, 200, 90, 255), false},
        {"texel for pixel", 3, 2, 9, 7, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
         IM_COL32(250, 250, 250, 255), false},
        {"across a line", 2, 4.5f, 15, 7.5f, {{0.1f, 0.4f}, {0.1f, 0.4f}, {0.9f, 0.4f}, {0.9f, 0.4f}},
         IM_COL32(255, 255, 255, 255), true},
        {"slanted texture", 2.5f, 1.5f, 15.5f, 12.5f, {{0, 0}, {0.5f, 0.3f}, {0.9f, 1}, {0.4f, 0.7f}},
         IM_COL32(40, 90, 250, 200), false},
        {"off the canvas", -30, -20, 50, 40, {{0.1f, 0.2f}, {0.9f, 0.2f}, {0.9f, 0.7f}, {0.1f, 0.7f}},
         IM_COL32(255, 0, 0, 255), true},
    };
    const ClipRect clip{1, 2, 17, 14};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture triangles(20, 16, 0x203040), rect(20, 16, 0x203040);
        const ImDrawVert tl = vert(c.x0, c.y0, c.col, c.uv[0].x, c.uv[0].y),
                         tr = vert(c.x1, c.y0, c.col, c.uv[1].x, c.uv[1].y),
                         br = vert(c.x1, c.y1, c.col, c.uv[2].x, c.uv[2].y),
                         bl = vert(c.x0, c.y1, c.col, c.uv[3].x, c.uv[3].y);
        std::optional<Rect> r;
        if (c.otherDiagonal) {
            // (tr, tl, br) and (tl, br, bl): the shared diagonal tl-br.
            drawTriangle(triangles.canvas(), clip, texture, tr, tl, br);
            drawTriangle(triangles.canvas(), clip, texture, tl, br, bl);
            r = asRect(tl, tr, br, bl);
        } else {
            drawTriangle(triangles.canvas(), clip, texture, tl, tr, br);
            drawTriangle(triangles.canvas(), clip, texture, tl, br, bl);
            r = asRect(tl, tr, br, bl);
        }
        ASSERT_TRUE(r.has_value());
        drawRect(rect.canvas(), clip, texture, *r);
        int changed = 0;
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                const std::uint32_t want = triangles.at(x, y), got = rect.at(x, y);
                changed += want != 0x203040;
                for (int shift : {0, 8, 16}) {
                    ASSERT_NEAR(static_cast<int>((got >> shift) & 0xFF),
                                static_cast<int>((want >> shift) & 0xFF), 1)
                        << "pixel " << x << "," << y;
                }
            }
        }
        EXPECT_GT(changed, 0);
    }
}

// Only two triangles that really tile a rectangle take the rectangle path.
TEST(SoftRaster, OnlyTrueRectanglesAreTakenAsRectangles) {
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    const ImDrawVert tl = vert(1, 1, white), tr = vert(9, 1, white), br = vert(9, 6, white),
                     bl = vert(1, 6, white);
    EXPECT_TRUE(asRect(tl, tr, br, bl).has_value());
    // a and c must be opposite corners: here they share a side.
    EXPECT_FALSE(asRect(tl, br, tr, bl).has_value());
    // Not a rectangle: one corner moved.
    EXPECT_FALSE(asRect(tl, tr, vert(9, 7, white), bl).has_value());
    // Colours that differ are interpolated across the triangles.
    EXPECT_FALSE(asRect(tl, tr, vert(9, 6, IM_COL32(0, 0, 0, 255)), bl).has_value());
    // Texture coordinates that no single affine map gives.
    EXPECT_FALSE(asRect(vert(1, 1, white, 0, 0), vert(9, 1, white, 1, 0),
                        vert(9, 6, white, 1, 1), vert(1, 6, white, 0.5f, 1))
                     .has_value());
    // Flat: two corners on one point.
    EXPECT_FALSE(asRect(tl, tl, br, bl).has_value());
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

    const OneListFrame frame(list, ImVec2(100, 50), ImVec2(20, 10), ImVec2(2, 2));

    Picture p(40, 20);
    render(frame.data, p.canvas(), kWhite, nullptr);
    EXPECT_EQ(p.at(2, 2), 0xFF0000u);  // red: pixels 2..5
    EXPECT_EQ(p.at(5, 5), 0xFF0000u);
    EXPECT_EQ(p.at(6, 2), kBlack);
    EXPECT_EQ(p.at(8, 2), 0x0000FFu);  // blue: pixels 8..11
    EXPECT_EQ(p.at(11, 5), 0x0000FFu);
    EXPECT_EQ(p.at(12, 2), kBlack);
    EXPECT_EQ(p.at(2, 6), kBlack);
}

// Only a frame that would draw exactly what is on screen is skipped.
TEST(SoftRaster, FrameSignatureTellsAnUnchangedFrame) {
    ImDrawList list(nullptr);
    const ImU32 red = IM_COL32(255, 0, 0, 255);
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, {5.0f, 1.0f}, {5.0f, 4.0f}, {1.0f, 4.0f}}) {
        list.VtxBuffer.push_back(vert(x, y, red));
    }
    for (ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
    ImDrawCmd cmd;
    cmd.ClipRect = ImVec4(0, 0, 10, 10);
    cmd.ElemCount = 6;
    list.CmdBuffer.push_back(cmd);
    const OneListFrame frame(list, ImVec2(0, 0), ImVec2(10, 10), ImVec2(1, 1));
    const ImDrawData& data = frame.data;

    FrameSignature signature;
    EXPECT_FALSE(signature.sameAsLast(data, 10, 10));  // nothing on screen yet
    EXPECT_TRUE(signature.sameAsLast(data, 10, 10));
    list.VtxBuffer[2].col = IM_COL32(255, 0, 0, 254);  // one vertex, barely
    EXPECT_FALSE(signature.sameAsLast(data, 10, 10));
    EXPECT_TRUE(signature.sameAsLast(data, 10, 10));
    list.CmdBuffer[0].ClipRect.z = 9;  // what is clipped away
    EXPECT_FALSE(signature.sameAsLast(data, 10, 10));
    EXPECT_FALSE(signature.sameAsLast(data, 10, 11));  // the window's size
    EXPECT_TRUE(signature.sameAsLast(data, 10, 11));
    signature.forget();  // the window lost its pixels
    EXPECT_FALSE(signature.sameAsLast(data, 10, 11));
}

// Only the part of the window that changed is sent to the X server.
TEST(SoftRaster, ChangedRegionBoundsEveryDifferingPixel) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changed;  // pixels that differ
        std::optional<ClipRect> region;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"one pixel", {{4, 3}}, ClipRect{4, 3, 5, 4}},
        {"two apart", {{7, 1}, {2, 5}}, ClipRect{2, 1, 8, 6}},
        {"corners", {{0, 0}, {9, 6}}, ClipRect{0, 0, 10, 7}},
        {"last row only", {{5, 6}, {1, 6}}, ClipRect{1, 6, 6, 7}},
    };
    // Ten pixels a row, twelve apart: what lies past the width never counts.
    constexpr int kStride = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> before(kStride * 7, 0x101010), now = before;
        for (int y = 0; y < 7; ++y) now[y * kStride + 11] = 0xFFFFFF;  // padding
        for (const auto& [x, y] : c.changed) now[y * kStride + x] = 0xFF0000;
        const auto region = changedRegion(Canvas{now.data(), 10, 7, kStride}, before.data());
        ASSERT_EQ(region.has_value(), c.region.has_value());
        if (!region) continue;
        EXPECT_EQ(region->x0, c.region->x0);
        EXPECT_EQ(region->y0, c.region->y0);
        EXPECT_EQ(region->x1, c.region->x1);
        EXPECT_EQ(region->y1, c.region->y1);
    }
}

}  // namespace
}  // namespace talvik::console::soft
