# SPDX-License-Identifier: MIT
"""Damaged and foreign files never bring the interpreter down: files cut at
every length of their start and at steps through the rest, and files with
bytes flipped, read in a child interpreter by magimage.open and by Pillow
(a crash there would end the child with a signal)."""

import os
import subprocess
import sys
import textwrap

import pytest

from conftest import EXAMPLE

CHILD = textwrap.dedent("""
    import io, random, sys
    import PIL.Image, PIL.ImageFile
    import magimage, magimage.pillow

    def read(data):
        try:
            magimage.open(data, max_pixels=1 << 22)
        except magimage.MagError:
            pass
        for truncated in (False, True):
            PIL.ImageFile.LOAD_TRUNCATED_IMAGES = truncated
            try:
                with PIL.Image.open(io.BytesIO(data)) as im:
                    im.load()
                    im.convert("RGB")
            except (magimage.MagError, OSError, PIL.UnidentifiedImageError,
                    PIL.Image.DecompressionBombError):
                pass

    whole = open(sys.argv[1], "rb").read()
    lengths = sorted(set(range(min(len(whole), 160))) | set(range(160, len(whole), 97)))
    for length in lengths:
        read(whole[:length])
    chance = random.Random(int(sys.argv[2]))
    for _ in range(int(sys.argv[3])):
        data = bytearray(whole)
        for _ in range(chance.randint(1, 8)):
            data[chance.randrange(len(data))] ^= 1 << chance.randrange(8)
        read(bytes(data))
    # The header's size fields set to the largest: a picture the library
    # takes or refuses by its limits, never a crash.
    for at in range(32, min(len(whole), 80), 2):
        data = bytearray(whole)
        data[at:at + 2] = b"\\xff\\xff"
        read(bytes(data))
    print("read all")
""")


@pytest.mark.parametrize("picture, flips", [("example", 400), ("day", 60), ("night", 30)])
def test_damaged_files_never_crash_the_interpreter(demo, tmp_path, picture, flips):
    if picture == "example":
        path = tmp_path / "example.mag"
        path.write_bytes(EXAMPLE)
    else:
        path = demo[picture][1]
    child = subprocess.run([sys.executable, "-c", CHILD, str(path), "1998", str(flips)],
                           capture_output=True, env=os.environ, timeout=None)
    assert child.returncode == 0, child.stderr.decode(errors="replace")
    assert child.stdout == b"read all\n"
