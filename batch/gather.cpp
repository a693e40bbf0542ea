#include "batch/gather.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "batch/refusals.h"
#include "engine/convert.h"
#include "fs/folder_walk.h"
#include "fs/path_helpers.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tessaloom {

namespace stdfs = std::filesystem;

// The files a folder contributes, as the batch window's Add All takes them, with their paths
// relative to the folder, checked on up to `threads` threads. What the walk leaves out is added
// to `leftOut`.
std::vector<std::string> FilesOfFolder(const std::string& root, const std::string& extension,
                                       unsigned threads, std::vector<LeftOutPath>& leftOut) {
    const std::string top = WithoutTrailingSeparators(root);
    FolderFilesEvents events;
    events.walk.failure = [&](const std::string& description, int) {
        leftOut.push_back({top, description, true});
    };
    events.walk.leftOut = [&](const std::string& path, LeftOut reason) {
        leftOut.push_back({path, std::string(LeftOutText(reason)),
                           reason == LeftOut::kCannotList || reason == LeftOut::kUnreadableFile});
    };
    events.failure = [&](const std::string& description, int) {
        leftOut.push_back({top, description, true});
    };
    // "/" is walked as "//", which the files' paths repair.
    const stdfs::path base = ToPath(top);
    std::vector<std::string> relative;
    for (const std::string& file :
         FilesUnder(top, extension, events, kSeparator, kSystemNameRules, threads)) {
        relative.push_back(FromPath(ToPath(file).lexically_relative(base)));
    }
    return relative;
}

// Every output that would land on another's file, on an input or on a file mixed in (`bank`),
// as sentences.
std::vector<std::string> ClashSentences(BatchList& list, const std::vector<std::string>& bank) {
    std::vector<std::string> sentences;
    const std::vector<Clash> clashes = list.clashes(bank);
    const std::vector<BatchEntry>& jobs = list.entries();
    // One sentence for each output that would overwrite something; the file mixed in is the one
    // named when it is also an input.
    std::map<std::size_t, const Clash*> overwrites;
    for (const Clash& clash : clashes) {
        switch (clash.kind) {
            case Clash::Kind::kSharedOutput:
                sentences.push_back("'" + jobs[clash.other].input + "' and '" +
                                    jobs[clash.item].input + "' would both be written to '" +
                                    clash.place + "'");
                break;
            case Clash::Kind::kOverwritesAlsoRead:
                overwrites[clash.item] = &clash;
                break;
            case Clash::Kind::kOverwritesInput:
                overwrites.emplace(clash.item, &clash);
                break;
        }
    }
    for (const auto& [item, clash] : overwrites) {
        if (clash->kind == Clash::Kind::kOverwritesAlsoRead) {
            sentences.push_back("the result of '" + jobs[item].input + "' would overwrite '" +
                                bank[clash->other] + "', the file mixed in");
        } else {
            sentences.push_back("the result of '" + jobs[item].input +
                                "' would overwrite the input '" + jobs[clash->other].input + "'");
        }
    }
    return sentences;
}

// How many workers may run at once: what was asked (or one per core), never more than there are
// files, and few enough that each one's open files (an input and the result being written) fit
// in the descriptors the process may open.
std::size_t WorkerCount(unsigned asked, std::size_t files, std::size_t bankFiles) {
    std::size_t count = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
    count = std::min(count, std::max<std::size_t>(files, 1));
#ifdef _WIN32
    (void)bankFiles;  // no limit on open files to keep to
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // standard streams, the files mixed in (each held open unless held in memory), the list
        const rlim_t kReserved = 15 + static_cast<rlim_t>(bankFiles);
        constexpr rlim_t kPerWorker = 3;  // an input, the temporary result, a spare
        const rlim_t room = limit.rlim_cur > kReserved ? limit.rlim_cur - kReserved : 0;
        count = std::min<std::size_t>(count, std::max<rlim_t>(1, room / kPerWorker));
    }
#endif
    return count;
}

std::string Shortened(const std::string& text) {
    constexpr std::size_t kMost = 200;
    if (text.size() <= kMost) {
        return text;
    }
    // Cut on a character's first byte, so that a UTF-8 name stays whole text.
    std::size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Opens the files mixed in: each file named, and the files of each folder named
// (walked as inputs are, with --ext), in the order of their paths, each opened and checked once
// for the whole batch. A small file is held in memory (a bank holds at most 256 MB so); a larger
// one stays open and is read as it is mixed.
std::optional<std::string> OpenBank(const BankRequest& request, Bank& bank) {
    std::vector<LeftOutPath> leftOut;
    std::error_code error;
    for (const std::string& name : request.names) {
        if (stdfs::is_directory(ToPath(name), error)) {
            const std::size_t before = bank.paths.size();
            for (const std::string& relative :
                 FilesOfFolder(name, request.extension, request.threads, leftOut)) {
                bank.paths.push_back(
                    FromPath((ToPath(name) / ToPath(relative)).lexically_normal()));
            }
            if (bank.paths.size() == before) {
                return "--with '" + Shortened(name) + "' holds no *." + request.extension +
                       " file to mix in";
            }
            continue;
        }
        bank.paths.push_back(name);
    }
    for (const LeftOutPath& item : leftOut) {
        if (item.failure) {
            return "cannot read the files to mix in: '" + Shortened(item.path) +
                   "': " + item.reason;
        }
    }
    std::sort(bank.paths.begin(), bank.paths.end());
    bank.paths.erase(std::unique(bank.paths.begin(), bank.paths.end()), bank.paths.end());
    if (!request.pick.empty() && bank.paths.size() < 2) {
        return "--pick " + request.pick +
               " chooses from a bank of files to mix in: give --with more than once, or a "
               "folder";
    }
    if (request.pick.empty() && bank.paths.size() > 1) {
        return "--with names " + std::to_string(bank.paths.size()) +
               " files to mix in: give --pick random or --pick cycle to choose one for each "
               "input";
    }
    constexpr std::uint64_t kBankHoldBytes = std::uint64_t{256} << 20;
    const std::uint64_t hold = request.holdInMemory
                                   ? std::min<std::uint64_t>(MixSource::kDefaultHoldBytes,
                                                             kBankHoldBytes / bank.paths.size())
                                   : 0;
    for (const std::string& path : bank.paths) {
        const MixSourcePtr source = MixSource::Open(path, {}, hold);
        if (auto problem = InputProblem(*source); !problem.empty()) {
            return problem;
        }
        std::uint64_t frames = 0;
        int rate = 0;
#ifdef TESSALOOM_CONVERT
        if (request.withStartRandom) {
            const SoundInfo info = InspectSound(*source);
            frames = info.readable
                         ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, info.frames))
                         : 0;
            rate = info.sampleRate;
        }
#endif
        bank.sources.push_back(source);
        bank.frames.push_back(frames);
        bank.rates.push_back(rate);
    }
    return std::nullopt;
}

}  // namespace tessaloom
