// Draws ImGui's triangles into a picture in memory, the way the usual GPU
// pipeline would (pixel centres, top-left fill rule, bilinear texture, alpha
// blending), so the window needs no graphics driver.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace talvik::ui::soft {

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

// Every command list of a frame, clipped to its rectangles. Commands bound to
// another texture than `texture` (ImGui's atlas) are skipped.
void render(const ImDrawData& data, const Canvas& canvas, const AlphaTexture& texture,
            ImTextureID textureId);

}  // namespace talvik::ui::soft
