// Triangles into memory for the window's frames. The window is small and is
// only drawn when something changed, so a plain scalar loop is enough.
#include "ui/soft_raster.h"

#include <algorithm>
#include <cmath>

namespace talvik::ui::soft {

namespace {

// Turns a frame's ImGui draw lists into blended pixels on the CPU. render walks the commands in
// order, moves vertices into canvas pixels and cuts each clip rectangle to whole pixels.
// drawTriangle then tests pixel centres against three edge functions and reuses their values as
// weights for colour and texture coordinates. sample gives the texture's coverage and blend mixes
// the colour into the pixel already there, so the drawing order matters. No state is kept between
// calls.
struct Colour {
    float r, g, b, a;  // 0..255
};

// Channels stay on the 0..255 scale of the canvas; alpha is divided down to 0..1 only where it is
// used.
Colour unpack(ImU32 c) {
    return {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF),
            static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF),
            static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF),
            static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF)};
}

std::uint32_t channel(float v) {
    // Adding a half before the truncating cast rounds to nearest, so 127.6 becomes 128. Clamping
    // first keeps the result within 255, or a channel would spill into its neighbour in pack.
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

std::uint32_t pack(float r, float g, float b) {
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Source over destination, as the usual SRC_ALPHA, ONE_MINUS_SRC_ALPHA blend.
std::uint32_t blend(std::uint32_t dst, float r, float g, float b, float alpha) {
    // alpha must lie in 0..1. Red 255 at alpha 0.5 over red 0 gives 127.5, stored as 128.
    const float keep = 1.0f - alpha;
    return pack(r * alpha + static_cast<float>((dst >> 16) & 0xFF) * keep,
                g * alpha + static_cast<float>((dst >> 8) & 0xFF) * keep,
                b * alpha + static_cast<float>(dst & 0xFF) * keep);
}

// Bilinear, clamped at the borders: coverage 0..1.
float sample(const AlphaTexture& t, float u, float v) {
    // Without a texture, coverage is full and shapes keep their plain vertex colour.
    if (!t.texels || t.width <= 0 || t.height <= 0) return 1.0f;
    // Texel centres sit at half positions: with width 4, u = 0.375 gives x = 1.0, exactly texel 1
    // with nothing mixed in from its neighbours.
    const float x = u * static_cast<float>(t.width) - 0.5f;
    const float y = v * static_cast<float>(t.height) - 0.5f;
    // Coordinates that are not finite cannot pick a texel; zero coverage leaves the pixel as it
    // was.
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.0f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    // The float clamp comes first because casting a float outside int's range is undefined. The
    // int clamp then repeats the border texel: with width 4, column 4 becomes 3 and -1 becomes 0.
    const auto clampX = [&](float c) {
        return std::clamp(static_cast<int>(std::clamp(c, -1.0f, static_cast<float>(t.width))), 0,
                          t.width - 1);
    };
    const auto clampY = [&](float c) {
        return std::clamp(static_cast<int>(std::clamp(c, -1.0f, static_cast<float>(t.height))), 0,
                          t.height - 1);
    };
    const int x0 = clampX(fx0), x1 = clampX(fx0 + 1.0f);
    const int y0 = clampY(fy0), y1 = clampY(fy0 + 1.0f);
    const auto at = [&](int xx, int yy) {
        return static_cast<float>(t.texels[static_cast<std::size_t>(yy) * t.width + xx]);
    };
    // Mixes along x in both rows, then between the rows along y.
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return (top + (bottom - top) * fy) / 255.0f;
}

// The edge a->b of a triangle whose area (edge(a, b, c)) is positive: its
// value at p is positive inside, and grows by stepX per pixel to the right.
struct Edge {
    // The edge function as a linear form, stepX * px + stepY * py + base. From (0,0) to (4,0) it
    // is 4 * py, positive below the edge since y grows downwards.
    double stepX, stepY, base;
    bool topLeft;  // a pixel centre exactly on it belongs to this triangle

    Edge(const ImVec2& a, const ImVec2& b) {
        const double dx = static_cast<double>(b.x) - a.x;
        const double dy = static_cast<double>(b.y) - a.y;
        stepX = -dy;
        stepY = dx;
        base = dy * a.x - dx * a.y;
        // With positive area and y downwards, left edges run up and top edges run right. Two
        // triangles sharing an edge walk it in opposite directions, so just one of them claims a
        // centre lying on it.
        topLeft = dy < 0 || (dy == 0 && dx > 0);
    }
    double at(double px, double py) const { return stepX * px + stepY * py + base; }
    bool admits(double value) const { return value > 0 || (value == 0 && topLeft); }
};

}  // namespace

void fill(const Canvas& canvas, std::uint32_t rgb) {
    for (int y = 0; y < canvas.height; ++y) {
        // Widened before multiplying so that the offset is not limited to int. Pixels between
        // width and stride are left alone.
        std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        std::fill(row, row + canvas.width, rgb);
    }
}

void drawTriangle(const Canvas& canvas, const ClipRect& clip, const AlphaTexture& texture,
                  const ImDrawVert& a, const ImDrawVert& b0, const ImDrawVert& c0) {
    // Twice the signed area; the sign tells the winding.
    const double area = (static_cast<double>(b0.pos.x) - a.pos.x) * (c0.pos.y - a.pos.y) -
                        (static_cast<double>(b0.pos.y) - a.pos.y) * (c0.pos.x - a.pos.x);
    // A triangle without area covers nothing, and its inverse below would divide by zero.
    if (!(std::isfinite(area) && area != 0)) return;
    // One winding for the edge tests below.
    const ImDrawVert& b = area > 0 ? b0 : c0;
    // Swapping two whole vertices flips the sign of the area and keeps each colour and texture
    // coordinate with its position.
    const ImDrawVert& c = area > 0 ? c0 : b0;
    const double invArea = 1.0 / std::abs(area);

    // The pixels whose centres the triangle's bounds can hold, within the clip.
    const float x0 = std::max(std::min({a.pos.x, b.pos.x, c.pos.x}), static_cast<float>(clip.x0));
    const float x1 = std::min(std::max({a.pos.x, b.pos.x, c.pos.x}), static_cast<float>(clip.x1));
    const float y0 = std::max(std::min({a.pos.y, b.pos.y, c.pos.y}), static_cast<float>(clip.y0));
    const float y1 = std::min(std::max({a.pos.y, b.pos.y, c.pos.y}), static_cast<float>(clip.y1));
    // The bounds are rounded outwards, and the edge tests refuse the extra pixels. The integer
    // limits keep writes inside the canvas even when the clip is larger.
    const int xs = std::max({static_cast<int>(std::floor(x0)), clip.x0, 0});
    const int xe = std::min({static_cast<int>(std::ceil(x1)), clip.x1, canvas.width});
    const int ys = std::max({static_cast<int>(std::floor(y0)), clip.y0, 0});
    const int ye = std::min({static_cast<int>(std::ceil(y1)), clip.y1, canvas.height});
    if (xs >= xe || ys >= ye) return;

    // Weight of a is edge(b, c), of b edge(c, a), of c edge(a, b).
    const Edge ea(b.pos, c.pos), eb(c.pos, a.pos), ec(a.pos, b.pos);
    const Colour ca = unpack(a.col), cb = unpack(b.col), cc = unpack(c.col);
    const bool flatColour = a.col == b.col && b.col == c.col;
    const bool flatTexture = a.uv.x == b.uv.x && b.uv.x == c.uv.x && a.uv.y == b.uv.y &&
                             b.uv.y == c.uv.y;
    // Plain shapes (one colour, the white texel) skip all per-pixel work.
    const float flatCoverage = flatTexture ? sample(texture, a.uv.x, a.uv.y) : 1.0f;
    // Computed once for the triangle; used only when both colour and texture coordinates are flat.
    const float flatAlpha = ca.a / 255.0f * flatCoverage;
    const std::uint32_t flatOpaque = pack(ca.r, ca.g, ca.b);

    for (int y = ys; y < ye; ++y) {
        const double py = y + 0.5;
        std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        for (int x = xs; x < xe; ++x) {
            const double px = x + 0.5;
            const double wa = ea.at(px, py), wb = eb.at(px, py), wc = ec.at(px, py);
            if (!(ea.admits(wa) && eb.admits(wb) && ec.admits(wc))) continue;
            if (flatColour && flatTexture) {
                // Full alpha overwrites the pixel without reading it. Vertex alpha 128 with full
                // coverage gives about 0.5 and has to blend.
                if (flatAlpha >= 1.0f) {
                    row[x] = flatOpaque;
                } else if (flatAlpha > 0.0f) {
                    row[x] = blend(row[x], ca.r, ca.g, ca.b, flatAlpha);
                }
                continue;
            }
            // Inside the triangle the three edge values add up to the doubled area, so these
            // weights add up to 1. At vertex a, fa is 1 and the others are 0.
            const float fa = static_cast<float>(wa * invArea);
            const float fb = static_cast<float>(wb * invArea);
            const float fc = static_cast<float>(wc * invArea);
            Colour s = ca;
            if (!flatColour) {
                s = {ca.r * fa + cb.r * fb + cc.r * fc, ca.g * fa + cb.g * fb + cc.g * fc,
                     ca.b * fa + cb.b * fb + cc.b * fc, ca.a * fa + cb.a * fb + cc.a * fc};
            }
            float coverage = flatCoverage;
            if (!flatTexture) {
                coverage = sample(texture, a.uv.x * fa + b.uv.x * fb + c.uv.x * fc,
                                  a.uv.y * fa + b.uv.y * fb + c.uv.y * fc);
            }
            // Rounding in the weights can push alpha slightly past its range, which would make
            // blend's share of the old pixel negative.
            const float alpha = std::clamp(s.a / 255.0f * coverage, 0.0f, 1.0f);
            if (alpha > 0.0f) row[x] = blend(row[x], s.r, s.g, s.b, alpha);
        }
    }
}

void render(const ImDrawData& data, const Canvas& canvas, const AlphaTexture& texture,
            ImTextureID textureId) {
    const ImVec2 origin = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    // Takes the vertex by value, so the draw list stays unchanged. With origin 100 and scale 2, x
    // = 110 lands on 20.
    const auto place = [&](ImDrawVert v) {
        v.pos = ImVec2((v.pos.x - origin.x) * scale.x, (v.pos.y - origin.y) * scale.y);
        return v;
    };
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        const unsigned vertices = static_cast<unsigned>(list->VtxBuffer.Size);
        const unsigned indices = static_cast<unsigned>(list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                // ImDrawCallback_ResetRenderState is a marker value, not a function to call, and
                // there is no render state here to reset.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            if (cmd.GetTexID() != textureId) continue;
            // Whole pixels, as a scissor box takes them.
            const float left = std::max((cmd.ClipRect.x - origin.x) * scale.x, 0.0f);
            const float top = std::max((cmd.ClipRect.y - origin.y) * scale.y, 0.0f);
            const float right = std::min((cmd.ClipRect.z - origin.x) * scale.x,
                                         static_cast<float>(canvas.width));
            const float bottom = std::min((cmd.ClipRect.w - origin.y) * scale.y,
                                          static_cast<float>(canvas.height));
            // Written as a negation so that NaN bounds are skipped along with empty and off-canvas
            // rectangles.
            if (!(right > left && bottom > top)) continue;
            ClipRect clip;
            clip.x0 = static_cast<int>(left);
            clip.y0 = static_cast<int>(top);
            // The size is truncated separately from the corner: left 1.6 and right 4.4 give x0 = 1
            // and a width of 2, so columns 1 and 2.
            clip.x1 = clip.x0 + static_cast<int>(right - left);
            clip.y1 = clip.y0 + static_cast<int>(bottom - top);
            // An incomplete triple at the end is ignored.
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const unsigned first = cmd.IdxOffset + i;
                // Later triples start further on, so none of them could fit either. A bad vertex
                // index below spoils just its own triangle, hence continue there.
                if (first + 2 >= indices) break;
                // Indices count from the command's VtxOffset, so the sum is what must be checked
                // against the vertex buffer.
                const unsigned ia = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(first)];
                const unsigned ib = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(first + 1)];
                const unsigned ic = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(first + 2)];
                if (ia >= vertices || ib >= vertices || ic >= vertices) continue;
                drawTriangle(canvas, clip, texture, place(list->VtxBuffer[static_cast<int>(ia)]),
                             place(list->VtxBuffer[static_cast<int>(ib)]),
                             place(list->VtxBuffer[static_cast<int>(ic)]));
            }
        }
    }
}

}  // namespace talvik::ui::soft
