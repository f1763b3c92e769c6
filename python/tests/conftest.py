# SPDX-License-Identifier: MIT
"""Fixtures of the package's tests: the tool set's programs (named by the
environment, as the build gives them) and the pictures they make."""

import os
import subprocess

import pytest


def tool(name):
    path = os.environ.get(name.upper())
    if not path:
        pytest.skip(f"{name.upper()} names no {name} program")
    return path


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


@pytest.fixture(scope="session")
def demo(tmp_path_factory):
    """The demo's two pictures as PNG and as png2mag makes them: a dict of
    name to (png path, mag path)."""
    folder = tmp_path_factory.mktemp("demo")
    run(tool("demopictures"), "day.png", "night.png", cwd=folder)
    run(tool("png2mag"), "day.png", "night.png", cwd=folder)
    return {name: (folder / f"{name}.png", folder / f"{name}.mag") for name in ("day", "night")}


def png2mag(png, mag):
    run(tool("png2mag"), "-o", str(mag), str(png))
    return mag.read_bytes()


def mag2png(mag, png):
    run(tool("mag2png"), "-o", str(png), str(mag))
    return png


# A picture made byte by byte: 8 x 2 pixels at 16 colours with texts of its
# own; the second line's left unit is copied from the line above, its right
# unit new.  Entry i of the palette is red i * 16, green 240 - i * 16, blue i;
# the lines are the indexes 0 1 2 3 4 5 6 7 and 0 1 2 3 15 14 13 12.
EXAMPLE = (b"MAKI02  TEST" + b"example".ljust(18) + b"two lines\x1a"
           + bytes([0, 0, 0, 0]) + bytes([0, 0, 0, 0, 7, 0, 1, 0])
           + bytes([0x50, 0, 0, 0, 0x51, 0, 0, 0, 1, 0, 0, 0, 0x52, 0, 0, 0, 6, 0, 0, 0])
           + b"".join(bytes([0xF0 - i * 16, i * 16, i]) for i in range(16))
           + bytes([0x40, 0x40, 0x01, 0x23, 0x45, 0x67, 0xFE, 0xDC]))
EXAMPLE_INDEXES = bytes([0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 15, 14, 13, 12])
EXAMPLE_PALETTE = [(i * 16, 0xF0 - i * 16, i) for i in range(16)]


@pytest.fixture
def example(tmp_path):
    path = tmp_path / "example.mag"
    path.write_bytes(EXAMPLE)
    return path
