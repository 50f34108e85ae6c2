// Building the ImGui font atlas from the system's fonts with FreeType.
#include "console/font_atlas.h"

#include <fcntl.h>
#include <imgui_freetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "console/glyph_set.h"

namespace talvik::console {

MappedFile::MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // ImGui takes the size as an int; nothing near 2 GiB is a font.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (1 << 30)) {
        void* p =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            data_ = p;
            size_ = static_cast<std::size_t>(st.st_size);
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

FontAtlas::FontAtlas(float pixelSize) : pixelSize_(pixelSize) {
    faces_[Regular] = matchFont("sans-serif", false);
    faces_[Bold] = matchFont("sans-serif", true);
    faces_[Mono] = matchFont("monospace", false);
    faces_[MonoBold] = matchFont("monospace", true);
}

ImFont* FontAtlas::font(TextStyle style) const {
    const Role role =
        style.monospace ? (style.bold ? MonoBold : Mono) : (style.bold ? Bold : Regular);
    return fonts_[role];
}

const ImWchar* FontAtlas::keepRanges(std::vector<ImWchar> ranges) {
    ranges_.push_back(std::move(ranges));
    return ranges_.back().data();
}

MappedFile* FontAtlas::file(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end()) it = files_.emplace(path, MappedFile(path)).first;
    return it->second.valid() ? &it->second : nullptr;
}

bool FontAtlas::addFont(ImFontAtlas& atlas, const std::optional<FontFace>& face, bool bold,
                        const ImWchar* ranges, bool merge) {
    ImFontConfig config;
    config.SizePixels = pixelSize_;
    config.MergeMode = merge;
    config.PixelSnapH = true;
    config.GlyphRanges = ranges;
    // A style without a bold face of its own gets an emboldened regular one.
    if (bold && !(face && face->bold)) config.FontBuilderFlags |= ImGuiFreeTypeBuilderFlags_Bold;
    if (!face) {
        if (merge) return false;
        atlas.AddFontDefault(&config);
        return true;
    }
    MappedFile* mapped = file(face->file);
    if (!mapped) return false;
    config.FontNo = face->index;
    config.FontDataOwnedByAtlas = false;  // the mapping is ours
    return atlas.AddFontFromMemoryTTF(mapped->data(), mapped->size(), pixelSize_, &config,
                                      ranges) != nullptr;
}

void FontAtlas::build(ImFontAtlas& atlas, const std::set<char32_t>& extras) {
    atlas.Clear();  // before the ranges it points to go
    ranges_.clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

    // Each style's own face takes the base scripts and the extra codepoints;
    // merged fallback faces fill in what it lacks (ImGui never lets a merged
    // face replace a glyph that an earlier one has).
    std::vector<ImWchar> own(baseGlyphRanges().begin(), baseGlyphRanges().end() - 1);
    const std::vector<ImWchar> extraRanges = glyphRanges(extras);
    own.insert(own.end(), extraRanges.begin(), extraRanges.end());
    const ImWchar* ownRanges = keepRanges(std::move(own));

    std::vector<std::pair<FontFace, const ImWchar*>> fallbacks;
    for (FallbackFace& f : fallbackFaces("sans-serif", extras)) {
        fallbacks.emplace_back(std::move(f.face), keepRanges(glyphRanges(f.codepoints)));
    }

    // One broken font file fails the whole build: then try again without the
    // fallback faces, and last with ImGui's built-in font alone.
    const auto attempt = [&](bool systemFonts, bool withFallbacks) {
        atlas.Clear();
        for (int role = 0; role < RoleCount; ++role) {
            const bool bold = role == Bold || role == MonoBold;
            const auto& face = systemFonts ? faces_[role] : std::nullopt;
            // A face that cannot be read leaves the built-in font in its place.
            if (!addFont(atlas, face, bold, ownRanges, false)) {
                addFont(atlas, std::nullopt, bold, ownRanges, false);
            }
            if (withFallbacks) {
                for (const auto& [f, ranges] : fallbacks) addFont(atlas, f, bold, ranges, true);
            }
            fonts_[role] = atlas.Fonts.back();
        }
        return atlas.Build();
    };
    if (!attempt(true, true) && !attempt(true, false)) attempt(false, false);

    // Every glyph is in the atlas now. ImGui keeps a heap copy of each font
    // file it built from (megabytes for four faces): they go, and so do the
    // mappings, until the next build.
    atlas.ClearInputData();
    files_.clear();
    for (ImFont* font : atlas.Fonts) moveReplacementGlyphDown(*font);
}

void moveReplacementGlyphDown(ImFont& font) {
    constexpr unsigned kReplacement = 0xFFFD;
    ImFontGlyph* replacement = nullptr;
    unsigned highest = 0;
    for (ImFontGlyph& glyph : font.Glyphs) {
        if (glyph.Codepoint == kReplacement) {
            replacement = &glyph;
        } else {
            highest = std::max<unsigned>(highest, glyph.Codepoint);
        }
    }
    if (!replacement || highest + 1 >= kReplacement) return;
    replacement->Codepoint = highest + 1;
    font.FallbackChar = static_cast<ImWchar>(highest + 1);
    font.BuildLookupTable();
}

}  // namespace talvik::console
