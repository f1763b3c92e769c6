# SPDX-License-Identifier: MIT
"""The package installed as a user installs it: by pip from its source, by
cmake --install into a prefix beside the library, and with the library in
the package's own directory; each run in a fresh interpreter."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import EXAMPLE

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Opens the example picture with both interfaces and prints where the
# package and the library were loaded from.
CHILD = """
import io, sys, PIL.Image
import magimage, magimage.pillow, magimage._library
picture = magimage.open(sys.argv[1])
with PIL.Image.open(sys.argv[1]) as im:
    assert im.mode == "P" and im.tobytes() == picture.indexes
print(magimage.__file__)
print(magimage._library.lib._name)
"""


def child_environment(**changes):
    env = {name: value for name, value in os.environ.items()
           if name not in ("MAGIMAGE_LIBRARY", "PYTHONPATH")}
    env.update(changes)
    return env


def loaded_from(env, tmp_path):
    picture = tmp_path / "example.mag"
    picture.write_bytes(EXAMPLE)
    child = subprocess.run([sys.executable, "-c", CHILD, str(picture)], env=env,
                           capture_output=True, text=True, cwd=tmp_path)
    assert child.returncode == 0, child.stderr
    package, library = child.stdout.splitlines()
    return os.path.dirname(package), os.path.normpath(library)


def copy_package(destination):
    shutil.copytree(os.path.join(SOURCE, "magimage"), destination,
                    ignore=shutil.ignore_patterns("__pycache__", "_location.py"))


def test_pip_installs_the_package(tmp_path):
    source = tmp_path / "source"
    copy_package(source / "magimage")
    for name in ("pyproject.toml", "README.md"):
        shutil.copy(os.path.join(SOURCE, name), source)
    site = tmp_path / "site"
    pip = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation",
                          "--no-deps", "--no-index", "--target", str(site), str(source)],
                         capture_output=True, text=True)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    library = os.environ["MAGIMAGE_LIBRARY"]
    env = child_environment(PYTHONPATH=str(site), MAGIMAGE_LIBRARY=library)
    assert loaded_from(env, tmp_path) == (str(site / "magimage"), library)


def test_cmake_installs_the_package_beside_the_library(tmp_path):
    prefix = tmp_path / "prefix"
    install = subprocess.run([os.environ["CMAKE_COMMAND"], "--install",
                              os.environ["MAGIMAGE_BUILD_DIR"], "--prefix", str(prefix)],
                             capture_output=True, text=True)
    assert install.returncode == 0, install.stdout + install.stderr
    # The prefix moved whole still finds its own library.
    moved = tmp_path / "moved"
    prefix.rename(moved)
    site = moved / os.environ["MAGIMAGE_PYTHON_DIR"]
    package, library = loaded_from(child_environment(PYTHONPATH=str(site)), tmp_path)
    assert package == str(site / "magimage")
    assert os.path.dirname(library).startswith(str(moved / "lib"))
    assert os.path.basename(library) == "libmagimage.so.3"


def test_the_library_in_the_package_directory_is_found(tmp_path):
    copy_package(tmp_path / "magimage")
    shutil.copy(os.environ["MAGIMAGE_LIBRARY"], tmp_path / "magimage" / "libmagimage.so.3")
    env = child_environment(PYTHONPATH=str(tmp_path))
    assert loaded_from(env, tmp_path) == (str(tmp_path / "magimage"),
                                          str(tmp_path / "magimage" / "libmagimage.so.3"))


def test_a_library_named_but_missing_is_an_import_error(tmp_path):
    missing = str(tmp_path / "libmagimage.so.3")
    env = child_environment(PYTHONPATH=SOURCE, MAGIMAGE_LIBRARY=missing)
    child = subprocess.run([sys.executable, "-c", "import magimage"], env=env,
                           capture_output=True, text=True)
    assert child.returncode == 1
    assert child.stderr.splitlines()[-1] == (
        "ImportError: magimage: the library libmagimage.so.3 cannot be loaded (set "
        f"MAGIMAGE_LIBRARY to its file): {missing}: no such file")
