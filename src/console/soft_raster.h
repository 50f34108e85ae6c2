// Draws ImGui's triangles into a picture in memory, the way the usual GPU
// pipeline would (pixel centres, top-left fill rule, bilinear texture, alpha
// blending), so the window needs no graphics driver.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvik::console::soft {

// A picture of 0x00RRGGBB pixels, rows `stride` pixels apart.
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A white texture with one byte of coverage per texel: ImGui's font atlas
// (GetTexDataAsAlpha8), which also holds the white texel that plain shapes use.
struct AlphaTexture {
    const std::uint8_t* texels = nullptr;
    int width = 0;
    int height = 0;
};

// Pixel columns [x0, x1) and rows [y0, y1) that may be drawn.
struct ClipRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

void fill(const Canvas& canvas, std::uint32_t rgb);

// One triangle, in either winding: its colour and texture coordinates are
// interpolated across it and blended over the canvas. A pixel belongs to it
// when the pixel's centre lies inside, or on a top or left edge, so triangles
// sharing an edge never blend a pixel twice.
void drawTriangle(const Canvas& canvas, const ClipRect& clip, const AlphaTexture& texture,
                  const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c);

// A rectangle with its sides along the axes, drawn as two triangles that
// share a diagonal: one colour, texture coordinates one affine map over it.
struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
    ImU32 col = 0;
    ImVec2 uv;      // at the top left corner
    ImVec2 uvPerX;  // change per unit to the right
    ImVec2 uvPerY;  // change per unit down
};

// The rectangle that the triangles (a, b, c) and (a, c, d) make, where they
// make one: a and c opposite corners, b and d the other two, one colour, and
// texture coordinates that agree along the shared diagonal.
std::optional<Rect> asRect(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                           const ImDrawVert& d);

// The pixels and colours its two triangles would give, found faster.
void drawRect(const Canvas& canvas, const ClipRect& clip, const AlphaTexture& texture,
              const Rect& rect);

// Every command list of a frame, clipped to its rectangles. Commands bound to
// another texture than `texture` (ImGui's atlas) are skipped.
void render(const ImDrawData& data, const Canvas& canvas, const AlphaTexture& texture,
            ImTextureID textureId);

// The smallest rectangle [x0, x1) x [y0, y1) holding every pixel in which two
// pictures of the canvas's size differ; nothing when none does. `before`
// has the canvas's stride.
std::optional<ClipRect> changedRegion(const Canvas& now, const std::uint32_t* before);

// Tells a frame whose draw lists are byte for byte those of the frame before
// (ImGui settling after a change, nothing moving), so its pixels need not be
// drawn and sent again.
class FrameSignature {
public:
    // Whether this frame, on a canvas of this size, equals the last one given.
    bool sameAsLast(const ImDrawData& data, int width, int height);
    // The next frame counts as new: the texture changed, or the window's
    // pixels were lost.
    void forget() { last_.clear(); }

private:
    std::vector<unsigned char> last_;
    std::vector<unsigned char> current_;
};

}  // namespace talvik::console::soft
