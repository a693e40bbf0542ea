#include "cli/console.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

#include "engine/describe_format.h"
#include "engine/mix_text.h"
#include "fs/code_page.h"
#include "fs/process_signals.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessaloom::cli {
namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
}

#ifdef _WIN32
// The length of the longest start of `text` that ends on a whole UTF-8 sequence: a character
// split between two writes is held back until its last byte comes.
std::size_t WholeSequences(std::string_view text) {
    std::size_t start = text.size();
    // A sequence is at most 4 bytes: look back at most 3 continuation bytes for its lead.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte
        }
        start = text.size() - back;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? start : text.size();
    }
    return text.size();
}

// A stream buffer that writes UTF-8 text to a console as UTF-16. Bytes that are no UTF-8 show
// as U+FFFD. Threads share it (batch workers complain), so it holds a lock.
class ConsoleBuffer final : public std::streambuf {
  public:
    ConsoleBuffer(HANDLE console, std::FILE* file) : console_(console), file_(file) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex_);
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.size() >= kFlushBytes) {
            writeWhole();
        }
        return count;
    }
    int sync() override {
        std::lock_guard lock(mutex_);
        return writeWhole() ? 0 : -1;
    }

  private:
    static constexpr std::size_t kFlushBytes = 4096;

    bool writeWhole() {
        const std::size_t whole = WholeSequences(pending_);
        if (whole == 0) {
            return true;
        }
        // What C's stdio holds for the same console goes first.
        std::fflush(file_);
        const int units =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), wide.data(),
                            units);
        pending_.erase(0, whole);
        std::size_t written = 0;
        while (written < wide.size()) {
            DWORD done = 0;
            if (!WriteConsoleW(console_, wide.data() + written,
                               static_cast<DWORD>(wide.size() - written), &done, nullptr) ||
                done == 0) {
                return false;
            }
            written += done;
        }
        return true;
    }

    HANDLE console_;
    std::FILE* file_;
    std::mutex mutex_;
    std::string pending_;
};

// Gives `stream` a console buffer when the standard handle is a console.
void ToConsole(std::ostream& stream, DWORD standardHandle, std::FILE* file) {
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return;  // a file, a pipe or nothing: the bytes go out as they are
    }
    // Never freed: std::cout is flushed at exit, after every static object is gone.
    stream.rdbuf(new ConsoleBuffer(handle, file));
}
#endif

}  // namespace

void UseUnicodeConsole() {
#ifdef _WIN32
    ToConsole(std::cout, STD_OUTPUT_HANDLE, stdout);
    ToConsole(std::cerr, STD_ERROR_HANDLE, stderr);
    ToConsole(std::clog, STD_ERROR_HANDLE, stderr);
#endif
}

std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    auto octal = [&shown](unsigned char byte) {
        const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                               static_cast<char>('0' + ((byte >> 3) & 7)),
                               static_cast<char>('0' + (byte & 7))};
        shown.append(digits, sizeof digits);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            if (byte >= '\a' && byte <= '\r') {  // \a \b \t \n \v \f \r
                shown += '\\';
                shown += "abtnvfr"[byte - '\a'];
            } else {
                octal(byte);
            }
            ++i;
            continue;
        }
        if (byte < 0x80) {
            shown += static_cast<char>(byte);
            ++i;
            continue;
        }
        // A UTF-8 sequence stays, but for the C1 controls; a byte that starts none is shown.
        const std::size_t from = i;
        const std::optional<char32_t> character = DecodeNext(text, i);
        if (character && *character >= 0xA0) {
            shown.append(text.substr(from, i - from));
        } else {
            for (std::size_t k = from; k < i; ++k) {
                octal(static_cast<unsigned char>(text[k]));
            }
        }
    }
    return shown;
}

void PrintLine(std::ostream& out, std::string_view text) {
    out << Printable(text) << "\n";
}

void Complain(const std::string& text) {
    PrintLine(std::cerr, "tessaloom-mix: " + text);
}

namespace {

// A step of the mix in words, as a terminal user reads it.
std::string StepWords(int line) {
    switch (line) {
        case kLineMakeFirstBlock:
        case kLineMakeSecondBlock:
        case kLineMakeMixedBlock:
            return "while making the mix's buffers";
        case kLineReadFirstHeader:
            return "while reading the first file's header";
        case kLineReadSecondHeader:
            return "while reading the second file's header";
        case kLineCompareSizes:
            return "while comparing the inputs' sizes";
        case kLineCopyFirst:
        case kLineCopySecond:
        case kLineOpenMerged:
            return "while creating the result";
        case kLineOpenFirst:
            return "while opening the first file";
        case kLineOpenSecond:
            return "while opening the second file";
        case kLineReadFirstBlock:
            return "while reading the first file";
        case kLineReadSecondBlock:
            return "while reading the second file";
        case kLineWriteBlock:
            return "while writing the result";
        case kLineCloseFirst:
            return "while closing the first file";
        case kLineCloseSecond:
            return "while closing the second file";
        case kLineCloseMerged:
            return "while closing the result";
        default:
            return "at step " + std::to_string(line);
    }
}

}  // namespace

std::string StepText(const StepFailure& failure, bool verbose) {
    std::string text = failure.description;
    // The mix starts its result as a copy of the input it is modelled on; the copy is the
    // windows' step, not what a terminal user asked for. "Cannot copy 'a.wav' to 'out.wav':
    // cause" is said as what failed: "cannot create 'out.wav': cause".
    const std::string copy = std::string(mix_text::kCannotCopy) + " '";
    const std::size_t to = text.find("' to '");
    const std::size_t cause = text.rfind("': ");
    if (text.starts_with(copy) && to != std::string::npos && cause != std::string::npos &&
        cause > to) {
        text = std::string(mix_text::kCannotCreate) + " '" + text.substr(to + 6);
    }
    text = LowerFirst(text);
    if (verbose) {
        text += " (" + StepWords(failure.line) + ")";
    }
    return text;
}

std::string FormatText(const WaveInfo& info) {
    return DescribeFormat(FactsOf(info), FormatWords::kBrief);
}

std::string NonsenseFormat(const std::string& path, const WaveInfo& info) {
    const auto& h = info.header;
    if (h.Channels > 0 && h.SampleRate > 0 && h.BitsPerSample > 0 && h.BitsPerSample % 8 == 0 &&
        h.BitsPerSample <= 64) {
        return {};
    }
    return "the header of '" + path + "' declares a format that makes no sense (" +
           FormatText(info) + ")";
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled), started_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    erase();
}

void ProgressLine::show(double fraction, double bytes, const std::string& lead) {
    if (!enabled_) {
        return;
    }
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    const auto now = std::chrono::steady_clock::now();
    const bool finished = fraction >= 1;
    // At most five times a second; the first state and the finished one always.
    if (drawnWidth_ > 0 && now - lastDrawn_ < std::chrono::milliseconds(200) &&
        !(finished && !finishedDrawn_)) {
        return;
    }
    lastDrawn_ = now;
    finishedDrawn_ = finishedDrawn_ || finished;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    const int percent = static_cast<int>(fraction * 100);
    // The same fields in every state: a throughput of 0 before any time has passed, and no
    // time left until some of the work is done.
    char rate[32];
    std::snprintf(rate, sizeof rate, "  %.1f MB/s", seconds > 0 ? bytes / seconds / 1e6 : 0.0);
    char left[32] = "  -:-- left";
    if (fraction > 0) {
        const int whole = static_cast<int>(seconds / fraction * (1 - fraction) + 0.5);
        std::snprintf(left, sizeof left, "  %d:%02d left", whole / 60, whole % 60);
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    std::string line = (lead.empty() ? "" : lead + "  ") + "[" + std::string(filled, '#') +
                       std::string(kWidth - filled, '-') + tail + rate + left;
    // Whatever an earlier, longer state left on the line is blanked.
    const std::size_t width = line.size();
    if (width < drawnWidth_) {
        line += std::string(drawnWidth_ - width, ' ');
    }
    drawnWidth_ = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void ProgressLine::erase() {
    if (drawnWidth_ == 0) {
        return;
    }
    std::fprintf(stderr, "\r%s\r", std::string(drawnWidth_, ' ').c_str());
    std::fflush(stderr);
    drawnWidth_ = 0;
}

void CatchInterrupts() {
    SetUpProcessSignals(OnInterrupt);
}

bool Interrupted() {
    return gInterrupted.load();
}

}  // namespace tessaloom::cli
