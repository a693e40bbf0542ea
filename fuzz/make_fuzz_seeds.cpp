// Writes the seed corpus of the fuzz targets: WAV files of the shapes the tests build, as
// single files (header/) and as pairs in the merge target's layout (merge/): one byte choosing
// how the mix reads, two bytes giving the first file's length, the first file, then the second.
//
// Seeds of the converted mix's target (convert/): one byte choosing how the pair is mixed, then a
// container: the WAV shapes and, where libsndfile is linked, small files of the other
// containers and encodings it reads.
//
// make_fuzz_seeds FOLDER
#ifdef TESSALOOM_SEEDS_WITH_SNDFILE
#include <sndfile.h>

#include <cmath>
#endif
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "wav_fixture.h"

namespace {

using namespace tessaloom::testing;

std::vector<std::pair<std::string, Bytes>> Shapes() {
    auto ramp = [](std::size_t words, int seed) { return SamplesToBytes(Ramp(words, seed)); };
    Bytes longList(120, 'L');
    Bytes bareTags;
    PutText(bareTags, "fmt ");
    bareTags.insert(bareTags.end(), 20, 3);
    PutText(bareTags, "data");
    Put32(bareTags, 6);
    bareTags.insert(bareTags.end(), 6, 9);
    Bytes upper = CanonicalWav({1, 2, 3});
    for (std::size_t i = 0; i + 4 <= upper.size(); ++i) {
        if (std::string(upper.begin() + i, upper.begin() + i + 4) == "data") {
            std::copy_n("DATA", 4, upper.begin() + i);
        }
    }
    return {
        {"canonical", CanonicalWav(Ramp(40, 1))},
        {"stereo", CanonicalWav(Ramp(64, 2), 2, 44100)},
        {"empty_data", CanonicalWav({})},
        {"one_sample", CanonicalWav({-7})},
        {"long_format", WavBuilder().format(1, 8000, 16, 1, 22).data(ramp(30, 3)).bytes()},
        {"extensible", WavBuilder().format(2, 48000, 24, 0xFFFE, 22).data(ramp(12, 4)).bytes()},
        {"float", WavBuilder().format(1, 8000, 32, 3).data(Bytes(16, 0x40)).bytes()},
        {"fact_before_data",
         WavBuilder().format(1, 8000, 16).chunk("fact", Bytes(4, 1)).data(ramp(20, 5)).bytes()},
        {"list_past_100_bytes",
         WavBuilder().format(1, 8000, 16).chunk("LIST", longList).data(ramp(20, 6)).bytes()},
        {"odd_chunk",
         WavBuilder().format(1, 8000, 16).chunk("junk", Bytes(3, 'j')).data(ramp(10, 7)).bytes()},
        {"odd_data", WavBuilder().format(1, 8000, 16).data(Bytes(33, 0x35)).bytes()},
        {"declared_larger", WavBuilder().format(1, 8000, 16).data(ramp(16, 8), 100000).bytes()},
        {"streamed", WavBuilder().format(1, 8000, 16).data(ramp(16, 9), 0xFFFFFFFF).bytes()},
        {"no_data", WavBuilder().format(1, 8000, 16).bytes()},
        {"tail_chunk",
         WavBuilder().format(1, 8000, 16).data(ramp(24, 10)).chunk("LIST", Bytes(9, 'T')).bytes()},
        {"data_text_in_earlier_chunk", WavBuilder()
                                           .format(1, 8000, 16)
                                           .chunk("note", Bytes{'d', 'a', 't', 'a', 1, 0, 0, 0})
                                           .data(ramp(8, 11))
                                           .bytes()},
        {"bare_tags", bareTags},
        {"upper_case_data", upper},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"empty", Bytes{}},
    };
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

#ifdef TESSALOOM_SEEDS_WITH_SNDFILE
// Small sound files libsndfile writes: a short tone in each container and encoding.
std::vector<std::pair<std::string, Bytes>> SoundShapes(const std::filesystem::path& scratch) {
    struct Kind {
        const char* name;
        int format;
        int channels;
        int rate;
    };
    const Kind kinds[] = {
        {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100},
        {"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 8000},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 11025},
        {"w64float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2, 48000},
        {"rf64_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1, 22050},
        {"wav_ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000},
        {"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 3, 16000},
    };
    std::vector<std::pair<std::string, Bytes>> shapes;
    for (const Kind& kind : kinds) {
        const std::size_t frames = 600;
        std::vector<double> samples(frames * static_cast<std::size_t>(kind.channels));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.5 * std::sin(0.03 * static_cast<double>(i));
        }
        SF_INFO info{};
        info.format = kind.format;
        info.channels = kind.channels;
        info.samplerate = kind.rate;
        const std::string path = (scratch / kind.name).string();
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file) {
            continue;
        }
        sf_writef_double(file, samples.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
        std::ifstream in(path, std::ios::binary);
        shapes.emplace_back(
            kind.name, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        std::filesystem::remove(path);
    }
    return shapes;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "header");
    std::filesystem::create_directories(folder / "merge");
    const auto shapes = Shapes();
    int written = 0;
    for (const auto& [name, bytes] : shapes) {
        written += Write(folder / "header" / (name + ".wav"), bytes) ? 1 : 0;
    }
    // Pairs: each shape against the canonical file and against the next shape, read in turn
    // through each strategy with a one-block buffer and with the default one.
    const std::uint8_t ways[] = {0x00, 0x05, 0x06, 0x07, 0x01, 0x0A, 0x23};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& partners = {std::size_t{0}, (i + 1) % shapes.size()};
        for (std::size_t j : partners) {
            const Bytes& first = shapes[i].second;
            const Bytes& second = shapes[j].second;
            Bytes pair;
            pair.push_back(ways[(i + j) % std::size(ways)]);
            Put16(pair, static_cast<std::uint16_t>(first.size()));
            pair.insert(pair.end(), first.begin(), first.end());
            pair.insert(pair.end(), second.begin(), second.end());
            written +=
                Write(folder / "merge" / (shapes[i].first + "+" + shapes[j].first), pair) ? 1 : 0;
        }
    }
    // The converted mix: each container after a way of mixing it (see fuzz_convert.cpp).
    std::filesystem::create_directories(folder / "convert");
    auto containers = shapes;
#ifdef TESSALOOM_SEEDS_WITH_SNDFILE
    for (auto& shape : SoundShapes(folder / "convert")) {
        containers.push_back(std::move(shape));
    }
#endif
    const std::uint8_t convertWays[] = {0x5E, 0x5F, 0x1A, 0x3E, 0x53, 0x06};
    for (std::size_t i = 0; i < containers.size(); ++i) {
        Bytes seed;
        seed.push_back(convertWays[i % std::size(convertWays)]);
        seed.insert(seed.end(), containers[i].second.begin(), containers[i].second.end());
        written += Write(folder / "convert" / containers[i].first, seed) ? 1 : 0;
    }
    std::printf("%d seed files in %s\n", written, folder.string().c_str());
    return 0;
}
