// Writes the sample WAV files shipped beside the program: a short melody, a rhythm and a steady
// bed to mix them with. Everything is synthesised here, 44.1 kHz, 16-bit stereo PCM.
//
//   make_samples FOLDER    writes FOLDER/Samples/sample1.wav, FOLDER/Samples/sample2.wav and
//                          FOLDER/Samples2/constant.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Sample rate in frames per second, used for every time-to-index conversion and for the header's
// byte rate.
constexpr int kRate = 44100;
constexpr double kTau = 2 * std::numbers::pi;

// Two channel buffers of samples in the range -1 to 1, summed into by the generators and converted
// by WriteWav; 4.0 seconds gives 176400 samples per channel.
struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(double seconds)
        : left(static_cast<std::size_t>(seconds * kRate)), right(left.size()) {}
    // Mixes one sample in with a linear pan (0 all left, 1 all right); indices past the end are
    // dropped, so a note ringing past the buffer is cut off.
    void add(std::size_t at, double value, double pan) {
        if (at < left.size()) {
            left[at] += value * (1 - pan);
            right[at] += value * pan;
        }
    }
};

// Equal temperament with MIDI note 69 at 440 Hz: note 57 gives 220 Hz, note 45 gives 110 Hz.
double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A plucked, slightly bell-like note with a soft attack and an exponential decay.
void Pluck(Stereo& out, double start, double seconds, int midi, double level, double pan) {
    double hz = NoteHz(midi);
    auto first = static_cast<std::size_t>(start * kRate);
    auto count = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / kRate;
        // A 10 ms linear attack times a decay: at t = 0.2 s the level is exp(-0.7), about 0.50.
        double envelope = std::min(1.0, t / 0.01) * std::exp(-t * 3.5);
        double tone = std::sin(kTau * hz * t) + 0.35 * std::sin(kTau * 2 * hz * t) +
                      0.12 * std::sin(kTau * 3 * hz * t);
        out.add(first + i, level * envelope * tone, pan);
    }
}

void Kick(Stereo& out, double start, double level) {
    auto first = static_cast<std::size_t>(start * kRate);
    double phase = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.35 * kRate); ++i) {
        double t = static_cast<double>(i) / kRate;
        // The pitch falls from 155 Hz at the start towards 45 Hz; accumulating the phase sample by
        // sample keeps the wave continuous while the frequency changes.
        double hz = 45 + 110 * std::exp(-t * 30);
        phase += kTau * hz / kRate;
        out.add(first + i, level * std::exp(-t * 9) * std::sin(phase), 0.5);
    }
}

void Hat(Stereo& out, double start, double level, double pan, std::uint32_t& seed) {
    auto first = static_cast<std::size_t>(start * kRate);
    double previous = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.08 * kRate); ++i) {
        double t = static_cast<double>(i) / kRate;
        // A linear congruential step that wraps modulo 2^32; the seed is shared by reference, so
        // each hat gets fresh noise.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits scaled to the range -1 to 1.
        double noise = (seed >> 8) / double(1 << 24) * 2 - 1;
        double bright = noise - previous;  // a first difference keeps the hiss high
        previous = noise;
        out.add(first + i, level * std::exp(-t * 60) * bright, pan);
    }
}

bool WriteWav(const std::filesystem::path& path, const Stereo& sound) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.put(static_cast<char>(value >> (8 * i)));
        }
    };
    // Four bytes per frame: two 16-bit channels.
    std::uint32_t dataBytes = static_cast<std::uint32_t>(sound.left.size() * 4);
    file.write("RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data.
    put(36 + dataBytes, 4);
    file.write("WAVEfmt ", 8);
    // Format chunk: 16 bytes, PCM (1), 2 channels, rate, 176400 bytes per second, 4-byte frames,
    // 16 bits.
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(kRate, 4);
    put(kRate * 4, 4);
    put(4, 2);
    put(16, 2);
    file.write("data", 4);
    put(dataBytes, 4);
    for (std::size_t i = 0; i < sound.left.size(); ++i) {
        for (double value : {sound.left[i], sound.right[i]}) {
            double clamped = std::max(-1.0, std::min(1.0, value));
            // Clamped, then rounded to at most ±32767; the cast through int16 writes negatives as
            // two's complement.
            put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767))),
                2);
        }
    }
    // The stream's state reports a failed open or write.
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];

    // A rising and falling phrase in A minor pentatonic.
    Stereo melody(4.0);
    const int notes[] = {69, 72, 74, 76, 79, 76, 74, 72, 69, 67, 69, 72, 76, 74, 72, 69};
    for (int i = 0; i < 16; ++i) {
        // Notes 0.22 s apart, alternately panned 0.35 and 0.65; the last starts at 3.3 s and is
        // cut at 4.0 s.
        Pluck(melody, i * 0.22, 1.2, notes[i], 0.32, 0.35 + 0.3 * (i % 2));
    }

    // Four bars of a simple beat at 120 beats per minute.
    Stereo rhythm(4.0);
    std::uint32_t seed = 12345;
    // Eight half-second beats fill the 4 seconds: a kick on each beat, hats 0.25 and 0.375 s after
    // it.
    for (int beat = 0; beat < 8; ++beat) {
        Kick(rhythm, beat * 0.5, 0.8);
        Hat(rhythm, beat * 0.5 + 0.25, 0.25, 0.7, seed);
        Hat(rhythm, beat * 0.5 + 0.375, 0.12, 0.3, seed);
    }

    // A soft, steady A minor pad with a slow swell, for mixing under anything.
    Stereo bed(6.0);
    const int chord[] = {45, 57, 60, 64};
    for (std::size_t i = 0; i < bed.left.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double swell = 0.75 + 0.25 * std::sin(kTau * 0.25 * t);
        // Fades in and out over 0.3 s at each end: at t = 5.85 the fade is 0.5.
        double fade = std::min(1.0, std::min(t / 0.3, (6.0 - t) / 0.3));
        for (int k = 0; k < 4; ++k) {
            double hz = NoteHz(chord[k]);
            // Each channel is detuned by 0.2% the other way, and the right one is shifted in
            // phase.
            bed.left[i] += 0.08 * swell * fade * std::sin(kTau * hz * 1.002 * t);
            bed.right[i] += 0.08 * swell * fade * std::sin(kTau * hz * 0.998 * t + 0.5);
        }
    }

    // Stops at the first write that fails.
    bool ok = WriteWav(folder / "Samples" / "sample1.wav", melody) &&
              WriteWav(folder / "Samples" / "sample2.wav", rhythm) &&
              WriteWav(folder / "Samples2" / "constant.wav", bed);
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write the samples under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
