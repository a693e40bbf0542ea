// Why an input cannot be mixed or an output cannot be written, as tessaloom-mix says it. The
// kind of a path (a folder, a FIFO, a device, nothing at all) is the engine's finding, told by
// the error code it refuses the path with; this file only words it, in one table.
#pragma once

#include <span>
#include <string>
#include <system_error>

#include "engine/merge_wave.h"

namespace tessaloom {

// `text` with its first letter in lower case: the engine's sentences ("Cannot read 'b.wav':
// ...") as they read after "tessaloom-mix: ".
std::string LowerFirst(std::string text);

// What the engine's refusal `error` of `path` says the path names, as a noun phrase ("a folder",
// "a pipe (FIFO)", "the device CON (...)"); empty text when `error` is no refusal of a kind of
// path (a missing file, a denied permission, a failed read...).
std::string RefusedKindText(const std::error_code& error, const std::string& path);

// A clear reason why the opened and inspected `source` cannot be mixed, or empty text when it
// can: it could not be opened (missing, a folder, a FIFO...), its header could not be read, it
// is a RIFF/WAVE file without a data chunk, or it is no RIFF/WAVE file and (where the build
// converts) no other sound file libsndfile reads either.
std::string InputProblem(const MixSource& source);

// Why a stream named `name` ("-") whose first block is `head` (the stream goes on past it) is no
// sound tessaloom-mix reads, said before the rest is copied: InputProblem's reason with the
// bytes seen ("... (format not recognised); it starts with 00 00 00 00 00 00 00 00"). Empty text
// when it may be sound: a WAV-family file (its sizes may be unknown, as a stream leaves them), a
// file whose container libsndfile finds in `head`, or one that starts as a FLAC, Ogg, AIFF, CAF
// or tagged MP3 file, whose header may reach past one block.
std::string StreamHeadProblem(const std::string& name, std::span<const std::byte> head);

// A clear reason why the pair cannot be mixed although each input can (InputProblem): it is
// not two matching 16-bit PCM WAV files, so it is converted, and libsndfile cannot read one of
// them as sound ("'<path>': cannot be read as sound (<why>), so it cannot be converted to mix
// with '<other>'"). Empty text when it can.
// (The windows' mix decides such a pair itself: see WordMixTakes.)
std::string PairProblem(const MixSource& first, const MixSource& second);

// A clear reason why `output` cannot be written as a result file, or empty text: a folder, a
// path ending in a separator, something that is not a regular file (a pipe, a device), or a
// folder that does not exist (only when `folderMustExist`). `what` names the file in the
// sentence: "output" (a result), "manifest", "summary".
std::string OutputProblem(const std::string& output, bool folderMustExist,
                          const char* what = "output");

}  // namespace tessaloom
