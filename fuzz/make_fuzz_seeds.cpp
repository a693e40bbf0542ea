// Writes the seed corpus of the fuzz targets: WAV files of the shapes the tests build, as
// single files (header/) and as pairs in the merge target's layout (merge/): one byte choosing
// how the mix reads, two bytes giving the first file's length, the first file, then the second.
//
// make_fuzz_seeds FOLDER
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
    std::printf("%d seed files in %s\n", written, folder.string().c_str());
    return 0;
}
