// The icon compiled into the program and the metadata record that carries it:
// a 512x512 RGBA PNG in sRGB, a shape on a transparent ground, lime screen.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/identity.h"

namespace talvik::console {
namespace {

// Examines the embedded icon bytes from two sides. One walk goes through the PNG container chunk
// by chunk and recomputes the checksums, while stb_image separately decodes the same bytes to RGBA
// pixels. The tests then judge format, transparency and colour on those results, compare the small
// picture with the large one, and check that the metadata record points at the same bytes. Chunks
// only view the PNG's memory, so that memory has to outlive them.
struct Chunk {
    std::string type;
    std::span<const std::uint8_t> data;
    // A mismatch is recorded rather than ending the walk, so the test can name the chunk that is
    // damaged.
    bool crcOk = false;
};

// Reads exactly four bytes, so the caller must have checked that they exist. Bytes 00 00 02 00
// give 512. The first byte is widened before its shift by 24 so that a high bit cannot land in an
// int's sign bit.
std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // Handles one bit per turn: 0 minus the low bit is all ones when that bit is set and zero
        // otherwise, so the polynomial is applied only when a one is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// The chunks in file order; empty when the bytes are not a well-formed PNG.
std::vector<Chunk> pngChunks(std::span<const std::uint8_t> png) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test comes first because std::equal reads eight bytes from png without checking its
    // end.
    if (png.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
        return {};
    }
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    // Twelve is the fixed cost of a chunk: four bytes each for length, type and CRC. An IHDR with
    // 13 data bytes at offset 8 therefore moves the walk to 33.
    while (at + 12 <= png.size()) {
        const std::size_t length = bigEndian(&png[at]);
        // The loop condition guarantees that this subtraction cannot wrap. Comparing against the
        // remaining bytes, rather than adding length to at, keeps a huge length from overflowing.
        if (length > png.size() - at - 12) return {};
        // The CRC covers the type and the data but not the length field, so those two are taken as
        // one span.
        const auto typeAndData = png.subspan(at + 4, 4 + length);
        chunks.push_back(Chunk{std::string(typeAndData.begin(), typeAndData.begin() + 4),
                               typeAndData.subspan(4),
                               crc32(typeAndData) == bigEndian(&png[at + 8 + length])});
        at += 12 + length;
    }
    // A remainder of 1 to 11 bytes is too short for a chunk and makes the whole file count as
    // malformed.
    if (at != png.size()) return {};
    return chunks;
}

struct Image {
    int width = 0, height = 0, channels = 0;
    // The pixels are allocated by stb_image and must be released by its own function.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};
    const stbi_uc* at(int x, int y) const {
        // The stride is four bytes whatever channels says, because decodeIcon asks stb_image for
        // four. Coordinates are not checked here.
        return pixels.get() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

Image decodeIcon(std::span<const std::uint8_t> png = resourceIconPng()) {
    Image img;
    // The final 4 forces RGBA output, while img.channels receives the number stored in the file,
    // which is why the tests can check it. Undecodable bytes leave pixels null.
    img.pixels.reset(stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &img.width,
                                           &img.height, &img.channels, 4));
    return img;
}

TEST(Icon, IsA512SquareRgbaPngWithAnSrgbChunk) {
    const auto png = resourceIconPng();
    const Image img = decodeIcon();
    ASSERT_NE(img.pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(img.width, 512);
    EXPECT_EQ(img.height, 512);
    EXPECT_EQ(img.channels, 4) << "stored as RGBA";

    const std::vector<Chunk> chunks = pngChunks(png);
    // A malformed file gives an empty list, so this assertion also protects the front() and back()
    // calls that follow.
    ASSERT_GE(chunks.size(), 3u) << "not a well-formed PNG";
    ASSERT_EQ(chunks.front().type, "IHDR");
    // IHDR data starts with four bytes of width and four of height, which puts the bit depth at
    // index 8 and the colour type at 9.
    EXPECT_EQ(chunks.front().data[8], 8) << "8 bits per sample";
    EXPECT_EQ(chunks.front().data[9], 6) << "colour type RGBA";
    EXPECT_EQ(chunks.back().type, "IEND");
    for (const Chunk& chunk : chunks) EXPECT_TRUE(chunk.crcOk) << chunk.type;

    // sRGB: one byte of rendering intent, before the image data.
    const auto srgb =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "sRGB"; });
    const auto idat =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; });
    ASSERT_NE(srgb, chunks.end()) << "no sRGB chunk";
    // Both iterators point into the same vector, so comparing them compares the chunks' order in
    // the file.
    EXPECT_LT(srgb, idat);
    ASSERT_EQ(srgb->data.size(), 1u);
    EXPECT_LE(srgb->data[0], 3) << "rendering intent";
}

TEST(Icon, ShapeOnTransparentGroundWithALimeScreen) {
    const Image img = decodeIcon();
    ASSERT_NE(img.pixels, nullptr) << stbi_failure_reason();
    ASSERT_EQ(img.width, 512);
    ASSERT_EQ(img.height, 512);

    // Corners clear, so the desktop's own background shows around the pager.
    for (int y : {0, 1, 510, 511}) {
        for (int x : {0, 1, 510, 511}) EXPECT_EQ(img.at(x, y)[3], 0) << x << "," << y;
    }
    // The middle of the picture is solid.
    int translucent = 0;
    // Rows and columns 192 to 319 form a 128-pixel square centred on 256, where each pixel must be
    // fully opaque.
    for (int y = 192; y < 320; ++y) {
        for (int x = 192; x < 320; ++x) translucent += img.at(x, y)[3] != 255;
    }
    EXPECT_EQ(translucent, 0);

    // The glowing screen: a good share of strongly lime pixels.
    long lime = 0, opaque = 0;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const stbi_uc* p = img.at(x, y);
            opaque += p[3] == 255;
            // Green has to be strong and lead red by more than 15, which separates lime from
            // yellow: (180, 230, 40) counts, (230, 240, 40) does not, since 240 is below 246.
            lime += p[3] == 255 && p[1] >= 180 && p[0] >= 90 && p[0] <= 235 && p[2] <= 120 &&
                    p[1] > p[0] + 15;
        }
    }
    // One twentieth of 262144 pixels is 13107.
    EXPECT_GT(lime, 512L * 512 / 20) << "too little lime green";
    EXPECT_GT(opaque, 512L * 512 / 3);
    EXPECT_LT(opaque, 512L * 512 * 95 / 100) << "the background must be mostly transparent";
}

// The window and the notifications carry the picture scaled at build time:
// the same picture as the 512-pixel one averaged over 4x4 blocks, but for
// the scaling filter's sharpening at hard edges.
TEST(Icon, SmallIconIsThePictureAt128Pixels) {
    const Image big = decodeIcon();
    const Image small = decodeIcon(smallIconPng());
    ASSERT_NE(small.pixels, nullptr) << stbi_failure_reason();
    ASSERT_EQ(small.width, 128);
    ASSERT_EQ(small.height, 128);
    EXPECT_EQ(small.channels, 4);
    long alphaOff = 0, alphaFar = 0, solid = 0, greenOff = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            long alpha = 0, green = 0;
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) {
                    // Small pixel (x, y) corresponds to the 4x4 block starting at (4x, 4y). The
                    // last one, 127, reaches 508 + 3 = 511, the big picture's edge.
                    const stbi_uc* p = big.at(x * 4 + dx, y * 4 + dy);
                    alpha += p[3];
                    green += p[1];
                }
            }
            const stbi_uc* q = small.at(x, y);
            const long off = std::labs(alpha / 16 - q[3]);
            alphaOff += off;
            alphaFar += off > 64;
            // Green is compared only where all 16 source pixels are opaque, a sum of 4080, because
            // colour under transparency has no visible meaning.
            if (alpha == 16 * 255) {
                ++solid;
                greenOff += std::labs(green / 16 - q[1]);
            }
        }
    }
    constexpr long kPixels = 128 * 128;
    EXPECT_LE(alphaOff / kPixels, 3) << "mean alpha difference";
    EXPECT_LE(alphaFar, kPixels / 100) << "pixels whose alpha is far off";
    // This has to stay fatal: it also keeps the division by solid below from dividing by zero.
    ASSERT_GT(solid, kPixels / 4);
    EXPECT_LE(greenOff / solid, 10) << "mean green difference where solid";
}

TEST(Identity, MetadataNamesTheApplicationAndCarriesTheIcon) {
    const AppMetadata m = appMetadata();
    EXPECT_EQ(m.name, "talvik");
    // Comparing addresses, not contents, proves that the record refers to the embedded icon itself
    // and not to a copy.
    EXPECT_EQ(m.icon.data(), resourceIconPng().data());
    EXPECT_EQ(m.icon.size(), resourceIconPng().size());
    EXPECT_EQ(m.smallIcon.data(), smallIconPng().data());
    EXPECT_EQ(m.smallIcon.size(), smallIconPng().size());
    // Reverse-domain: three non-empty dot-separated parts ending in talvik.
    const auto first = m.id.find('.');
    // Without a first dot, first + 1 wraps to 0 and this search finds nothing either, so the
    // assertions below report it.
    const auto second = m.id.find('.', first + 1);
    ASSERT_NE(first, std::string::npos) << m.id;
    ASSERT_NE(second, std::string::npos) << m.id;
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, first + 1);
    // The rest of the string is compared whole, so an id with a fourth part fails here.
    EXPECT_EQ(m.id.substr(second + 1), "talvik");
}

}  // namespace
}  // namespace talvik::console
