// The renderer's ImGui font atlas: one font per text style from the system's
// fonts (ImGui's built-in font when there is none), built with the base
// scripts plus the extra codepoints that texts on screen need.
#pragma once

#include <imgui.h>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/font_catalog.h"
#include "console/widgets.h"

namespace talvik::console {

// A font file mapped read-only for the time of a build.
class MappedFile {
public:
    MappedFile() = default;
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return data_ != nullptr; }
    void* data() const { return data_; }
    int size() const { return static_cast<int>(size_); }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// ImGui sizes a font's lookup tables by its highest codepoint: with the
// replacement character U+FFFD among the glyphs, 64 K entries for each font,
// nearly all empty. Its glyph moves to the first codepoint above all others
// and becomes the font's fallback, which every codepoint beyond the tables
// (U+FFFD among them) and every one without a glyph shows: what is drawn does
// not change. Fonts with glyphs near the top of the plane stay as they are.
void moveReplacementGlyphDown(ImFont& font);

class FontAtlas {
public:
    // Finds the faces once; pixelSize already holds the screen's scale.
    explicit FontAtlas(float pixelSize);

    // Rebuilds the atlas from scratch. The caller uploads the new texture.
    void build(ImFontAtlas& atlas, const std::set<char32_t>& extras);
    ImFont* font(TextStyle style) const;
    float pixelSize() const { return pixelSize_; }

private:
    enum Role { Regular, Bold, Mono, MonoBold, RoleCount };
    bool addFont(ImFontAtlas& atlas, const std::optional<FontFace>& face, bool bold,
                 const ImWchar* ranges, bool merge);
    const ImWchar* keepRanges(std::vector<ImWchar> ranges);
    MappedFile* file(const std::string& path);

    float pixelSize_;
    std::array<std::optional<FontFace>, RoleCount> faces_;
    std::array<ImFont*, RoleCount> fonts_{};
    std::deque<std::vector<ImWchar>> ranges_;  // must outlive the atlas build
    std::map<std::string, MappedFile> files_;  // during a build
};

}  // namespace talvik::console
