// Writes 8-bit RGBA pixels as a PNG with an sRGB chunk: the icon tools share
// it, so every PNG the build makes says its colours are sRGB.
#pragma once

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace talvik::tools {

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// stb writes no colour-space chunk; an sRGB chunk (perceptual intent) goes
// right after IHDR, where PNG wants it.
inline bool insertSrgbChunk(std::vector<std::uint8_t>& png) {
    constexpr std::size_t kAfterIhdr = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterIhdr || std::string(png.begin() + 12, png.begin() + 16) != "IHDR") {
        return false;
    }
    std::vector<std::uint8_t> chunk;
    putBigEndian(chunk, 1);
    const std::uint8_t typeAndData[] = {'s', 'R', 'G', 'B', 0};
    for (const std::uint8_t byte : typeAndData) chunk.push_back(byte);
    putBigEndian(chunk, crc32(typeAndData, sizeof typeAndData));
    png.insert(png.begin() + kAfterIhdr, chunk.begin(), chunk.end());
    return true;
}

inline void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Empty on failure.
inline std::vector<std::uint8_t> encodeSrgbPng(const std::uint8_t* rgba, int width, int height) {
    std::vector<std::uint8_t> png;
    stbi_write_png_compression_level = 9;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba, width * 4) ||
        !insertSrgbChunk(png)) {
        return {};
    }
    return png;
}

inline bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// Encodes and writes the picture, saying on stderr what failed; the tools'
// exit status.
inline int writeSrgbPng(const char* tool, const std::string& path, const std::vector<std::uint8_t>& rgba,
                        int width, int height) {
    const std::vector<std::uint8_t> png = encodeSrgbPng(rgba.data(), width, height);
    if (png.empty()) {
        std::fprintf(stderr, "%s: could not encode the PNG\n", tool);
        return 1;
    }
    if (!writeFile(path, png)) {
        std::fprintf(stderr, "%s: could not write %s\n", tool, path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace talvik::tools
