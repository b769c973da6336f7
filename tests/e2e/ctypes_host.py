#!/usr/bin/env python3
"""A host in another language: drives liblumeno.so through ctypes alone.

Nothing here is compiled against our headers: the two records are laid out
below from the published byte offsets, and the raw-byte checks show that the
library reads each field where this host writes it. Texts are UTF-16 in
c_uint16 buffers (wchar_t is 32 bits on Linux, so c_wchar_p would be wrong).

The library's path comes from LUMENO_LIBRARY. Every check runs in this one
process, in order, because a stream is process-wide state of the library.
The last line reads "e2e: N passed, N failed".
"""
import ctypes
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import uuid

from ctypes import POINTER, Structure, c_uint16, c_uint32, c_void_p

U16P = POINTER(c_uint16)


class StreamSettings(Structure):
    _pack_ = 1
    _fields_ = [
        ("processId", c_uint32),
        ("processName", U16P),
        ("framesPerSecond", c_uint32),
        ("bitrateKbps", c_uint32),
        ("presetId", c_uint16),
        ("width", c_uint32),
        ("height", c_uint32),
        ("captureMouse", c_uint32),
        ("url", U16P),
        ("audioDevice", U16P),
        ("captureDisplay", c_uint32),
        ("displayNumber", c_uint32),
        ("captureAudio", c_uint32),
        ("audioBitrate", c_uint32),
    ]


class AudioDeviceEntry(Structure):
    _pack_ = 1
    _fields_ = [
        ("deviceString1", c_uint16 * 256),
        ("deviceString2", c_uint16 * 256),
        ("deviceFlag7", c_uint16),
        ("isDefault", c_uint16),
    ]


SETTINGS_SIZE = 66
ENTRY_SIZE = 1028
OFFSETS = {"processId": 0, "processName": 4, "framesPerSecond": 12, "bitrateKbps": 16,
           "presetId": 20, "width": 22, "height": 26, "captureMouse": 30, "url": 34,
           "audioDevice": 42, "captureDisplay": 50, "displayNumber": 54,
           "captureAudio": 58, "audioBitrate": 62}

# StreamResult values.
OK, INVALID, FAILED, PROCESS_NOT_FOUND, NO_URL, AUDIO_DEVICE_GIVEN, ARRAY_FULL = 0, 4, 5, 6, 8, 9, 11


class Utf16:
    """A null-terminated UTF-16 buffer that lives as long as this object."""

    def __init__(self, text):
        units = struct.unpack(f"<{len(text.encode('utf-16-le')) // 2}H", text.encode("utf-16-le"))
        self.buffer = (c_uint16 * (len(units) + 1))(*units, 0)
        self.pointer = ctypes.cast(self.buffer, U16P)
        self.address = ctypes.addressof(self.buffer)


def units_to_text(units):
    """The text before the first 0 unit, or None when there is no 0 unit."""
    units = list(units)
    if 0 not in units:
        return None
    return struct.pack(f"<{units.index(0)}H", *units[:units.index(0)]).decode("utf-16-le")


def load_library():
    path = os.environ.get("LUMENO_LIBRARY")
    if not path or not os.path.exists(path):
        sys.exit(f"ctypes_host: LUMENO_LIBRARY must name liblumeno.so (got {path!r})")
    lib = ctypes.CDLL(path)
    lib.StartStreaming.argtypes = [c_void_p]
    lib.StartStreaming.restype = c_uint32
    lib.StopStreaming.argtypes = []
    lib.StopStreaming.restype = c_uint32
    lib.GetCaptureStatus.argtypes = []
    lib.GetCaptureStatus.restype = c_uint32
    lib.EnumAudioDevices.argtypes = [c_void_p, c_uint32]
    lib.EnumAudioDevices.restype = c_uint32
    return lib


def expect(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def ffprobe(path):
    command = ["ffprobe", "-v", "error", "-count_frames", "-show_entries",
               "stream=codec_type,codec_name,width,height,nb_read_frames:format=format_name",
               "-of", "json", path]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"ffprobe {path}: {done.stderr.strip()}")
    return json.loads(done.stdout)


class Host:
    def __init__(self, lib, folder):
        self.lib = lib
        self.folder = folder
        self.child = None
        self.child_name = None

    # Helpers.

    def start_child(self):
        """A copy of sleep under a name no other process has."""
        self.child_name = "lmn" + uuid.uuid4().hex[:10]
        program = os.path.join(self.folder, self.child_name)
        shutil.copy2(shutil.which("sleep") or "/bin/sleep", program)
        self.child = subprocess.Popen([program, "600"])

    def stop_child(self):
        if self.child and self.child.poll() is None:
            self.child.send_signal(signal.SIGTERM)
            self.child.wait(timeout=30)

    def start(self, record):
        """StartStreaming on a StreamSettings or on raw bytes."""
        if isinstance(record, (bytes, bytearray)):
            raw = ctypes.create_string_buffer(bytes(record), len(record))
            return self.lib.StartStreaming(ctypes.addressof(raw))
        return self.lib.StartStreaming(ctypes.addressof(record))

    def stream_for(self, record, seconds, output):
        """A whole run: start, capture for a while, stop; the output's probe."""
        result = self.start(record)
        try:
            expect(result, OK, "StartStreaming")
            expect(self.lib.GetCaptureStatus(), 1, "GetCaptureStatus while streaming")
            time.sleep(seconds)
        finally:
            stopped = self.lib.StopStreaming()
        expect(stopped, OK, "StopStreaming")
        expect(self.lib.GetCaptureStatus(), 0, "GetCaptureStatus after StopStreaming")
        if not os.path.exists(output):
            raise AssertionError(f"no output file at {output}; the folder holds {os.listdir(self.folder)}")
        return ffprobe(output)

    def check_h264(self, probe, label):
        streams = probe["streams"]
        expect(len(streams), 1, f"{label}: number of streams")
        video = streams[0]
        expect(video.get("codec_type"), "video", f"{label}: stream type")
        expect(video.get("codec_name"), "h264", f"{label}: codec")
        frames = int(video.get("nb_read_frames", 0))
        if frames < 1:
            raise AssertionError(f"{label}: no decodable frame ({video})")
        if int(video.get("width", 0)) <= 0 or int(video.get("height", 0)) <= 0:
            raise AssertionError(f"{label}: no picture size ({video})")
        return frames, video

    # Checks, in the order they run.

    def record_layout(self):
        expect(ctypes.sizeof(StreamSettings), SETTINGS_SIZE, "sizeof StreamSettings")
        expect(ctypes.sizeof(AudioDeviceEntry), ENTRY_SIZE, "sizeof AudioDeviceEntry")
        for name, offset in OFFSETS.items():
            expect(getattr(StreamSettings, name).offset, offset, f"offset of {name}")
        expect(AudioDeviceEntry.deviceString2.offset, 512, "offset of deviceString2")
        expect(AudioDeviceEntry.deviceFlag7.offset, 1024, "offset of deviceFlag7")
        expect(AudioDeviceEntry.isDefault.offset, 1026, "offset of isDefault")

    def null_settings(self):
        expect(self.lib.StartStreaming(None), INVALID, "StartStreaming(NULL)")
        expect(self.lib.GetCaptureStatus(), 0, "GetCaptureStatus after a refused start")

    def missing_or_empty_url(self):
        name = Utf16("game.exe")
        empty = Utf16("")
        for label, url in (("null url", None), ("empty url", empty)):
            record = StreamSettings(processName=name.pointer, url=url.pointer if url else None)
            expect(self.start(record), NO_URL, f"StartStreaming with {label}")
            expect(self.lib.GetCaptureStatus(), 0, f"GetCaptureStatus after {label}")

    def audio_device_with_audio_capture(self):
        name, device = Utf16("game.exe"), Utf16("Microphone")
        url = Utf16(os.path.join(self.folder, "never.mp4"))
        record = StreamSettings(processName=name.pointer, url=url.pointer,
                                audioDevice=device.pointer, captureAudio=1)
        expect(self.start(record), AUDIO_DEVICE_GIVEN, "captureAudio with an audioDevice")
        expect(os.path.exists(os.path.join(self.folder, "never.mp4")), False, "output of a refused start")

    def raw_record_offsets(self):
        """Records built byte by byte, without the Structure above: each
        answer shows that a field is read at its offset and nowhere else."""
        url = Utf16(os.path.join(self.folder, "raw.mp4"))
        device = Utf16("Microphone")
        missing = Utf16("lmn-no-such-" + uuid.uuid4().hex[:8])

        def raw(**fields):
            data = bytearray(SETTINGS_SIZE)
            for name, value in fields.items():
                offset = OFFSETS[name]
                if name in ("processName", "url", "audioDevice"):
                    struct.pack_into("<Q", data, offset, value)
                elif name == "presetId":
                    struct.pack_into("<H", data, offset, value)
                else:
                    struct.pack_into("<I", data, offset, value)
            return data

        cases = [
            ("all zero: no url", raw(), NO_URL),
            ("url at 34 only: render target without a name", raw(url=url.address), INVALID),
            ("audioDevice at 42, captureAudio at 58", raw(url=url.address, audioDevice=device.address,
                                                       captureAudio=1), AUDIO_DEVICE_GIVEN),
            ("audioDevice at 42 without captureAudio: still no name", raw(url=url.address,
                                                                      audioDevice=device.address), INVALID),
            # Read as a process capture, the name would answer "not found".
            ("captureDisplay at 50 with displayNumber 0 at 54", raw(url=url.address, processName=missing.address,
                                                                    captureDisplay=1), INVALID),
            ("processName at 4 of no running process", raw(url=url.address, processName=missing.address),
             PROCESS_NOT_FOUND),
        ]
        for label, data, expected in cases:
            expect(self.start(data), expected, label)
            expect(self.lib.GetCaptureStatus(), 0, f"GetCaptureStatus after '{label}'")

    def stream_process_to_mp4(self):
        """The main job: a named process, 30 fps, two seconds into an MP4
        whose name needs more than ASCII (the url is converted from UTF-16)."""
        self.start_child()
        output = os.path.join(self.folder, "capture \u00e9\u00fc\u4e2d \U0001F3AE.mp4")
        name, url = Utf16(self.child_name), Utf16(output)
        record = StreamSettings(processName=name.pointer, url=url.pointer, framesPerSecond=30)
        try:
            probe = self.stream_for(record, 2.0, output)
        finally:
            self.stop_child()
        frames, video = self.check_h264(probe, "process capture")
        if "mp4" not in probe["format"]["format_name"]:
            raise AssertionError(f"not an MP4 file: {probe['format']}")
        print(f"  process capture: {frames} frames, {video['width']}x{video['height']}")

    def stop_twice(self):
        expect(self.lib.StopStreaming(), OK, "StopStreaming with nothing running")
        expect(self.lib.StopStreaming(), OK, "StopStreaming again")
        expect(self.lib.GetCaptureStatus(), 0, "GetCaptureStatus after two stops")

    def stream_display_from_raw_record(self):
        """A second run in the same process, from raw bytes: display 1 at
        offsets 50 and 54, 30 fps at 12, the url at 34."""
        output = os.path.join(self.folder, "display.mp4")
        url = Utf16(output)
        data = bytearray(SETTINGS_SIZE)
        struct.pack_into("<I", data, 12, 30)
        struct.pack_into("<Q", data, 34, url.address)
        struct.pack_into("<I", data, 50, 1)
        struct.pack_into("<I", data, 54, 1)
        frames, video = self.check_h264(self.stream_for(data, 1.0, output), "display capture")
        print(f"  display capture: {frames} frames, {video['width']}x{video['height']}")

    def enumerate_devices(self):
        """Entries come back at 1028-byte strides: read from raw bytes at
        i * 1028, with a fill pattern showing what was left untouched."""
        slots = 8
        fill = b"\xa5" * (ENTRY_SIZE * slots)
        raw = ctypes.create_string_buffer(fill, len(fill))
        result = self.lib.EnumAudioDevices(ctypes.addressof(raw), slots)
        expect(result, OK, "EnumAudioDevices with room to spare")
        data = raw.raw
        entries = []
        for i in range(slots):
            chunk = data[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE]
            if chunk == fill[:ENTRY_SIZE]:
                entries.append(None)
                continue
            units = struct.unpack("<514H", chunk)
            entries.append((units_to_text(units[:256]), units_to_text(units[256:512]), units[512], units[513]))
        filled = [e for e in entries if e is not None]
        if not filled:
            raise AssertionError("no device listed although the result was OK")
        expect(entries[:len(filled)], filled, "devices fill the first entries, the rest stay untouched")
        for i, (text1, text2, flag, default) in enumerate(filled):
            for label, text in (("deviceString1", text1), ("deviceString2", text2)):
                if not text or not text.isprintable():
                    raise AssertionError(f"entry {i} {label}: not a sensible text: {text!r}")
            if flag not in (0, 1) or default not in (0, 1):
                raise AssertionError(f"entry {i}: flags must be 0 or 1, got {flag}, {default}")
        if sum(e[3] for e in filled) > 1:
            raise AssertionError(f"more than one default device: {filled}")
        if len({e[0] for e in filled}) != len(filled):
            raise AssertionError(f"two devices share a name: {filled}")
        for i, e in enumerate(filled):
            print(f"  device {i}: {e[0]!r} {e[1]!r} flag7={e[2]} default={e[3]}")

        # The same list through the Structure array; a full array says so.
        array = (AudioDeviceEntry * len(filled))()
        expect(self.lib.EnumAudioDevices(ctypes.addressof(array), len(filled)), ARRAY_FULL,
               f"EnumAudioDevices with exactly {len(filled)} entries")
        again = [(units_to_text(a.deviceString1), units_to_text(a.deviceString2), a.deviceFlag7, a.isDefault)
                 for a in array]
        expect(again, filled, "entries read through AudioDeviceEntry")
        expect(self.lib.EnumAudioDevices(None, 4), INVALID, "EnumAudioDevices(NULL, 4)")
        expect(self.lib.EnumAudioDevices(ctypes.addressof(array), 0), INVALID, "EnumAudioDevices(array, 0)")

    def enumerate_long_texts(self):
        """Texts of 255 units (non-ASCII) fill their fields to the last unit
        before the terminator; the default mark sits on the device named."""
        os.environ["SOFTVEXO_CONTROLS"] = "input_devices=3;default_input=2;device_text_length=255;device_text_char=\u00e9"
        try:
            array = (AudioDeviceEntry * 4)()
            expect(self.lib.EnumAudioDevices(ctypes.addressof(array), 4), OK, "EnumAudioDevices, 3 devices")
            for i in range(3):
                for label in ("deviceString1", "deviceString2"):
                    text = units_to_text(getattr(array[i], label))
                    if text is None or len(text) != 255 or not text.endswith("\u00e9"):
                        raise AssertionError(f"entry {i} {label}: expected 255 units ending in \u00e9, got {text!r}")
                expect(array[i].isDefault, 1 if i == 2 else 0, f"entry {i} isDefault")
            expect(bytes(array[3]), bytes(ENTRY_SIZE), "the entry after the last device")
            os.environ["SOFTVEXO_CONTROLS"] = "device_text_length=256"
            expect(self.lib.EnumAudioDevices(ctypes.addressof(array), 4), FAILED, "a 256-unit device text")
        finally:
            os.environ.pop("SOFTVEXO_CONTROLS", None)


def main():
    lib = load_library()
    folder = tempfile.mkdtemp(prefix="lumeno-ctypes-")
    host = Host(lib, folder)
    checks = [
        host.record_layout,
        host.null_settings,
        host.missing_or_empty_url,
        host.audio_device_with_audio_capture,
        host.raw_record_offsets,
        host.stream_process_to_mp4,
        host.stop_twice,
        host.stream_display_from_raw_record,
        host.enumerate_devices,
        host.enumerate_long_texts,
    ]
    passed = failed = 0
    for check in checks:
        print(f"[ RUN  ] {check.__name__}", flush=True)
        try:
            check()
        except Exception:  # every failure is reported, the next check still runs
            failed += 1
            traceback.print_exc()
            print(f"[ FAIL ] {check.__name__}", flush=True)
            lib.StopStreaming()
        else:
            passed += 1
            print(f"[  OK  ] {check.__name__}", flush=True)
    host.stop_child()
    if failed == 0 and not os.environ.get("LUMENO_KEEP_TEST_FILES"):
        shutil.rmtree(folder, ignore_errors=True)
    else:
        print(f"files kept in {folder}")
    print(f"e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
