# SPDX-License-Identifier: MIT
"""The magimage shared library and its C interface, declared for ctypes.

The library is looked for, in this order:

1. the file named by the environment variable MAGIMAGE_LIBRARY;
2. libmagimage.so.3 in this package's own directory;
3. the library directory an installation by CMake wrote into _location.py
   (relative to this package's directory);
4. libmagimage.so.3 through the system's loader (its usual search path,
   LD_LIBRARY_PATH included).
"""

import ctypes
import os

SONAME = "libmagimage.so.3"
LIBRARY_VARIABLE = "MAGIMAGE_LIBRARY"

# Statuses (enum mag_status).
MAG_OK = 0
MAG_INVALID_ARGUMENT = 9

MAG_MACHINE_NAME_BYTES = 4
MAG_USER_NAME_BYTES = 18


class MagInfo(ctypes.Structure):
    """struct mag_info."""

    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("colours", ctypes.c_uint32),
        ("palette", (ctypes.c_uint8 * 3) * 256),
        ("x_start", ctypes.c_uint32),
        ("y_start", ctypes.c_uint32),
        ("machine_code", ctypes.c_uint8),
        ("machine_flags", ctypes.c_uint8),
        ("screen_mode", ctypes.c_uint8),
        ("lines_200", ctypes.c_uint8),
        ("variant", ctypes.c_int32),
        ("machine_name", ctypes.c_uint8 * MAG_MACHINE_NAME_BYTES),
        ("machine_name_length", ctypes.c_uint32),
        ("user_name", ctypes.c_uint8 * MAG_USER_NAME_BYTES),
        ("user_name_length", ctypes.c_uint32),
        ("comment", ctypes.POINTER(ctypes.c_uint8)),
        ("comment_length", ctypes.c_size_t),
        ("pixels", ctypes.c_int32),
        ("rgb_width", ctypes.c_uint32),
        ("shown_width", ctypes.c_uint32),
        ("shown_height", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32 * 28),
    ]


class MagLimits(ctypes.Structure):
    """struct mag_limits."""

    _fields_ = [
        ("max_pixels", ctypes.c_uint64),
        ("max_width", ctypes.c_uint32),
        ("max_height", ctypes.c_uint32),
        ("reserved", ctypes.c_uint64 * 4),
    ]


class MagDamageCounts(ctypes.Structure):
    """struct mag_damage_counts."""

    _fields_ = [
        ("pixel_data_missing", ctypes.c_int64),
        ("flag_a_missing", ctypes.c_int64),
        ("flag_b_missing", ctypes.c_int64),
        ("copies_outside", ctypes.c_int64),
        ("eight_colour_values", ctypes.c_int64),
        ("areas_past_end", ctypes.c_int64),
        ("reserved", ctypes.c_int64 * 4),
    ]


def _candidates():
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        yield named
        return  # a library named is the one wanted: no other stands in
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, SONAME)
    try:
        from . import _location
    except ImportError:
        pass
    else:
        yield os.path.normpath(os.path.join(here, _location.LIBRARY_DIR, SONAME))
    yield SONAME


def _load():
    tried = []
    for candidate in _candidates():
        if os.sep in candidate and not os.path.exists(candidate):
            tried.append(f"{candidate}: no such file")
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(str(error))
    raise ImportError(
        f"magimage: the library {SONAME} cannot be loaded (set {LIBRARY_VARIABLE} "
        f"to its file): " + "; ".join(tried))


def _declare(lib):
    info_p = ctypes.POINTER(MagInfo)
    u8_p = ctypes.POINTER(ctypes.c_uint8)
    calls = {
        "mag_version": (ctypes.c_char_p, []),
        "mag_strerror": (ctypes.c_char_p, [ctypes.c_int]),
        "mag_decoder_new": (ctypes.c_void_p, []),
        "mag_decoder_free": (None, [ctypes.c_void_p]),
        "mag_limits_default": (None, [ctypes.POINTER(MagLimits)]),
        "mag_info_library_texts": (None, [info_p]),
        "mag_decoder_set_limits": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(MagLimits)]),
        "mag_decoder_from_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p,
                                                   ctypes.c_size_t]),
        "mag_decoder_info": (ctypes.c_int, [ctypes.c_void_p, info_p]),
        "mag_decoder_rows": (ctypes.c_int, [ctypes.c_void_p, u8_p, ctypes.c_size_t,
                                            ctypes.c_uint32]),
        "mag_decoder_rgb_rows": (ctypes.c_int, [ctypes.c_void_p, u8_p, ctypes.c_size_t,
                                                ctypes.c_uint32]),
        "mag_decoder_damage": (ctypes.c_int, [ctypes.c_void_p,
                                              ctypes.POINTER(MagDamageCounts)]),
        "mag_encode_memory": (ctypes.c_int, [info_p, u8_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_void_p),
                                             ctypes.POINTER(ctypes.c_size_t)]),
        "mag_free": (None, [ctypes.c_void_p]),
    }
    for name, (result, arguments) in calls.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


lib = _declare(_load())
