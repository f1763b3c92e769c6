# SPDX-License-Identifier: MIT
"""magimage.open and magimage.encode over the library."""

import PIL.Image
import pytest

import magimage
from conftest import mag2png, EXAMPLE, EXAMPLE_INDEXES, EXAMPLE_PALETTE


def test_open_gives_the_picture_as_stored(example):
    for source in (example, str(example), EXAMPLE, bytearray(EXAMPLE), memoryview(EXAMPLE)):
        picture = magimage.open(source)
        assert (picture.width, picture.height, picture.colours) == (8, 2, 16)
        assert picture.palette == EXAMPLE_PALETTE
        assert picture.indexes == EXAMPLE_INDEXES
        assert picture.rgb is None
        assert not picture.damaged


def test_open_tells_the_facts(example):
    assert magimage.open(example).facts == {
        "variant": "MAKI02", "pixels": "palette", "x_start": 0, "y_start": 0,
        "machine_code": 0, "machine_flags": 0, "screen_mode": 0, "lines_200": False,
        "machine_name": b"TEST", "user_name": b"example".ljust(18),
        "comment": b"two lines", "rgb_width": 8, "shown_width": 8, "shown_height": 2,
    }


@pytest.mark.parametrize("name", ["day", "night"])
def test_open_gives_mag2png_palette_and_indexes(demo, name, tmp_path):
    mag = demo[name][1]
    picture = magimage.open(mag)
    with PIL.Image.open(mag2png(mag, tmp_path / "back.png")) as expected:
        assert expected.mode == "P"
        assert (picture.width, picture.height) == expected.size
        assert picture.indexes == expected.tobytes()
        flat = expected.getpalette()
        assert picture.palette[:len(flat) // 3] == [tuple(flat[i:i + 3])
                                                   for i in range(0, len(flat), 3)]


@pytest.mark.parametrize("name", ["day", "night"])
def test_encode_of_an_opened_picture_is_its_file(demo, name):
    data = demo[name][1].read_bytes()
    picture = magimage.open(data)
    again = magimage.encode(picture.width, picture.height, picture.palette, picture.indexes,
                            colours=picture.colours, **picture.written_facts())
    assert again == data
    # png2mag's texts are the defaults.
    assert magimage.encode(picture.width, picture.height, picture.palette,
                           picture.indexes, colours=picture.colours) == data


def test_encode_writes_the_facts_given():
    facts = {"x_start": 8, "y_start": 3, "machine_code": 0x03, "machine_flags": 0x00,
             "screen_mode": 0x01, "lines_200": True, "machine_name": b"MSX ",
             "user_name": b"\x83e\x83X\x83g", "comment": b"\x93\xfa\x96{ comment"}
    data = magimage.encode(8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES, **facts)
    assert data.startswith(b"MAKI02  MSX " + b"\x83e\x83X\x83g".ljust(18)
                           + b"\x93\xfa\x96{ comment\x1a")
    picture = magimage.open(data)
    assert picture.written_facts() == dict(facts, user_name=facts["user_name"].ljust(18))
    assert picture.indexes == EXAMPLE_INDEXES
    assert picture.palette == EXAMPLE_PALETTE


def test_encode_takes_rows_a_stride_apart_and_a_flat_palette():
    rows = EXAMPLE_INDEXES[:8] + b"\xff\xff" + EXAMPLE_INDEXES[8:]
    flat = [value for entry in EXAMPLE_PALETTE for value in entry]
    assert (magimage.encode(8, 2, flat, rows, stride=10)
            == magimage.encode(8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES))


def test_an_eight_colour_picture_keeps_its_values():
    indexes = bytes([7, 6, 5, 4, 0, 1, 2, 3])
    data = magimage.encode(8, 1, EXAMPLE_PALETTE[:8], indexes, colours=8)
    picture = magimage.open(data)
    assert (picture.colours, picture.indexes) == (8, indexes)
    assert picture.palette == EXAMPLE_PALETTE[:8]


@pytest.mark.parametrize("data, status, message", [
    (b"", 1, "the input is empty"),
    (b"GIF89a" + bytes(100), 2, "not a MAG picture"),
    (EXAMPLE[:40], 3, "the input ends before the picture's header is complete"),
])
def test_open_failures_raise_the_library_message(data, status, message):
    with pytest.raises(magimage.MagError) as raised:
        magimage.open(data)
    assert raised.value.status == status
    assert str(raised.value) == message


def test_a_missing_file_raises_oserror(tmp_path):
    with pytest.raises(FileNotFoundError):
        magimage.open(tmp_path / "none.mag")


@pytest.mark.parametrize("arguments, facts", [
    ((8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES), {"x_start": 4}),       # off the 8-pixel grid
    ((8, 2, EXAMPLE_PALETTE[:8], EXAMPLE_INDEXES), {"colours": 8}),   # index 15 of 8 colours
    ((8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES), {"comment": b"a\x1ab"}),
    ((8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES), {"colours": 12}),
    ((0, 2, EXAMPLE_PALETTE, b""), {}),
])
def test_encode_failures_raise_the_library_message(arguments, facts):
    with pytest.raises(magimage.MagError) as raised:
        magimage.encode(*arguments, **facts)
    assert raised.value.status == 9
    assert str(raised.value).endswith("invalid argument")


@pytest.mark.parametrize("arguments, facts, message", [
    ((8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES[:15]), {},
     "15 index bytes for 2 rows of 8 8 bytes apart: invalid argument"),
    ((8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES), {"user_name": b"x" * 19},
     "user_name longer than 18 bytes: invalid argument"),
    ((8, 2, [(0, 0, 256)], EXAMPLE_INDEXES), {},
     "a palette entry (0, 0, 256) is no red, green and blue of 0 to 255: invalid argument"),
])
def test_encode_refuses_what_the_library_would_misread(arguments, facts, message):
    with pytest.raises(magimage.MagError) as raised:
        magimage.encode(*arguments, **facts)
    assert str(raised.value) == message


def test_encode_refuses_texts_as_str_and_unknown_facts():
    with pytest.raises(TypeError):
        magimage.encode(8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES, comment="text")
    with pytest.raises(TypeError):
        magimage.encode(8, 2, EXAMPLE_PALETTE, EXAMPLE_INDEXES, author=b"x")


def test_a_cut_file_is_decoded_with_its_damage(demo):
    data = demo["day"][1].read_bytes()
    picture = magimage.open(data[:len(data) // 2])
    assert picture.damaged
    assert picture.damage["pixel_data_missing"] > 0
    assert len(picture.indexes) == picture.width * picture.height


def test_the_library_version():
    assert magimage.library_version().split(".")[0] == "3"


def big_header(width, height):
    """The example picture's file with the header stating another size."""
    data = bytearray(EXAMPLE)
    data[48:52] = (width - 1).to_bytes(2, "little") + (height - 1).to_bytes(2, "little")
    return bytes(data)


@pytest.mark.parametrize("limits", [{"max_pixels": 32767 * 32766}, {"max_width": 32766},
                                    {"max_height": 32766}])
def test_limits_refuse_a_larger_picture_before_decoding(limits):
    with pytest.raises(magimage.MagError) as raised:
        magimage.open(big_header(32767, 32767), **limits)
    assert (raised.value.status, str(raised.value)) == (5, "the picture is larger than the limits")
    assert magimage.read_facts(big_header(32767, 32767))[:2] == (32767, 32767)


def test_limits_take_a_picture_within_them():
    assert magimage.open(EXAMPLE, max_pixels=16, max_width=8, max_height=2).indexes \
        == EXAMPLE_INDEXES
