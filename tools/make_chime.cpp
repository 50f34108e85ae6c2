// Writes the alert chime that aplay plays: a PCM WAV file (16-bit mono,
// 22050 Hz), since aplay reads WAV and raw samples only and would play the
// desktop theme's Ogg sound as noise.
// Usage: make_chime OUT.wav
//
// Two tones, E6 then A6 overlapping it, each with a 5 ms rise and an
// exponential fade, so it starts and ends without a click. Integer samples
// from a fixed formula: the same build gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Tone {
    double startSeconds;
    double seconds;
    double hertz;
};

// 0.35 s in all; the alert's bound on a player counts on it staying short.
constexpr Tone kTones[] = {{0.0, 0.15, 1318.51}, {0.12, 0.23, 1760.0}};
constexpr double kLengthSeconds = 0.35;
constexpr double kPeak = 0.45;  // of full scale: loud enough, never clipping

std::vector<std::int16_t> samples() {
    const int count = static_cast<int>(kLengthSeconds * kRate);
    std::vector<std::int16_t> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double value = 0;
        for (const Tone& tone : kTones) {
            const double local = t - tone.startSeconds;
            if (local < 0 || local >= tone.seconds) continue;
            const double rise = std::min(1.0, local / 0.005);
            const double fall = std::exp(-4.0 * local / tone.seconds) *
                                std::min(1.0, (tone.seconds - local) / 0.005);
            value += rise * fall * std::sin(2 * kPi * tone.hertz * local);
        }
        out[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(std::clamp(value * kPeak, -1.0, 1.0) * 32767));
    }
    return out;
}

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, unsigned value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// The canonical 44-byte header: RIFF, WAVE, fmt (PCM), data.
std::string wav(const std::vector<std::int16_t>& pcm) {
    const unsigned dataBytes = static_cast<unsigned>(pcm.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);  // bytes per second
    put16(out, 2);          // bytes per frame
    put16(out, 16);         // bits per sample
    out += "data";
    put32(out, dataBytes);
    for (std::int16_t s : pcm) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
        return 2;
    }
    const std::string bytes = wav(samples());
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
