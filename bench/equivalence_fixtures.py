#!/usr/bin/env python3
"""The hand-laid WAV files of bench/equivalence.sh: layouts sox does not write (extra and odd-sized
chunks, RF64, odd data sizes, extensible 16-bit, unknown encodings) and damaged files (empty,
header only, truncated, wrong sizes, not a WAV file at all), streams whose sizes were never
filled in, samples that are no numbers and digital silence.

    equivalence_fixtures.py FOLDER

writes every file into FOLDER. The samples are sines computed here, so the files are the same on
every run and every machine.
"""

import math
import struct
import sys
from pathlib import Path

PCM = 1
FLOAT = 3
ALAW = 6
EXTENSIBLE = 0xFFFE
# The GUID tail shared by the KSDATAFORMAT_SUBTYPE_* GUIDs; the first two bytes are the format tag.
GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def chunk(tag, body, size=None, pad=True):
    """A chunk: tag, size (the body's unless given), body and, after an odd body, a pad byte."""
    size = len(body) if size is None else size
    return tag + le32(size) + body + (b"\0" if pad and len(body) % 2 else b"")


def fmt(channels, rate, bits, tag=PCM, container=None):
    container = container or bits
    block = channels * ((container + 7) // 8)
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, container))


def fmt_extensible(channels, rate, container, valid, mask, subformat):
    block = channels * (container // 8)
    body = struct.pack("<HHIIHH", EXTENSIBLE, channels, rate, rate * block, block, container)
    body += struct.pack("<HHI", 22, valid, mask) + le16(subformat) + GUID_TAIL
    return chunk(b"fmt ", body)


def riff(*chunks, size=None, tag=b"RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return tag + le32(len(body) if size is None else size) + body


def pcm16(frames, channels, rate, freq=440.0, level=12000):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            v = int(round(level * math.sin(2 * math.pi * freq * (c + 1) * n / rate + c)))
            out += struct.pack("<h", v)
    return bytes(out)


def pcm24(frames, channels, rate, freq=330.0):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            v = int(round(3_000_000 * math.sin(2 * math.pi * freq * (c + 1) * n / rate)))
            out += struct.pack("<i", v)[:3]
    return bytes(out)


def float32(frames, channels, rate, freq=550.0):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            out += struct.pack("<f", 0.4 * math.sin(2 * math.pi * freq * (c + 1) * n / rate))
    return bytes(out)


def rf64(fmt_chunk, data, extra=b""):
    """An RF64 file: RIFF and data sizes of 0xFFFFFFFF, the real ones in the ds64 chunk."""
    ds64_size = 28
    riff_size = 4 + (8 + ds64_size) + len(fmt_chunk) + len(extra) + 8 + len(data) + len(data) % 2
    block = struct.unpack_from("<H", fmt_chunk, 8 + 12)[0]
    ds64 = chunk(b"ds64", struct.pack("<QQQI", riff_size, len(data), len(data) // block, 0))
    body = b"WAVE" + ds64 + fmt_chunk + extra + chunk(b"data", data, size=0xFFFFFFFF)
    return b"RF64" + le32(0xFFFFFFFF) + body


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    files = {}
    s16 = pcm16(4410, 2, 44100)  # 0.1 s of 16-bit stereo
    m16 = pcm16(4410, 1, 44100, freq=620.0)
    fmt_s16 = fmt(2, 44100, 16)
    fmt_m16 = fmt(1, 44100, 16)
    info = chunk(b"LIST", b"INFO" + chunk(b"ISFT", b"equivalence\0") + chunk(b"INAM", b"odd\0"))
    bext = chunk(b"bext", b"A test description".ljust(256, b"\0") + b"\0" * 346 + b"A=PCM\r\n")

    files["list_chunk.wav"] = riff(fmt_s16, info, chunk(b"data", s16))
    files["bext_chunk.wav"] = riff(bext, fmt_s16, chunk(b"data", s16))
    # A chunk of 7 bytes followed by its pad byte, and one of 5 bytes without it.
    files["odd_chunk_padded.wav"] = riff(fmt_s16, chunk(b"abcd", b"1234567"), chunk(b"data", s16))
    files["odd_chunk_unpadded.wav"] = riff(
        fmt_s16, chunk(b"abcd", b"12345", pad=False), chunk(b"data", s16)
    )
    # The samples start past byte 100 (after 4 KB of JUNK) and at byte 44 + 100.
    files["data_far.wav"] = riff(chunk(b"JUNK", b"\0" * 4096), fmt_s16, chunk(b"data", s16))
    files["data_past_100.wav"] = riff(fmt_s16, chunk(b"JUNK", b"\0" * 92), chunk(b"data", s16))
    files["chunk_after_data.wav"] = riff(fmt_s16, chunk(b"data", s16), info)
    files["fact_pcm.wav"] = riff(fmt_s16, chunk(b"fact", le32(4410)), chunk(b"data", s16))
    files["fmt18.wav"] = riff(
        chunk(b"fmt ", struct.pack("<HHIIHHH", PCM, 2, 44100, 176400, 4, 16, 0)),
        chunk(b"data", s16),
    )
    # Odd data sizes: a 16-bit file with one byte more than its frames (pad byte after), 8-bit
    # and 24-bit mono files of an odd number of frames.
    files["data_odd16.wav"] = riff(fmt_m16, chunk(b"data", m16 + b"\x01"))
    files["data_odd16_nopad.wav"] = riff(fmt_m16, chunk(b"data", m16 + b"\x01", pad=False))
    files["u8_odd.wav"] = riff(fmt(1, 22050, 8), chunk(b"data", bytes((n * 7) % 256 for n in range(2205))))
    files["s24_odd.wav"] = riff(fmt(1, 48000, 24), chunk(b"data", pcm24(4801, 1, 48000)))
    files["mono16_odd_frames.wav"] = riff(fmt_m16, chunk(b"data", pcm16(4411, 1, 44100, freq=620.0)))
    # Extensible layouts.
    files["ext16s.wav"] = riff(fmt_extensible(2, 44100, 16, 16, 3, PCM), chunk(b"data", s16))
    files["ext24_20valid.wav"] = riff(
        fmt_extensible(2, 48000, 24, 20, 3, PCM), chunk(b"data", pcm24(4800, 2, 48000))
    )
    files["ext_float_51.wav"] = riff(
        fmt_extensible(6, 48000, 32, 32, 0x3F, FLOAT), chunk(b"data", float32(2400, 6, 48000))
    )
    files["ext_unknown_sub.wav"] = riff(fmt_extensible(2, 44100, 16, 16, 3, 0x55), chunk(b"data", s16))
    # RF64.
    files["rf64_16s.wav"] = rf64(fmt_s16, s16)
    files["rf64_24m.wav"] = rf64(fmt(1, 48000, 24), pcm24(4800, 1, 48000), extra=info)
    # Sizes that do not add up, and damaged files.
    files["data_size_ffffffff.wav"] = riff(fmt_s16, chunk(b"data", s16, size=0xFFFFFFFF))
    files["riff_size_large.wav"] = riff(fmt_s16, chunk(b"data", s16), size=10_000_000)
    files["riff_size_small.wav"] = riff(fmt_s16, chunk(b"data", s16), size=100)
    files["header_only.wav"] = riff(fmt_s16, chunk(b"data", b""))
    files["no_data_chunk.wav"] = riff(fmt_s16, info)
    files["no_fmt_chunk.wav"] = riff(chunk(b"data", s16))
    files["data_before_fmt.wav"] = riff(chunk(b"data", s16), fmt_s16)
    files["empty.wav"] = b""
    whole = riff(fmt_s16, chunk(b"data", s16))
    files["riff_only.wav"] = whole[:12]
    files["header_cut.wav"] = whole[:30]
    files["truncated.wav"] = whole[:-4000]
    files["truncated_mid_frame.wav"] = whole[:-4001]
    files["zero_channels.wav"] = riff(fmt(0, 44100, 16), chunk(b"data", s16))
    files["zero_rate.wav"] = riff(fmt(2, 0, 16), chunk(b"data", s16))
    files["bits12.wav"] = riff(fmt(2, 44100, 12, container=16), chunk(b"data", s16))
    files["adpcm_tag.wav"] = riff(fmt(2, 44100, 4, tag=2), chunk(b"data", s16[:2000]))
    files["alaw_handmade.wav"] = riff(fmt(1, 8000, 8, tag=ALAW), chunk(b"data", bytes(range(256)) * 4))
    files["rifx.wav"] = riff(fmt_s16, chunk(b"data", s16), tag=b"RIFX")
    files["not_wav.wav"] = b"This is a text file, not a sound.\n" * 20
    files["notes.txt"] = b"not a sound\n"
    # The same 16-bit stereo layout as list_chunk.wav, other samples and length, for exact pairs.
    files["plain_s16_long.wav"] = riff(fmt_s16, chunk(b"data", pcm16(6615, 2, 44100, freq=250.0)))
    files["plain_m16_short.wav"] = riff(fmt_m16, chunk(b"data", pcm16(2000, 1, 44100, freq=900.0)))
    # WAV streams whose writer could not go back to fill in the sizes, as sox and ffmpeg write
    # into a pipe: both sizes 0, and both 0xFFFFFFFF.
    files["stream_sizes_zero.wav"] = riff(fmt_s16, chunk(b"data", s16, size=0), size=0)
    files["stream_sizes_ff.wav"] = riff(
        fmt_s16, chunk(b"data", s16, size=0xFFFFFFFF), size=0xFFFFFFFF
    )
    # Float samples that are no numbers (NaN, infinities) among finite ones.
    odd = bytearray(float32(4410, 2, 44100))
    for index, value in ((10, math.nan), (333, math.inf), (4000, -math.inf), (8001, math.nan)):
        odd[index * 4 : index * 4 + 4] = struct.pack("<f", value)
    files["nonfinite_f32s.wav"] = riff(fmt(2, 44100, 32, tag=FLOAT), chunk(b"data", bytes(odd)))
    # Half a second of digital silence, 16-bit stereo.
    files["silence16s.wav"] = riff(fmt_s16, chunk(b"data", b"\0" * 22050 * 4))
    for name, data in files.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
