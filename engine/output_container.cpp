/*
 * Takes an output's container from its file name's ending, names containers for messages, and
 * tells when a container cannot hold the requested samples.
 */
#include "engine/output_container.h"

namespace tessaloom {

OutputContainer ContainerOfName(std::string_view path) {
    // The dot and the separators are searched together, so for "a.b/mix" the last match is '/' and
    // the name gives WAV.
    const std::size_t dot = path.find_last_of("./\\");
    if (dot == std::string_view::npos || path[dot] != '.') {
        return OutputContainer::Wav;
    }
    std::string ending(path.substr(dot + 1));
    for (char& c : ending) {
        // Only ASCII letters are lowered, so "Song.FLAC" matches while other bytes stay as they
        // are.
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return ending == "flac"                      ? OutputContainer::Flac
           : ending == "ogg" || ending == "oga"  ? OutputContainer::Vorbis
           : ending == "aif" || ending == "aiff" ? OutputContainer::Aiff
                                                 : OutputContainer::Wav;
}

const char* ContainerName(OutputContainer container) {
    switch (container) {
        case OutputContainer::Flac:
            return "FLAC";
        case OutputContainer::Vorbis:
            return "Ogg Vorbis";
        case OutputContainer::Aiff:
            return "AIFF";
        // Wav breaks out so that the return after the switch also answers any value outside the
        // enumerators.
        case OutputContainer::Wav:
            break;
    }
    return "WAV";
}

std::optional<std::string> ContainerRefusal(OutputContainer container, OutputSamples samples,
                                            const std::string& output) {
    // Only Pcm32 and Float are refused for FLAC; Model, Pcm16 and Pcm24 pass.
    if (container == OutputContainer::Flac &&
        (samples == OutputSamples::Pcm32 || samples == OutputSamples::Float)) {
        return "'" + output + "' is a FLAC file, which holds 8-, 16- or 24-bit samples, not " +
               (samples == OutputSamples::Float ? "float" : "32-bit") + " ones";
    }
    // For Vorbis anything but Model is refused.
    if (container == OutputContainer::Vorbis && samples != OutputSamples::Model) {
        return "'" + output + "' is an Ogg Vorbis file, which stores no sample width";
    }
    return std::nullopt;
}

}  // namespace tessaloom
