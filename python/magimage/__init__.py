# SPDX-License-Identifier: MIT
"""MAG pictures (the PC-98 picture format) read and written through the
magimage library.

    import magimage
    picture = magimage.open("day.mag")          # a path, or the file's bytes
    picture.width, picture.height, picture.colours
    picture.palette                             # [(red, green, blue), ...]
    picture.indexes                             # bytes: one index a pixel, row by row
    picture.facts                               # the header's and text area's facts
    data = magimage.encode(picture.width, picture.height, picture.palette,
                           picture.indexes, **picture.written_facts())

`import magimage.pillow` registers the format with Pillow.
"""

import builtins
import ctypes
import os

from . import _library
from ._library import lib

__all__ = ["MagError", "Picture", "open", "encode", "library_version", "WRITTEN_FACTS"]

VARIANTS = {0: "MAKI02", 1: "MAKI01A", 2: "MAKI01B"}
PIXEL_KINDS = {0: "palette", 1: "yjk", 2: "yjk-palette", 3: "screen6"}
DAMAGE_KINDS = ("pixel_data_missing", "flag_a_missing", "flag_b_missing",
                "copies_outside", "eight_colour_values", "areas_past_end")


def _texts_of(info):
    """The text fields of a MagInfo as bytes."""
    return {
        "machine_name": bytes(info.machine_name[:info.machine_name_length]),
        "user_name": bytes(info.user_name[:info.user_name_length]),
        "comment": ctypes.string_at(info.comment, info.comment_length)
                   if info.comment_length else b"",
    }


def _library_texts():
    info = _library.MagInfo()
    lib.mag_info_library_texts(ctypes.byref(info))
    return _texts_of(info)


# The facts encode() takes, with their defaults: the library's own texts,
# which its programs write too (png2mag among them), so that a picture
# encoded here without texts of its own is the file they make of it.
WRITTEN_FACTS = {
    "x_start": 0,
    "y_start": 0,
    "machine_code": 0,
    "machine_flags": 0,
    "screen_mode": 0,
    "lines_200": False,
    **_library_texts(),
}


class MagError(ValueError):
    """A failure the library reported: `status` is its mag_status value and
    the message its text."""

    def __init__(self, status, what=None):
        self.status = status
        text = lib.mag_strerror(status).decode("ascii", "replace")
        super().__init__(f"{what}: {text}" if what else text)


def library_version():
    """The version of the library loaded, "MAJOR.MINOR.PATCH"."""
    return lib.mag_version().decode("ascii")


def _check(status, what=None):
    if status != _library.MAG_OK:
        raise MagError(status, what)


class Picture:
    """A decoded picture.

    width, height  its size in pixels
    colours        8, 16 or 256
    palette        the picture's `colours` entries as (red, green, blue)
    indexes        bytes, width x height values as stored, row by row
    rgb            for MSX pictures whose values are no palette indexes
                   (facts["pixels"] other than "palette"): bytes of red,
                   green and blue, facts["rgb_width"] pixels a row; else None
    facts          a dict: variant, pixels, x_start, y_start, machine_code,
                   machine_flags, screen_mode, lines_200, machine_name,
                   user_name, comment (the texts as stored bytes),
                   rgb_width, shown_width, shown_height
    damage         a dict of counts of what the file lacked (all 0 for a
                   whole file); damaged tells whether any is above 0
    """

    def __init__(self, width, height, colours, palette, indexes, facts, damage, rgb=None):
        self.width = width
        self.height = height
        self.colours = colours
        self.palette = palette
        self.indexes = indexes
        self.facts = facts
        self.damage = damage
        self.rgb = rgb

    @property
    def damaged(self):
        return any(self.damage.values())

    def written_facts(self):
        """The facts encode() takes, as this picture holds them."""
        return {name: self.facts[name] for name in WRITTEN_FACTS}

    def __repr__(self):
        return (f"<magimage.Picture {self.width} x {self.height}, {self.colours} colours, "
                f"{self.facts['variant']}>")


def _facts_of(info):
    return {
        "variant": VARIANTS.get(info.variant, str(info.variant)),
        "pixels": PIXEL_KINDS.get(info.pixels, str(info.pixels)),
        "x_start": info.x_start,
        "y_start": info.y_start,
        "machine_code": info.machine_code,
        "machine_flags": info.machine_flags,
        "screen_mode": info.screen_mode,
        "lines_200": bool(info.lines_200),
        **_texts_of(info),
        "rgb_width": info.rgb_width,
        "shown_width": info.shown_width,
        "shown_height": info.shown_height,
    }


def _source_bytes(source):
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if hasattr(source, "read"):
        return source.read()
    with builtins.open(os.fspath(source), "rb") as file:
        return file.read()


class _Decoder:
    """A decoder over bytes held for as long as it lives."""

    def __init__(self, data, limits=None):
        self.data = data
        self.handle = lib.mag_decoder_new()
        if not self.handle:
            raise MemoryError("magimage: no memory for a decoder")
        if limits:
            self._limit(**limits)

    def _limit(self, max_pixels=None, max_width=None, max_height=None):
        limits = _library.MagLimits()
        lib.mag_limits_default(ctypes.byref(limits))
        for name, value in (("max_pixels", max_pixels), ("max_width", max_width),
                            ("max_height", max_height)):
            if value is not None:
                setattr(limits, name, max(1, value))
        _check(lib.mag_decoder_set_limits(self.handle, ctypes.byref(limits)))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        lib.mag_decoder_free(self.handle)
        self.handle = None

    def info(self):
        _check(lib.mag_decoder_from_memory(self.handle, self.data, len(self.data)))
        info = _library.MagInfo()
        _check(lib.mag_decoder_info(self.handle, ctypes.byref(info)))
        return info

    def rows(self, call, row_bytes, height):
        buffer = (ctypes.c_uint8 * (row_bytes * height))()
        _check(call(self.handle, buffer, row_bytes, height))
        return bytes(buffer)

    def damage(self):
        counts = _library.MagDamageCounts()
        _check(lib.mag_decoder_damage(self.handle, ctypes.byref(counts)))
        return {kind: getattr(counts, kind) for kind in DAMAGE_KINDS}


def read_facts(source, **limits):
    """The picture's size, colours, palette and facts without its pixels:
    (width, height, colours, palette, facts); limits as open()'s."""
    with _Decoder(_source_bytes(source), limits) as decoder:
        info = decoder.info()
        return (info.width, info.height, info.colours, _palette_of(info), _facts_of(info))


def _palette_of(info):
    return [tuple(info.palette[i]) for i in range(info.colours)]


def open(source, *, max_pixels=None, max_width=None, max_height=None):  # noqa: A001
    """Decodes a MAG picture: `source` is a path, the file's bytes or a
    binary file object.  A header stating more pixels (width x height), a
    greater width or height than a limit given is refused before anything
    is allocated for it (by default everything the format holds, 32767 x
    32767).  Raises MagError with the library's message when the input is no
    picture it can decode."""
    data = _source_bytes(source)
    limits = {"max_pixels": max_pixels, "max_width": max_width, "max_height": max_height}
    with _Decoder(data, limits) as decoder:
        info = decoder.info()
        facts = _facts_of(info)
        indexes = decoder.rows(lib.mag_decoder_rows, info.width, info.height)
        damage = decoder.damage()
    rgb = None
    if facts["pixels"] != "palette":
        # Each row is decoded once, as indexes or as colours: the colours
        # come from a second decoding.
        with _Decoder(data) as decoder:
            decoder.info()
            rgb = decoder.rows(lib.mag_decoder_rgb_rows, 3 * info.rgb_width, info.height)
    return Picture(info.width, info.height, info.colours, _palette_of(info), indexes,
                   facts, damage, rgb)


def _text(value, name, most=None):
    if isinstance(value, str):
        raise TypeError(f"magimage: {name} is bytes as stored (Shift-JIS), not str")
    value = bytes(value)
    if most is not None and len(value) > most:
        raise MagError(_library.MAG_INVALID_ARGUMENT, f"{name} longer than {most} bytes")
    return value


def encode(width, height, palette, indexes, *, colours=None, stride=None, **facts):
    """The bytes of a MAKI02 file of a picture: `palette` a sequence of
    (red, green, blue) entries (or a flat sequence of their values),
    `indexes` a bytes-like object of rows `stride` bytes apart (the width by
    default), one index a pixel.  `colours` is 16 or 256 (8 for an
    8-colour picture), by default the fewest that hold the palette.  The
    other facts are those of WRITTEN_FACTS.  Raises MagError with the
    library's message for what it cannot write."""
    unknown = set(facts) - set(WRITTEN_FACTS)
    if unknown:
        raise TypeError(f"magimage.encode: no fact {', '.join(sorted(unknown))}")
    values = dict(WRITTEN_FACTS, **facts)
    entries = _palette_entries(palette)
    if colours is None:
        colours = 16 if len(entries) <= 16 else 256
    if len(entries) > min(colours, 256):
        raise MagError(_library.MAG_INVALID_ARGUMENT,
                       f"a palette of {len(entries)} entries in a {colours}-colour picture")
    stride = width if stride is None else stride
    rows = memoryview(indexes).cast("B")
    if width < 1 or height < 1 or stride < width or len(rows) < stride * (height - 1) + width:
        raise MagError(_library.MAG_INVALID_ARGUMENT,
                       f"{len(rows)} index bytes for {height} rows of {width} "
                       f"{stride} bytes apart")
    info = _library.MagInfo()
    info.width, info.height, info.colours = width, height, colours
    for i, entry in enumerate(entries):
        info.palette[i][:] = entry
    info.x_start, info.y_start = values["x_start"], values["y_start"]
    info.machine_code = values["machine_code"]
    info.machine_flags = values["machine_flags"]
    info.screen_mode = values["screen_mode"]
    info.lines_200 = 1 if values["lines_200"] else 0
    machine_name = _text(values["machine_name"], "machine_name", _library.MAG_MACHINE_NAME_BYTES)
    user_name = _text(values["user_name"], "user_name", _library.MAG_USER_NAME_BYTES)
    comment = _text(values["comment"], "comment")
    info.machine_name[:len(machine_name)] = machine_name
    info.machine_name_length = len(machine_name)
    info.user_name[:len(user_name)] = user_name
    info.user_name_length = len(user_name)
    comment_buffer = (ctypes.c_uint8 * max(len(comment), 1)).from_buffer_copy(comment or b"\0")
    info.comment = ctypes.cast(comment_buffer, ctypes.POINTER(ctypes.c_uint8))
    info.comment_length = len(comment)
    source = (ctypes.c_uint8 * len(rows)).from_buffer_copy(rows)
    out = ctypes.c_void_p()
    size = ctypes.c_size_t()
    _check(lib.mag_encode_memory(ctypes.byref(info), source, stride, ctypes.byref(out),
                                 ctypes.byref(size)))
    try:
        return ctypes.string_at(out, size.value)
    finally:
        lib.mag_free(out)


def _palette_entries(palette):
    palette = list(palette)
    if palette and isinstance(palette[0], int):
        if len(palette) % 3:
            raise MagError(_library.MAG_INVALID_ARGUMENT,
                           "a flat palette whose length is no multiple of 3")
        palette = [palette[i:i + 3] for i in range(0, len(palette), 3)]
    entries = []
    for entry in palette:
        entry = tuple(entry)
        if len(entry) != 3 or not all(isinstance(v, int) and 0 <= v <= 255 for v in entry):
            raise MagError(_library.MAG_INVALID_ARGUMENT,
                           f"a palette entry {entry!r} is no red, green and blue of 0 to 255")
        entries.append(entry)
    return entries
