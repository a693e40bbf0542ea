#include "fs/batch_plan.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "fs/file_id.h"

namespace tessaloom {

namespace stdfs = std::filesystem;

std::string BatchOutputPath(const std::string& outFolder, const std::string& input,
                            char separator) {
    // With '\\' a '/' separates too, as it does on Windows.
    const std::size_t last = separator == '\\' ? input.find_last_of("\\/") : input.rfind(separator);
    const std::string name = last == std::string::npos ? input : input.substr(last + 1);
    return RemoveDoubleBackslashes(outFolder + separator + name, separator);
}

stdfs::path LandingPlaces::normal(const std::string& path) {
    const stdfs::path given = ToPath(path);
    if (given.is_absolute()) {
        return given.lexically_normal();
    }
    if (current_.empty()) {
        std::error_code error;
        current_ = stdfs::current_path(error);
    }
    return (current_ / given).lexically_normal();
}

namespace {

// The most links followed on the way to one place, as the system follows them (ELOOP past it).
constexpr int kMostLinks = 40;

// Where the absolute, normalised `path` lands: every link on the way followed, also a link to
// something that does not exist yet (a folder the batch is still to make: "out/y -> x" lands in
// "out/x", wherever "out/x" comes from), and ".." taken after the link before it, as the system
// takes it. Past kMostLinks links the rest is taken as it is written.
stdfs::path ResolveLinks(const stdfs::path& path) {
    const stdfs::path relative = path.relative_path();
    std::vector<stdfs::path> rest(relative.begin(), relative.end());
    std::reverse(rest.begin(), rest.end());  // the next component last
    stdfs::path done = path.root_path();
    int links = 0;
    while (!rest.empty()) {
        const stdfs::path part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            done = done.has_relative_path() ? done.parent_path() : done;
            continue;
        }
        const stdfs::path candidate = done / part;
        std::error_code error;
        if (links < kMostLinks && stdfs::is_symlink(stdfs::symlink_status(candidate, error))) {
            const stdfs::path target = stdfs::read_symlink(candidate, error);
            if (!error) {
                ++links;
                if (target.is_absolute()) {
                    done = target.root_path();
                }
                const stdfs::path within = target.relative_path();
                const std::vector<stdfs::path> parts(within.begin(), within.end());
                rest.insert(rest.end(), parts.rbegin(), parts.rend());
                continue;
            }
        }
        done = candidate;
    }
    return done;
}

}  // namespace

std::string LandingPlaces::key(const std::string& path) {
    const stdfs::path place = normal(path);
    const stdfs::path parent = place.parent_path();
    const std::string text = FromPath(parent);
    auto known = folders_.find(text);
    if (known == folders_.end()) {
        known = folders_.emplace(text, ResolveLinks(parent)).first;
    }
    return FromPath(known->second / place.filename());
}

bool LandingPlaces::folderExists(const std::string& path) {
    const std::string parent = FromPath(ToPath(path).parent_path());
    if (auto known = exists_.find(parent); known != exists_.end()) {
        return known->second;
    }
    std::error_code error;
    const bool exists = stdfs::is_directory(ToPath(parent.empty() ? "." : parent), error);
    return exists_.emplace(parent, exists).first->second;
}

namespace {

// Where a link standing at `output` points, followed to its end (at most 40 links), or nothing
// when no link stands there.
std::optional<std::string> LinkTarget(const std::string& output) {
    stdfs::path place = ToPath(output);
    std::error_code error;
    for (int hops = 0; hops < 40 && stdfs::is_symlink(place, error); ++hops) {
        const stdfs::path target = stdfs::read_symlink(place, error);
        if (error) {
            break;
        }
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    if (place == ToPath(output)) {
        return std::nullopt;
    }
    return FromPath(place);
}

// True when both inputs name one file: the same text, or the same identity.
bool SameInput(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const std::optional<FileId> id = FileIdOf(a);
    return id && id == FileIdOf(b);
}

}  // namespace

std::vector<Clash> FindClashes(const std::vector<BatchItem>& items,
                               const std::vector<std::string>& alsoRead, LandingPlaces& places) {
    std::vector<Clash> clashes;
    // Only an output whose folder exists can stand on anything: the others are looked at no more.
    std::vector<std::size_t> standing;
    std::map<std::string, std::size_t> firstByPlace;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& output = items[i].output;
        std::vector<std::string> keys = {places.key(output)};
        if (places.folderExists(output)) {
            standing.push_back(i);
            // A link already standing at the output's place: the result lands where it points,
            // also when that file does not exist yet.
            if (const std::optional<std::string> target = LinkTarget(output)) {
                keys.push_back(places.key(*target));
            }
        }
        for (const std::string& key : keys) {
            const auto [first, added] = firstByPlace.emplace(key, i);
            if (!added) {
                if (first->second != i && !SameInput(items[first->second].input, items[i].input)) {
                    clashes.push_back({Clash::Kind::kSharedOutput, i, first->second, key});
                }
                break;
            }
        }
    }

    // Only outputs that exist can overwrite anything: the inputs are looked at only when one does.
    std::vector<std::pair<std::size_t, FileId>> existing;
    for (const std::size_t i : standing) {
        if (const std::optional<FileId> id = FileIdOf(items[i].output)) {
            existing.emplace_back(i, *id);
        }
    }
    if (existing.empty()) {
        return clashes;
    }
    std::multimap<FileId, std::pair<Clash::Kind, std::size_t>> readers;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const std::optional<FileId> id = FileIdOf(items[i].input)) {
            readers.emplace(*id, std::pair{Clash::Kind::kOverwritesInput, i});
        }
    }
    for (std::size_t a = 0; a < alsoRead.size(); ++a) {
        if (const std::optional<FileId> id = FileIdOf(alsoRead[a])) {
            readers.emplace(*id, std::pair{Clash::Kind::kOverwritesAlsoRead, a});
        }
    }
    for (const auto& [i, id] : existing) {
        const auto [from, to] = readers.equal_range(id);
        for (auto reader = from; reader != to; ++reader) {
            clashes.push_back({reader->second.first, i, reader->second.second, {}});
        }
    }
    return clashes;
}

}  // namespace tessaloom
