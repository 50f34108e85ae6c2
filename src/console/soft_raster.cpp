// Triangles into memory for the window's frames. The window is small and is
// only drawn when something changed, so a plain scalar loop is enough.
#include "console/soft_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace talvik::console::soft {

namespace {

struct Colour {
    float r, g, b, a;  // 0..255
};

Colour unpack(ImU32 c) {
    return {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF),
            static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF),
            static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF),
            static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF)};
}

std::uint32_t channel(float v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

std::uint32_t pack(float r, float g, float b) {
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// x / 255, rounded, for x in [0, 255 * 255].
inline std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source over destination, as the usual SRC_ALPHA, ONE_MINUS_SRC_ALPHA blend,
// with 8-bit alpha: src is 0xRRGGBB.
inline std::uint32_t blend8(std::uint32_t dst, std::uint32_t src, std::uint32_t alpha) {
    const std::uint32_t keep = 255 - alpha;
    const auto mix = [&](int shift) {
        return div255(((src >> shift) & 0xFF) * alpha + ((dst >> shift) & 0xFF) * keep) << shift;
    };
    return mix(16) | mix(8) | mix(0);
}

inline std::uint32_t alpha8(float alpha) {
    return static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
}

std::uint32_t blend(std::uint32_t dst, float r, float g, float b, float alpha) {
    return blend8(dst, pack(r, g, b), alpha8(alpha));
}

// Where a texture coordinate falls between two texels of one axis, clamped at
// the borders: the texels and the weight of the second.
struct TexelPair {
    int first, second;
    float weight;
};

TexelPair texelPair(float coordinate, int size) {
    float t = coordinate * static_cast<float>(size) - 0.5f;
    if (!std::isfinite(t)) return {0, 0, 0.0f};
    // Within float rounding of a texel centre (a glyph drawn texel for pixel)
    // it is that centre: the weight is then exactly 0, which is exact and fast.
    const float nearest = std::round(t);
    if (std::abs(t - nearest) < 1.0f / 1024.0f) t = nearest;
    const float base = std::floor(std::clamp(t, -1.0f, static_cast<float>(size)));
    const auto clampIndex = [&](float c) { return std::clamp(static_cast<int>(c), 0, size - 1); };
    return {clampIndex(base), clampIndex(base + 1.0f), std::clamp(t - base, 0.0f, 1.0f)};
}

float texel(const AlphaTexture& t, int x, int y) {
    return static_cast<float>(t.texels[static_cast<std::size_t>(y) * t.width + x]);
}

// Bilinear: coverage 0..1.
float sample(const AlphaTexture& t, const TexelPair& x, const TexelPair& y) {
    const float top = texel(t, x.first, y.first) +
                      (texel(t, x.second, y.first) - texel(t, x.first, y.first)) * x.weight;
    const float bottom = texel(t, x.first, y.second) +
                         (texel(t, x.second, y.second) - texel(t, x.first, y.second)) * x.weight;
    return (top + (bottom - top) * y.weight) / 255.0f;
}

bool hasTexels(const AlphaTexture& t) { return t.texels && t.width > 0 && t.height > 0; }

float sample(const AlphaTexture& t, float u, float v) {
    if (!hasTexels(t)) return 1.0f;
    if (!std::isfinite(u * static_cast<float>(t.width)) ||
        !std::isfinite(v * static_cast<float>(t.height))) {
        return 0.0f;
    }
    return sample(t, texelPair(u, t.width), texelPair(v, t.height));
}

// A pixel index from a coordinate that may be far off the canvas, or not finite.
int toIndex(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// The edge a->b of a triangle whose area (edge(a, b, c)) is positive: its
// value at p is positive inside, and grows by stepX per pixel to the right.
struct Edge {
    double stepX, stepY, base;
    bool topLeft;  // a pixel centre exactly on it belongs to this triangle

    Edge(const ImVec2& a, const ImVec2& b) {
        const double dx = static_cast<double>(b.x) - a.x;
        const double dy = static_cast<double>(b.y) - a.y;
        stepX = -dy;
        stepY = dx;
        base = dy * a.x - dx * a.y;
        topLeft = dy < 0 || (dy == 0 && dx > 0);
    }
    double at(double px, double py) const { return stepX * px + stepY * py + base; }
    bool admits(double value) const { return value > 0 || (value == 0 && topLeft); }
};

}  // namespace

void fill(const Canvas& canvas, std::uint32_t rgb) {
    for (int y = 0; y < canvas.height; ++y) {
        std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        std::fill(row, row + canvas.width, rgb);
    }
}

void drawTriangle(const Canvas& canvas, const ClipRect& clip, const AlphaTexture& texture,
                  const ImDrawVert& a, const ImDrawVert& b0, const ImDrawVert& c0) {
    const double area = (static_cast<double>(b0.pos.x) - a.pos.x) * (c0.pos.y - a.pos.y) -
                        (static_cast<double>(b0.pos.y) - a.pos.y) * (c0.pos.x - a.pos.x);
    if (!(std::isfinite(area) && area != 0)) return;
    // One winding for the edge tests below.
    const ImDrawVert& b = area > 0 ? b0 : c0;
    const ImDrawVert& c = area > 0 ? c0 : b0;
    const double invArea = 1.0 / std::abs(area);

    // The pixels whose centres the triangle's bounds can hold, within the clip.
    const float x0 = std::max(std::min({a.pos.x, b.pos.x, c.pos.x}), static_cast<float>(clip.x0));
    const float x1 = std::min(std::max({a.pos.x, b.pos.x, c.pos.x}), static_cast<float>(clip.x1));
    const float y0 = std::max(std::min({a.pos.y, b.pos.y, c.pos.y}), static_cast<float>(clip.y0));
    const float y1 = std::min(std::max({a.pos.y, b.pos.y, c.pos.y}), static_cast<float>(clip.y1));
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
    const std::uint32_t flatAlpha = alpha8(ca.a / 255.0f * flatCoverage);
    const std::uint32_t flatOpaque = pack(ca.r, ca.g, ca.b);

    for (int y = ys; y < ye; ++y) {
        const double py = y + 0.5;
        // Only the pixels near the row's span inside all three edges are
        // tested: a thin slanted triangle has a large box but short rows.
        int from = xs, to = xe;
        bool empty = false;
        for (const Edge* e : {&ea, &eb, &ec}) {
            const double rowValue = e->stepY * py + e->base;
            if (e->stepX == 0) {
                empty = empty || !e->admits(rowValue);
            } else if (e->stepX > 0) {
                from = std::max(from, toIndex(std::floor(-rowValue / e->stepX - 0.5)) - 1);
            } else {
                to = std::min(to, toIndex(std::ceil(-rowValue / e->stepX - 0.5)) + 2);
            }
        }
        if (empty) continue;
        std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        for (int x = from; x < to; ++x) {
            const double px = x + 0.5;
            const double wa = ea.at(px, py), wb = eb.at(px, py), wc = ec.at(px, py);
            if (!(ea.admits(wa) && eb.admits(wb) && ec.admits(wc))) continue;
            if (flatColour && flatTexture) {
                if (flatAlpha >= 255) {
                    row[x] = flatOpaque;
                } else if (flatAlpha > 0) {
                    row[x] = blend8(row[x], flatOpaque, flatAlpha);
                }
                continue;
            }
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
            const float alpha = std::clamp(s.a / 255.0f * coverage, 0.0f, 1.0f);
            if (alpha > 0.0f) row[x] = blend(row[x], s.r, s.g, s.b, alpha);
        }
    }
}

std::optional<Rect> asRect(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                           const ImDrawVert& d) {
    const ImDrawVert* corners[] = {&a, &b, &c, &d};
    if (!(a.col == b.col && b.col == c.col && c.col == d.col)) return std::nullopt;
    Rect r;
    r.left = r.right = a.pos.x;
    r.top = r.bottom = a.pos.y;
    for (const ImDrawVert* v : corners) {
        if (!(std::isfinite(v->pos.x) && std::isfinite(v->pos.y))) return std::nullopt;
        r.left = std::min(r.left, v->pos.x);
        r.right = std::max(r.right, v->pos.x);
        r.top = std::min(r.top, v->pos.y);
        r.bottom = std::max(r.bottom, v->pos.y);
    }
    if (!(r.left < r.right && r.top < r.bottom)) return std::nullopt;
    // a and c opposite, b and d the other two, each corner at a side of both axes.
    const auto at = [&](float x, float y) -> const ImDrawVert* {
        for (const ImDrawVert* v : corners) {
            if (v->pos.x == x && v->pos.y == y) return v;
        }
        return nullptr;
    };
    const ImDrawVert* topLeft = at(r.left, r.top);
    const ImDrawVert* topRight = at(r.right, r.top);
    const ImDrawVert* bottomLeft = at(r.left, r.bottom);
    const ImDrawVert* bottomRight = at(r.right, r.bottom);
    if (!(topLeft && topRight && bottomLeft && bottomRight)) return std::nullopt;
    if (!((topLeft == &a || topLeft == &c) ? (bottomRight == &a || bottomRight == &c)
                                           : (topRight == &a || topRight == &c) &&
                                                 (bottomLeft == &a || bottomLeft == &c))) {
        return std::nullopt;
    }
    // The texture coordinates are one affine map over both triangles.
    if (topLeft->uv.x + bottomRight->uv.x != topRight->uv.x + bottomLeft->uv.x ||
        topLeft->uv.y + bottomRight->uv.y != topRight->uv.y + bottomLeft->uv.y) {
        return std::nullopt;
    }
    r.col = a.col;
    r.uv = topLeft->uv;
    const float width = r.right - r.left, height = r.bottom - r.top;
    r.uvPerX = ImVec2((topRight->uv.x - topLeft->uv.x) / width,
                      (topRight->uv.y - topLeft->uv.y) / width);
    r.uvPerY = ImVec2((bottomLeft->uv.x - topLeft->uv.x) / height,
                      (bottomLeft->uv.y - topLeft->uv.y) / height);
    return r;
}

void drawRect(const Canvas& canvas, const ClipRect& clip, const AlphaTexture& texture,
              const Rect& r) {
    // The pixels whose centres lie in [left, right) x [top, bottom), as the
    // top-left rule gives for the two triangles.
    const int xs = std::max({toIndex(std::ceil(r.left - 0.5)), clip.x0, 0});
    const int xe = std::min({toIndex(std::ceil(r.right - 0.5)), clip.x1, canvas.width});
    const int ys = std::max({toIndex(std::ceil(r.top - 0.5)), clip.y0, 0});
    const int ye = std::min({toIndex(std::ceil(r.bottom - 0.5)), clip.y1, canvas.height});
    if (xs >= xe || ys >= ye) return;

    const Colour col = unpack(r.col);
    const float opacity = col.a / 255.0f;
    const std::uint32_t opaque = pack(col.r, col.g, col.b);
    const auto put8 = [&](std::uint32_t& pixel, std::uint32_t alpha) {
        if (alpha >= 255) {
            pixel = opaque;
        } else if (alpha > 0) {
            pixel = blend8(pixel, opaque, alpha);
        }
    };
    const auto put = [&](std::uint32_t& pixel, float coverage) {
        put8(pixel, alpha8(opacity * coverage));
    };
    const bool flat = r.uvPerX.x == 0 && r.uvPerX.y == 0 && r.uvPerY.x == 0 && r.uvPerY.y == 0;
    if (flat || !hasTexels(texture)) {
        const std::uint32_t alpha = alpha8(opacity * sample(texture, r.uv.x, r.uv.y));
        if (alpha == 0) return;
        for (int y = ys; y < ye; ++y) {
            std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
            if (alpha >= 255) {
                std::fill(row + xs, row + xe, opaque);
            } else {
                for (int x = xs; x < xe; ++x) row[x] = blend8(row[x], opaque, alpha);
            }
        }
        return;
    }
    const auto uvAt = [&](int x, int y) {
        const double dx = x + 0.5 - r.left, dy = y + 0.5 - r.top;
        return ImVec2(static_cast<float>(r.uv.x + dx * r.uvPerX.x + dy * r.uvPerY.x),
                      static_cast<float>(r.uv.y + dx * r.uvPerX.y + dy * r.uvPerY.y));
    };
    // Where each texture axis follows one screen axis (glyphs: u along x and
    // v along y; anti-aliased lines: one of them across the line), the texels
    // of each column and each row are found once.
    const bool straight = r.uvPerX.y == 0 && r.uvPerY.x == 0;
    const bool crossed = r.uvPerX.x == 0 && r.uvPerY.y == 0;
    if (!straight && !crossed) {
        for (int y = ys; y < ye; ++y) {
            std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
            for (int x = xs; x < xe; ++x) {
                const ImVec2 uv = uvAt(x, y);
                put(row[x], sample(texture, uv.x, uv.y));
            }
        }
        return;
    }
    // Kept between calls: a frame draws hundreds of glyphs, each its own rectangle.
    static thread_local std::vector<TexelPair> columns;
    columns.clear();
    bool columnsOnTexels = true;  // each pixel centre on a texel centre, as glyphs are
    for (int x = xs; x < xe; ++x) {
        const ImVec2 uv = uvAt(x, ys);
        columns.push_back(straight ? texelPair(uv.x, texture.width)
                                   : texelPair(uv.y, texture.height));
        columnsOnTexels = columnsOnTexels && columns.back().weight == 0.0f;
    }
    for (int y = ys; y < ye; ++y) {
        const ImVec2 uv = uvAt(xs, y);
        const TexelPair rowTexels =
            straight ? texelPair(uv.y, texture.height) : texelPair(uv.x, texture.width);
        std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        if (straight && columnsOnTexels && rowTexels.weight == 0.0f) {
            const std::uint8_t* texels =
                texture.texels + static_cast<std::size_t>(rowTexels.first) * texture.width;
            const std::uint32_t colourAlpha = r.col >> IM_COL32_A_SHIFT & 0xFF;
            for (int x = xs; x < xe; ++x) {
                const std::uint32_t coverage = texels[columns[static_cast<std::size_t>(x - xs)].first];
                if (coverage != 0) put8(row[x], div255(coverage * colourAlpha));
            }
            continue;
        }
        for (int x = xs; x < xe; ++x) {
            const TexelPair& column = columns[static_cast<std::size_t>(x - xs)];
            put(row[x], straight ? sample(texture, column, rowTexels)
                                 : sample(texture, rowTexels, column));
        }
    }
}

namespace {

// Of the triangle `mine`, the one corner that the triangle `other` does not
// share, when they share exactly two: two triangles sharing a diagonal.
// -1 otherwise, or when `mine` names a vertex twice.
int loneCorner(const ImDrawIdx* mine, const ImDrawIdx* other) {
    if (mine[0] == mine[1] || mine[1] == mine[2] || mine[0] == mine[2]) return -1;
    int lone = -1, shared = 0;
    for (int k = 0; k < 3; ++k) {
        if (mine[k] == other[0] || mine[k] == other[1] || mine[k] == other[2]) {
            ++shared;
        } else {
            lone = k;
        }
    }
    return shared == 2 ? lone : -1;
}

// The rectangle two consecutive triangles (indices idx[0..5]) make, in any
// order of their corners, as ImGui's boxes, glyphs and anti-aliased lines are
// drawn; a, b, c are the first triangle's vertices, d the second's own one.
std::optional<Rect> pairAsRect(const ImDrawIdx* idx, const ImDrawVert& a, const ImDrawVert& b,
                               const ImDrawVert& c, const ImDrawVert& d) {
    const int lone = loneCorner(idx, idx + 3);
    if (lone < 0) return std::nullopt;
    const ImDrawVert* corners[3] = {&a, &b, &c};
    return asRect(*corners[(lone + 1) % 3], *corners[lone], *corners[(lone + 2) % 3], d);
}

}  // namespace

void render(const ImDrawData& data, const Canvas& canvas, const AlphaTexture& texture,
            ImTextureID textureId) {
    const ImVec2 origin = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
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
            if (!(right > left && bottom > top)) continue;
            ClipRect clip;
            clip.x0 = static_cast<int>(left);
            clip.y0 = static_cast<int>(top);
            clip.x1 = clip.x0 + static_cast<int>(right - left);
            clip.y1 = clip.y0 + static_cast<int>(bottom - top);
            // The vertex an index of this command names; false past the buffers.
            const auto vertex = [&](unsigned i, ImDrawVert& out) {
                const unsigned at = cmd.IdxOffset + i;
                if (at >= indices) return false;
                const unsigned v = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
                if (v >= vertices) return false;
                out = place(list->VtxBuffer[static_cast<int>(v)]);
                return true;
            };
            for (unsigned i = 0; i + 2 < cmd.ElemCount;) {
                ImDrawVert a, b, c, d;
                if (!(vertex(i, a) && vertex(i + 1, b) && vertex(i + 2, c))) {
                    i += 3;
                    continue;
                }
                // The next two triangles may be one rectangle, much faster filled.
                if (i + 5 < cmd.ElemCount && cmd.IdxOffset + i + 5 < indices) {
                    const ImDrawIdx* idx = &list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
                    const int otherLone = loneCorner(idx + 3, idx);
                    if (otherLone >= 0 && vertex(i + 3 + static_cast<unsigned>(otherLone), d)) {
                        if (const auto r = pairAsRect(idx, a, b, c, d)) {
                            drawRect(canvas, clip, texture, *r);
                            i += 6;
                            continue;
                        }
                    }
                }
                drawTriangle(canvas, clip, texture, a, b, c);
                i += 3;
            }
        }
    }
}

std::optional<ClipRect> changedRegion(const Canvas& now, const std::uint32_t* before) {
    const auto row = [&](const std::uint32_t* base, int y) {
        return base + static_cast<std::ptrdiff_t>(y) * now.stride;
    };
    const std::size_t rowBytes = sizeof(std::uint32_t) * static_cast<std::size_t>(now.width);
    const auto rowDiffers = [&](int y) {
        return std::memcmp(row(now.pixels, y), row(before, y), rowBytes) != 0;
    };
    int y0 = 0;
    while (y0 < now.height && !rowDiffers(y0)) ++y0;
    if (y0 == now.height) return std::nullopt;
    int y1 = now.height;
    while (y1 > y0 + 1 && !rowDiffers(y1 - 1)) --y1;
    ClipRect r{now.width, y0, 0, y1};
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* a = row(now.pixels, y);
        const std::uint32_t* b = row(before, y);
        int x = 0;
        while (x < r.x0 && a[x] == b[x]) ++x;
        r.x0 = std::min(r.x0, x);
        int x1 = now.width;
        while (x1 > r.x1 && a[x1 - 1] == b[x1 - 1]) --x1;
        r.x1 = std::max(r.x1, x1);
    }
    return r;
}

bool FrameSignature::sameAsLast(const ImDrawData& data, int width, int height) {
    current_.clear();
    const auto append = [this](const void* bytes, std::size_t size) {
        if (size == 0) return;
        const std::size_t at = current_.size();
        current_.resize(at + size);
        std::memcpy(current_.data() + at, bytes, size);
    };
    const auto value = [&](const auto& v) { append(&v, sizeof v); };
    value(width);
    value(height);
    value(data.DisplayPos.x);
    value(data.DisplayPos.y);
    value(data.FramebufferScale.x);
    value(data.FramebufferScale.y);
    value(data.CmdListsCount);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        value(list->VtxBuffer.Size);
        append(list->VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list->VtxBuffer.Size));
        value(list->IdxBuffer.Size);
        append(list->IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list->IdxBuffer.Size));
        value(list->CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            value(cmd.ClipRect.x);
            value(cmd.ClipRect.y);
            value(cmd.ClipRect.z);
            value(cmd.ClipRect.w);
            value(cmd.TextureId);
            value(cmd.VtxOffset);
            value(cmd.IdxOffset);
            value(cmd.ElemCount);
            value(cmd.UserCallback);
            value(cmd.UserCallbackData);
        }
    }
    const bool same = !last_.empty() && current_ == last_;
    std::swap(current_, last_);
    return same;
}

}  // namespace talvik::console::soft
