# SPDX-License-Identifier: MIT
"""The Python lines of the plug-ins' manual page, as man shows them, run as
a reader runs them: each block in a fresh interpreter, in a folder holding
the picture day.mag they open."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import png2mag

PAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                    "man", "magimage-plugins.7")
SECTION = "THE PYTHON PACKAGE AND PILLOW"


def rendered_page():
    groff = shutil.which("groff")
    if not groff:
        pytest.skip("no groff to render the manual page with")
    # groff is no code of ours: it runs without the sanitizers a build may preload.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    rendered = subprocess.run([groff, "-k", "-man", "-Tutf8", "-P-c", PAGE], check=True,
                              capture_output=True, env=env).stdout.decode("utf-8")
    return re.sub(".\b", "", rendered)


def python_blocks(rendered):
    """The indented blocks of the section that begin with an import, as
    lists of lines without the block's indent."""
    lines = rendered.splitlines()
    start = lines.index(SECTION) + 1
    end = next(i for i in range(start, len(lines)) if re.match(r"[A-Z]", lines[i]))
    blocks, block, indent = [], None, 0
    for line in lines[start:end]:
        depth = len(line) - len(line.lstrip(" "))
        if block is not None and (not line.strip() or depth < indent):
            blocks.append(block)
            block = None
        if block is None and line.lstrip().startswith("import ") and depth > 7:
            block, indent = [], depth
        if block is not None:
            block.append(line[indent:])
    if block is not None:
        blocks.append(block)
    return ["\n".join(block) + "\n" for block in blocks]


def run_block(code, folder):
    child = subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True,
                           text=True)
    assert child.returncode == 0, f"{code}\n{child.stderr}"
    return child.stdout


@pytest.fixture
def blocks():
    found = python_blocks(rendered_page())
    assert len(found) == 2, f"the page's Python blocks: {found}"
    return found


def test_the_package_lines_print_the_pictures_facts(blocks, demo, tmp_path):
    shutil.copy(demo["day"][1], tmp_path / "day.mag")
    said = run_block(blocks[0], tmp_path)
    import magimage
    picture = magimage.open(str(demo["day"][1]))
    assert said == (f"{picture.width} {picture.height} {picture.colours} "
                    f"{picture.facts['user_name']}\n")


def test_the_pillow_lines_write_the_file_png2mag_makes(blocks, demo, tmp_path):
    shutil.copy(demo["day"][1], tmp_path / "day.mag")
    assert run_block(blocks[1], tmp_path) == ""
    made = png2mag(tmp_path / "day.png", tmp_path / "by-png2mag.mag")
    assert (tmp_path / "again.mag").read_bytes() == made
