#!/usr/bin/python3
"""The virtual printer's outputs for the library's own streams
(tests/fuzz/vp-streams/zekora-*.bin), kept as reference files: each
stream's transcript and pictures under tests/virtual_printer/reference/.
A change to the decoders must leave them byte for byte and dot for dot as
they are, unless it means to change them; then run this with --write and
review the difference. The references were written before the printer had
profiles: the profile and the model named in the first line, and the
notes on what a command means in the other profile, are left out of the
comparison, which holds for every other line. The reference pictures were written as 8-bit
grey PNGs; the printer now writes 1-bit ones, which must decode to the same
dots.

    vp_reference.py [--write]      compare (default) or write the references

ZEKORA_BUILD_DIR names the build with the virtual printer (default build)."""
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageChops

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZEKORA_BUILD_DIR", os.path.join(SOURCE, "build"))
VP = os.path.join(BUILD, "zekora-virtual-printer")
STREAMS = sorted(glob.glob(os.path.join(SOURCE, "tests", "fuzz", "vp-streams", "zekora-*.bin")))
REFERENCE = os.path.join(HERE, "reference")


PROFILE_NOTE = re.compile(r"^# .* in the zekora profile; in the generic profile it is ")


def render(stream, out):
    """The transcript in the references' form, and the pictures' names."""
    with open(stream, "rb") as data:
        subprocess.run([VP, "--profile", "zekora", "--out", out, "--input", "-"], stdin=data,
                       check=True, capture_output=True, timeout=60)
    with open(os.path.join(out, "transcript.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    # The first line goes on with the profile and the printer played.
    assert ", profile zekora, model zekora (text in GBK)" in lines[0], lines[0]
    lines[0] = lines[0][:lines[0].index(", profile zekora")]
    lines = [l for l in lines if not PROFILE_NOTE.match(l)]
    return lines, sorted(n for n in os.listdir(out) if n.endswith(".png"))


class Reference(unittest.TestCase):
    def test_the_library_streams_render_as_their_references(self):
        self.assertGreaterEqual(len(STREAMS), 10)
        for stream in STREAMS:
            name = os.path.splitext(os.path.basename(stream))[0]
            with self.subTest(stream=name), tempfile.TemporaryDirectory() as out:
                lines, pictures = render(stream, out)
                reference = os.path.join(REFERENCE, name)
                with open(os.path.join(reference, "transcript.txt"), encoding="utf-8") as f:
                    self.assertEqual(lines, f.read().splitlines())
                kept = sorted(n for n in os.listdir(reference) if n.endswith(".png"))
                self.assertEqual(pictures, kept)
                for picture in pictures:
                    with Image.open(os.path.join(out, picture)) as got, \
                            Image.open(os.path.join(reference, picture)) as want:
                        self.assertEqual(got.size, want.size, picture)
                        self.assertEqual(got.mode, "1", picture)
                        self.assertIsNone(ImageChops.difference(got.convert("L"), want.convert("L")).getbbox(),
                                          picture)


def write():
    for stream in STREAMS:
        name = os.path.splitext(os.path.basename(stream))[0]
        target = os.path.join(REFERENCE, name)
        os.makedirs(target, exist_ok=True)
        for old in os.listdir(target):
            os.remove(os.path.join(target, old))
        with tempfile.TemporaryDirectory() as out:
            lines, pictures = render(stream, out)
            with open(os.path.join(target, "transcript.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            for picture in pictures:
                os.replace(os.path.join(out, picture), os.path.join(target, picture))


if __name__ == "__main__":
    if sys.argv[1:] == ["--write"]:
        write()
    else:
        unittest.main()
