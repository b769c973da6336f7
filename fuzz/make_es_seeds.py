#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_elementary_stream into fuzz/corpus/.

Tiny 64x64 H.264 and HEVC streams from ffmpeg's testsrc, with access unit
delimiters, are cut into access units at the delimiters; each seed is the
target's 5-byte header followed by the units joined with "LUMF".
Run again only to renew the committed seeds: python3 fuzz/make_es_seeds.py
"""
import os
import struct
import subprocess
import sys

SEPARATOR = b"LUMF"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_elementary_stream")

# Annex B start code plus the delimiter's NAL header.
AUD = {"h264": b"\x00\x00\x00\x01\x09", "hevc": b"\x00\x00\x00\x01\x46\x01"}


def encode(codec, frames):
    encoder, bsf, extra = {
        "h264": ("libx264", "h264_metadata=aud=insert", ["-x264-params", "log=-1"]),
        "hevc": ("libx265", "hevc_metadata=aud=insert", ["-x265-params", "log-level=none"]),
    }[codec]
    command = ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=30",
               "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-c:v", encoder, *extra,
               "-bf", "0", "-bsf:v", bsf, "-f", codec, "-"]
    return subprocess.run(command, check=True, capture_output=True).stdout


def access_units(stream, codec):
    marker = AUD[codec]
    starts = []
    at = stream.find(marker)
    while at != -1:
        starts.append(at)
        at = stream.find(marker, at + 1)
    if not starts or starts[0] != 0:
        sys.exit(f"make_es_seeds: {codec} stream does not start with a delimiter")
    return [stream[a:b] for a, b in zip(starts, starts[1:] + [len(stream)])]


def seed(flags, base, units):
    return bytes([flags]) + struct.pack("<i", base) + SEPARATOR.join(units)


def main():
    os.makedirs(OUT, exist_ok=True)
    h264 = access_units(encode("h264", 5), "h264")
    hevc = access_units(encode("hevc", 4), "hevc")
    seeds = {
        "h264_5_frames_flv": seed(0x00, 0, h264),
        "h264_5_frames_mp4": seed(0x01, 0, h264),
        "h264_3_frames_mp4_pts_lead_late_start": seed(0x03, 2_000_000, h264[:3]),
        "h264_2_units_in_one_frame_flv": seed(0x00, 0, [h264[0] + h264[1]] + h264[2:]),
        "h264_padded_frame_grows_buffer_twice_mp4": seed(0x01 | 0x30, 0, h264[:3]),
        "h264_padded_frames_wait_for_room_flv": seed(0x10, 0, h264),
        "h264_stopped_by_destructor_mp4": seed(0x01 | 0x40, 90000, h264),
        "h264_reused_output_tiny_steps_flv": seed(0x08 | 0x80, -5, h264),
        "hevc_4_frames_mp4": seed(0x01, 0, hevc),
        "hevc_4_frames_flv": seed(0x00, 0, hevc),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"make_es_seeds: {len(seeds)} seeds in {OUT}; unit sizes h264 "
          f"{[len(u) for u in h264]}, hevc {[len(u) for u in hevc]}")


if __name__ == "__main__":
    main()
