# SPDX-License-Identifier: MIT
"""MAG pictures for Pillow: importing this module registers the format.

    import PIL.Image
    import magimage.pillow
    im = PIL.Image.open("day.mag")      # mode "P" with the picture's palette
    im.info["user_name"], im.info["comment"]
    im.save("copy.mag")                  # P, L, and RGB of at most 256 colours

Reading gives mode "P" (MSX pictures whose values are colours rather than
palette indexes give mode "RGB"), im.info holding the picture's facts (see
magimage.Picture).  A damaged file (cut short, say) raises OSError when
loaded unless PIL.ImageFile.LOAD_TRUNCATED_IMAGES is set; then it loads as
decoded, with im.info["damage"] counting what the file lacked.

Writing keeps every colour exactly and reduces none: the palette is the
picture's colours in the order they first appear, 16 colours when they fit,
else 256 (colours=8, 16 or 256 chooses), the file png2mag makes of the same
picture.  The facts of WRITTEN_FACTS are taken from the save call's
keywords, else from im.info, so a picture read from a MAG file is written
back with its own, else from the text chunks of a PNG made by mag2png, as
png2mag takes them.
"""

from PIL import Image, ImageFile, ImagePalette

import magimage

MAGICS = (b"MAKI02  ", b"MAKI01A ", b"MAKI01B ")
FORMAT = "MAG"


def _accept(prefix):
    return prefix[:8] in MAGICS


class MagImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "MAG picture (PC-98)"

    def _open(self):
        data = self.fp.read()
        width, height, colours, palette, facts = magimage.read_facts(data)
        self.info.update(facts)
        self.info["colours"] = colours
        if facts["pixels"] == "palette":
            self._set_mode("P")
            self._size = (width, height)
            if colours == 8:  # values 8 to 15 show entries 0 to 7
                palette = palette + palette
            self.palette = ImagePalette.raw("RGB", b"".join(bytes(e) for e in palette))
        else:
            self._set_mode("RGB")
            self._size = (facts["rgb_width"], height)
        # The decoder reports the damage it met into this dict.
        self._damage = {}
        self.tile = [(FORMAT, (0, 0) + self.size, 0, self._damage)]

    def _set_mode(self, mode):
        # Newer Pillows keep the mode behind a read-only property.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode

    def load_end(self):
        if any(self._damage.values()):
            self.info["damage"] = dict(self._damage)


class MagDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        picture = magimage.open(self.fd.read())
        if picture.damaged:
            lacks = ", ".join(f"{kind} {count}" for kind, count in picture.damage.items()
                              if count)
            if not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise OSError(f"the MAG picture is damaged ({lacks}); "
                              "PIL.ImageFile.LOAD_TRUNCATED_IMAGES loads it as decoded")
            self.args[0].update(picture.damage)
        self.set_as_raw(picture.indexes if picture.rgb is None else picture.rgb)
        return -1, 0


def _first_appearances(data, width):
    """The distinct values of `width` bytes each in `data`, in the order
    they first appear."""
    if width == 1:
        found = {value: data.find(bytes((value,))) for value in set(data)}
        return sorted(found, key=found.get)
    seen = {}
    for i in range(0, len(data), width):
        seen.setdefault(data[i:i + width], None)
    return list(seen)


def _indexed(im):
    """The palette and the indexes of `im` as png2mag lays them out."""
    if im.mode == "RGB":
        data = im.tobytes()
        colours = _first_appearances(data, 3)
        if len(colours) > 256:
            raise ValueError("the picture has more than 256 colours, which a MAG picture "
                             "cannot hold (reduce its colours first)")
        index_of = {colour: i for i, colour in enumerate(colours)}
        indexes = bytes(index_of[data[i:i + 3]] for i in range(0, len(data), 3))
        return [tuple(colour) for colour in colours], indexes
    if im.mode == "L":
        source = [(v, v, v) for v in range(256)]
        transparent = set()
    else:
        flat = im.getpalette("RGB") or []
        source = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
        source += [(0, 0, 0)] * (256 - len(source))
        transparent = _transparent_indexes(im.info.get("transparency"))
    data = im.tobytes()
    palette, index_of, remap = [], {}, bytearray(range(256))
    for value in _first_appearances(data, 1):
        if value in transparent:
            raise ValueError("the picture has pixels that are not fully opaque, which a "
                             "MAG picture cannot hold")
        colour = source[value]
        if colour not in index_of:
            index_of[colour] = len(palette)
            palette.append(colour)
        remap[value] = index_of[colour]
    return palette, data.translate(remap)


def _transparent_indexes(transparency):
    if transparency is None:
        return set()
    if isinstance(transparency, int):
        return {transparency}
    return {i for i, alpha in enumerate(bytes(transparency)) if alpha != 255}


def _writable(im):
    if im.mode in ("P", "L", "RGB"):
        return im
    if im.mode == "1":
        return im.convert("L")
    if im.mode == "RGBA" and im.getextrema()[3] == (255, 255):
        return im.convert("RGB")
    raise ValueError(f"cannot write mode {im.mode} as a MAG picture (P, L or RGB, "
                     "fully opaque)")


def _carried_facts(info, colours, width):
    """The facts a PNG of mag2png's carries in its text chunks ("MAG:texts",
    the text area as hexadecimal digits; "MAG:header", "machine=XX flags=XX
    mode=XX x=N y=N"), taken as png2mag takes them: the screen mode's
    200-line flag alone, an x start off the grid of the colours as 0."""
    facts = {}
    try:
        texts = bytes.fromhex(info.get("MAG:texts", ""))
    except ValueError:
        texts = b""
    end = texts.find(b"\x1a")
    if end >= 22:
        facts.update(machine_name=texts[:4], user_name=texts[4:22], comment=texts[22:end])
    try:
        fields = dict(field.split("=", 1) for field in info["MAG:header"].split())
        machine, flags = int(fields["machine"], 16), int(fields["flags"], 16)
        mode, x, y = int(fields["mode"], 16), int(fields["x"]), int(fields["y"])
    except (KeyError, ValueError, AttributeError):
        return facts
    grid = 8 if colours <= 16 else 4
    facts.update(machine_code=machine, machine_flags=flags, screen_mode=mode & 0x01,
                 lines_200=bool(mode & 0x01), y_start=y,
                 x_start=x if x % grid == 0 and x + width - 1 <= 0xFFFF else 0)
    return facts


def _save(im, fp, filename):
    palette, indexes = _indexed(_writable(im))
    options = im.encoderinfo
    colours = options.get("colours", 16 if len(palette) <= 16 else 256)
    carried = _carried_facts(im.info, colours, im.width)
    facts = {name: options.get(name, im.info.get(name, carried.get(name, default)))
             for name, default in magimage.WRITTEN_FACTS.items()}
    fp.write(magimage.encode(im.width, im.height, palette, indexes, colours=colours, **facts))


Image.register_open(FORMAT, MagImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, [".mag", ".mki", ".max"])
Image.register_mime(FORMAT, "image/x-mag")
Image.register_decoder(FORMAT, MagDecoder)
