// Byte-level file access for the engine, one header for all of it: sources of bytes read at
// explicit offsets (a file, or bytes in memory), a memory mapping of a file, and an output that
// is written to a temporary file beside its destination and renamed over it when complete.
// Each part has its own files: engine/byte_source.h (ByteSource, MemoryBytes, InputFile),
// engine/file_mapping.h, engine/replacing_output.h and engine/file_access.h (what is refused,
// and which file a path names).
#pragma once

#include "engine/byte_source.h"
#include "engine/file_access.h"
#include "engine/file_mapping.h"
#include "engine/replacing_output.h"
