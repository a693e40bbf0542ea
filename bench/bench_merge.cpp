// Throughput of the two-file mix on large files, and its fixed cost per call on small ones.
//
// The inputs are 16-bit stereo 44.1 kHz WAV files of pseudo-random noise, written here once, in
// a fresh folder under the system's temporary folder ($TMPDIR when set), which is removed when
// the program ends. The large pair is about 200 MB and 140 MB (the same lengths bench/compare.sh
// asks sox for); the small pair holds one second each.
//
// Bytes processed counts the sample data of both inputs, so the MB/s figure is input mixed per
// second of wall time. The files are fresh in the page cache, so this measures the mix and the
// write, not the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "engine/merge_wave.h"

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBits = 16;
constexpr std::uint32_t kBytesPerSecond = kRate * kChannels * kBits / 8;  // 176 400
constexpr std::uint32_t kHeaderBytes = 44;

// The same lengths as bench/compare.sh: about 200 MB and 140 MB.
constexpr std::uint32_t kLargeFirstSeconds = 1189;
constexpr std::uint32_t kLargeSecondSeconds = 832;

// Set by Ctrl+C (and SIGTERM, SIGHUP): the run stops after the mix under way, removes its files,
// then ends by the same signal.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    gStopSignal = signal;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;  // a second Ctrl+C ends the program at once
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void PutLE(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// A canonical 44-byte PCM header for `dataBytes` bytes of samples.
std::vector<unsigned char> WaveHeaderBytes(std::uint32_t dataBytes) {
    std::vector<unsigned char> header;
    header.reserve(kHeaderBytes);
    auto tag = [&](const char* text) { header.insert(header.end(), text, text + 4); };
    tag("RIFF");
    PutLE(header, 36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    PutLE(header, 16, 4);
    PutLE(header, 1, 2);  // PCM
    PutLE(header, kChannels, 2);
    PutLE(header, kRate, 4);
    PutLE(header, kBytesPerSecond, 4);
    PutLE(header, kChannels * kBits / 8, 2);
    PutLE(header, kBits, 2);
    tag("data");
    PutLE(header, dataBytes, 4);
    return header;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes `seconds` of noise at about a quarter of full scale, 1 MiB at a time.
void WriteNoiseWave(const stdfs::path& path, std::uint32_t seconds, std::uint64_t seed) {
    const std::uint32_t dataBytes = seconds * kBytesPerSecond;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("cannot create " + path.string());
    }
    const auto header = WaveHeaderBytes(dataBytes);
    bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();

    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t state = seed | 1;
    for (std::uint32_t left = dataBytes; ok && left > 0 && gStopSignal == 0;) {
        const std::size_t count = std::min<std::size_t>(buffer.size(), left);
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            // xorshift64: plenty for noise, and fast enough to write 340 MB in a second or two.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const auto word = static_cast<std::uint16_t>(
                static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 48) / 4 - 8192));
            buffer[i] = static_cast<unsigned char>(word);
            buffer[i + 1] = static_cast<unsigned char>(word >> 8);
        }
        ok = std::fwrite(buffer.data(), 1, count, file.get()) == count;
        left -= static_cast<std::uint32_t>(count);
    }
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok || gStopSignal != 0) {
        std::error_code error;
        stdfs::remove(path, error);
        throw std::runtime_error(gStopSignal != 0
                                     ? std::string("interrupted")
                                     : "cannot write " + path.string() + " (is the disk full?)");
    }
}

// The folder holding the generated files; made on first use, removed by Cleanup() and, should
// the program leave through exit(), by the destructor.
class Scratch {
  public:
    ~Scratch() { Cleanup(); }

    static Scratch& Get() {
        static Scratch scratch;
        return scratch;
    }

    const stdfs::path& folder() {
        if (folder_.empty()) {
            std::string name = (stdfs::temp_directory_path() / "tessaloom-bench-XXXXXX").string();
            if (::mkdtemp(name.data()) == nullptr) {
                throw std::runtime_error("cannot make a folder like " + name);
            }
            folder_ = name;
        }
        return folder_;
    }

    // The pair of inputs with these lengths, written the first time it is asked for.
    std::array<std::string, 2> pair(std::uint32_t firstSeconds, std::uint32_t secondSeconds) {
        std::array<std::string, 2> paths;
        const std::uint32_t seconds[2] = {firstSeconds, secondSeconds};
        for (int k = 0; k < 2; ++k) {
            stdfs::path path = folder() / (std::to_string(seconds[k]) + "s-" +
                                           (k == 0 ? "first" : "second") + ".wav");
            if (!stdfs::exists(path)) {
                WriteNoiseWave(path, seconds[k], 0x9E3779B97F4A7C15ull * (k + 1) + seconds[k]);
            }
            paths[k] = path.string();
        }
        return paths;
    }

    void Cleanup() {
        if (!folder_.empty()) {
            std::error_code error;
            stdfs::remove_all(folder_, error);
            folder_.clear();
        }
    }

  private:
    Scratch() = default;
    stdfs::path folder_;
};

// Mixes the pair of these lengths once per iteration. With `settle`, each mix starts, outside the
// timing, with no output in place and nothing waiting to be written to the disk, as each run of
// bench/compare.sh does: otherwise a mix also pays for dropping the previous output and for the
// write-back of earlier ones, and the figure wanders with the disk.
// `way` null: through MergeWave(paths); otherwise through MergeWaveSources with these options,
// the sources opened once (held in memory when `hold` > 0) and one workspace for every mix.
void MixPair(benchmark::State& state, std::uint32_t firstSeconds, std::uint32_t secondSeconds,
             bool settle, const tessaloom::MixOptions* way = nullptr, std::uint64_t hold = 0) {
    std::array<std::string, 2> inputs;
    try {
        inputs = Scratch::Get().pair(firstSeconds, secondSeconds);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::string output = (Scratch::Get().folder() / "mixed.wav").string();
    std::string failure;
    tessaloom::MixEvents events;
    events.failure = [&](const tessaloom::StepFailure& step) {
        if (failure.empty()) {
            failure = step.description;
        }
    };

    std::error_code error;
    if (settle) {
        ::sync();  // the inputs were perhaps just written
    }
    tessaloom::MixSourcePtr sources[2];
    tessaloom::MixWorkspace workspace;
    if (way) {
        for (int k = 0; k < 2; ++k) {
            sources[k] = tessaloom::MixSource::Open(inputs[k], {}, hold);
        }
    }
    for (auto _ : state) {
        if (gStopSignal != 0) {
            state.SkipWithError("interrupted");
            break;
        }
        if (settle) {
            state.PauseTiming();
            stdfs::remove(output, error);
            ::sync();
            state.ResumeTiming();
        }
        tessaloom::MixResult result =
            way ? tessaloom::MergeWaveSources(*sources[0], *sources[1], output, events, *way,
                                              &workspace)
                : tessaloom::MergeWave(inputs[0], inputs[1], output, events);
        if (!result.written || result.failures != 0) {
            state.SkipWithError(("the mix failed: " + failure).c_str());
            break;
        }
    }

    const std::int64_t inputBytes =
        static_cast<std::int64_t>(firstSeconds + secondSeconds) * kBytesPerSecond;
    state.SetBytesProcessed(state.iterations() * inputBytes);
    state.counters["out_MB"] =
        static_cast<double>(std::max(firstSeconds, secondSeconds)) * kBytesPerSecond / 1e6;
    stdfs::remove(output, error);
}

// About 200 MB mixed with about 140 MB.
void BM_MergeWaveLarge(benchmark::State& state) {
    MixPair(state, kLargeFirstSeconds, kLargeSecondSeconds, true);
}
BENCHMARK(BM_MergeWaveLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The large pair through each read strategy and buffer size: arguments are the strategy (1
// buffered, 2 mapped), the buffer in KiB and whether the mix runs on two threads.
void BM_MergeWaveLargeWay(benchmark::State& state) {
    tessaloom::MixOptions options;
    options.read =
        state.range(0) == 2 ? tessaloom::ReadStrategy::Mapped : tessaloom::ReadStrategy::Buffered;
    options.bufferBytes = static_cast<std::size_t>(state.range(1)) << 10;
    options.twoThreads = state.range(2) != 0;
    MixPair(state, kLargeFirstSeconds, kLargeSecondSeconds, true, &options);
}
BENCHMARK(BM_MergeWaveLargeWay)
    ->ArgNames({"strategy", "KiB", "threads2"})
    ->Args({1, 64, 1})
    ->Args({1, 128, 1})
    ->Args({1, 256, 1})
    ->Args({1, 512, 1})
    ->Args({1, 1024, 1})
    ->Args({1, 256, 0})
    ->Args({2, 256, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// One second with one second: what a call costs beyond moving the bytes (replacing the previous
// output included).
void BM_MergeWaveOneSecond(benchmark::State& state) {
    MixPair(state, 1, 1, false);
}
BENCHMARK(BM_MergeWaveOneSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same as a batch mixes: both sources opened once and held in memory, one workspace.
void BM_MergeWaveOneSecondHeld(benchmark::State& state) {
    const tessaloom::MixOptions options;
    MixPair(state, 1, 1, false, &options, tessaloom::MixSource::kDefaultHoldBytes);
}
BENCHMARK(BM_MergeWaveOneSecondHeld)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    CatchStopSignals();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Scratch::Get().Cleanup();
    if (gStopSignal != 0) {
        std::signal(gStopSignal, SIG_DFL);
        std::raise(gStopSignal);
    }
    return 0;
}
