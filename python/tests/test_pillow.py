# SPDX-License-Identifier: MIT
"""The Pillow plug-in: MAG pictures opened and saved through PIL.Image."""

import io

import PIL.Image
import PIL.ImageFile
import PIL.PngImagePlugin
import pytest

import magimage
import magimage.pillow  # noqa: F401 - registers the format
from conftest import mag2png, png2mag, EXAMPLE, EXAMPLE_INDEXES, EXAMPLE_PALETTE


def saved(im, **options):
    out = io.BytesIO()
    im.save(out, "MAG", **options)
    return out.getvalue()


def test_open_gives_a_palette_image_with_the_facts(example):
    with PIL.Image.open(example) as im:
        assert (im.format, im.mode, im.size) == ("MAG", "P", (8, 2))
        assert im.tobytes() == EXAMPLE_INDEXES
        assert im.getpalette()[:48] == [v for entry in EXAMPLE_PALETTE for v in entry]
        assert im.info["user_name"] == b"example".ljust(18)
        assert im.info["comment"] == b"two lines"
        assert im.info["machine_name"] == b"TEST"
        assert im.info["colours"] == 16
        assert "damage" not in im.info


def test_the_format_is_known_by_its_names():
    assert PIL.Image.registered_extensions()[".mag"] == "MAG"
    assert PIL.Image.registered_extensions()[".mki"] == "MAG"
    assert PIL.Image.MIME["MAG"] == "image/x-mag"


@pytest.mark.parametrize("name", ["day", "night"])
def test_convert_to_rgb_is_mag2png_picture(demo, name, tmp_path):
    mag = demo[name][1]
    with PIL.Image.open(mag) as im, PIL.Image.open(mag2png(mag, tmp_path / "b.png")) as png:
        assert im.convert("RGB").tobytes() == png.convert("RGB").tobytes()


def test_an_eight_colour_picture_shows_values_8_to_15_as_entries_0_to_7(tmp_path):
    # Such values stand in files of other writers; the library writes none.
    data = bytearray(magimage.encode(8, 1, EXAMPLE_PALETTE[:8], bytes(range(8)), colours=8))
    data[-4:] = bytes([0x89, 0xAB, 0xCD, 0xEF])  # the pixel data: values 8 to 15
    mag = tmp_path / "eight.mag"
    mag.write_bytes(data)
    PIL.ImageFile.LOAD_TRUNCATED_IMAGES = True  # the values count as damage
    try:
        with PIL.Image.open(mag) as im:
            assert im.tobytes() == bytes(range(8, 16))
            assert im.convert("RGB").tobytes() == bytes(v for entry in EXAMPLE_PALETTE[:8]
                                                        for v in entry)
    finally:
        PIL.ImageFile.LOAD_TRUNCATED_IMAGES = False


@pytest.mark.parametrize("name", ["day", "night"])
def test_saving_a_png_is_png2mag_file(demo, name):
    png, mag = demo[name]
    with PIL.Image.open(png) as im:
        assert saved(im) == mag.read_bytes()
        assert saved(im.convert("RGB")) == mag.read_bytes()
        assert saved(im.convert("RGBA")) == mag.read_bytes()


@pytest.mark.parametrize("name", ["day", "night"])
def test_saving_an_opened_mag_is_png2mag_file_of_its_png(demo, name, tmp_path):
    mag = demo[name][1]
    expected = png2mag(mag2png(mag, tmp_path / "back.png"), tmp_path / "again.mag")
    with PIL.Image.open(mag) as im:
        assert saved(im) == expected == mag.read_bytes()


def test_saving_keeps_the_texts_as_png2mag_does(example, tmp_path):
    expected = png2mag(mag2png(example, tmp_path / "example.png"), tmp_path / "again.mag")
    with PIL.Image.open(example) as im:
        assert saved(im) == expected
        im.save(tmp_path / "saved.mag")
    assert (tmp_path / "saved.mag").read_bytes() == expected
    assert magimage.open(expected).facts == magimage.open(EXAMPLE).facts


def test_save_options_override_the_facts(example):
    with PIL.Image.open(example) as im:
        data = saved(im, comment=b"new", user_name=b"someone", y_start=40)
    picture = magimage.open(data)
    assert picture.facts["comment"] == b"new"
    assert picture.facts["user_name"] == b"someone".ljust(18)
    assert picture.facts["machine_name"] == b"TEST"
    assert picture.facts["y_start"] == 40


def test_grey_and_rgb_pictures_are_written_exactly(tmp_path):
    grey = PIL.Image.frombytes("L", (16, 16), bytes(range(256)))
    grey.save(tmp_path / "grey.png")
    expected = png2mag(tmp_path / "grey.png", tmp_path / "grey.mag")
    assert saved(grey) == expected
    assert magimage.open(expected).colours == 256
    rgb = PIL.Image.frombytes("RGB", (4, 1), bytes([9, 8, 7, 1, 2, 3, 9, 8, 7, 255, 0, 0]))
    rgb.save(tmp_path / "rgb.png")
    assert saved(rgb) == png2mag(tmp_path / "rgb.png", tmp_path / "rgb.mag")
    assert magimage.open(saved(rgb)).palette[:3] == [(9, 8, 7), (1, 2, 3), (255, 0, 0)]


def test_colours_chooses_the_depth():
    im = PIL.Image.frombytes("L", (8, 1), bytes([0, 36, 73, 109, 146, 182, 219, 255]))
    for colours in (8, 16, 256):
        picture = magimage.open(saved(im, colours=colours))
        assert picture.colours == colours
        assert picture.indexes == bytes(range(8))


@pytest.mark.parametrize("im, message", [
    (PIL.Image.frombytes("RGB", (257, 1), b"".join(bytes([i % 256, i // 256, 0])
                                                   for i in range(257))),
     "the picture has more than 256 colours, which a MAG picture cannot hold "
     "(reduce its colours first)"),
    (PIL.Image.new("RGBA", (2, 2), (1, 2, 3, 128)),
     "cannot write mode RGBA as a MAG picture (P, L or RGB, fully opaque)"),
    (PIL.Image.new("I;16", (2, 2)),
     "cannot write mode I;16 as a MAG picture (P, L or RGB, fully opaque)"),
])
def test_pictures_a_mag_cannot_hold_are_refused(im, message):
    with pytest.raises(ValueError) as raised:
        saved(im)
    assert str(raised.value) == message


def test_a_transparent_index_in_use_is_refused():
    im = PIL.Image.frombytes("P", (2, 1), bytes([0, 1]))
    im.putpalette([0, 0, 0, 255, 255, 255])
    im.info["transparency"] = 1
    with pytest.raises(ValueError, match="not fully opaque"):
        saved(im)
    im.info["transparency"] = 2  # in the palette, not in the picture
    assert magimage.open(saved(im)).palette[:2] == [(0, 0, 0), (255, 255, 255)]


def test_a_cut_file_raises_unless_truncated_images_are_taken(demo, tmp_path):
    data = demo["day"][1].read_bytes()
    cut = tmp_path / "cut.mag"
    cut.write_bytes(data[:len(data) // 2])
    with PIL.Image.open(cut) as im:
        with pytest.raises(OSError, match="the MAG picture is damaged .*pixel_data_missing"):
            im.load()
    PIL.ImageFile.LOAD_TRUNCATED_IMAGES = True
    try:
        with PIL.Image.open(cut) as im:
            im.load()
            assert im.info["damage"]["pixel_data_missing"] > 0
            assert im.tobytes() == magimage.open(cut).indexes
    finally:
        PIL.ImageFile.LOAD_TRUNCATED_IMAGES = False


def test_open_failures_raise_the_library_message():
    with pytest.raises(magimage.MagError, match="^the input ends before the picture's "
                                                "header is complete$"):
        PIL.Image.open(io.BytesIO(EXAMPLE[:40]))
    with pytest.raises(PIL.UnidentifiedImageError):
        PIL.Image.open(io.BytesIO(b"MAKI03  " + bytes(100)))


def test_a_picture_past_pillows_pixel_limit_is_refused_when_opened():
    data = bytearray(EXAMPLE)
    data[48:52] = (32766).to_bytes(2, "little") * 2
    with pytest.raises(PIL.Image.DecompressionBombError):
        PIL.Image.open(io.BytesIO(bytes(data)))


@pytest.mark.parametrize("flags, colours, kind", [
    (0x40, 256, "yjk"), (0x20, 256, "yjk-palette"), (0x60, 16, "screen6"),
])
def test_msx_colour_pictures_open_as_mag2png_colours(tmp_path, flags, colours, kind):
    stored = bytes((i * 37 + 11) % colours for i in range(32 * 4))
    data = magimage.encode(32, 4, EXAMPLE_PALETTE, stored, colours=colours,
                           machine_code=0x03, machine_flags=flags)
    mag = tmp_path / "msx.mag"
    mag.write_bytes(data)
    with PIL.Image.open(mag) as im, PIL.Image.open(mag2png(mag, tmp_path / "msx.png")) as png:
        assert im.info["pixels"] == kind
        assert (im.mode, im.size) == ("RGB", png.size)
        assert im.tobytes() == png.convert("RGB").tobytes()


@pytest.mark.parametrize("header", [None, "machine=00 flags=00 mode=01 x=16 y=7",
                                    "machine=03 flags=04 mode=00 x=12 y=0"])
def test_saving_mag2png_png_is_png2mag_file_with_the_carried_facts(example, tmp_path, header):
    png = mag2png(example, tmp_path / "example.png")
    if header is not None:
        with PIL.Image.open(png) as im:
            chunks = PIL.PngImagePlugin.PngInfo()
            chunks.add_text("MAG:texts", im.info["MAG:texts"])
            chunks.add_text("MAG:header", header)
            im.save(png, pnginfo=chunks)
    expected = png2mag(png, tmp_path / "again.mag")
    with PIL.Image.open(png) as im:
        assert "MAG:texts" in im.info
        assert saved(im) == expected
    assert magimage.open(expected).facts["user_name"] == b"example".ljust(18)
