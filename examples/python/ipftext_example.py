#!/usr/bin/env python3
"""A small user of the ipftext library through ctypes (standard library only):

    ipftext_example.py FILE             the whole text of FILE, as ipftext FILE - writes it
    ipftext_example.py FILE --headings  one line per heading: number, level, title
    ipftext_example.py FILE N           the text of heading N alone

The library is found as the system finds it (ldconfig's cache), or at the
path in the environment variable IPFTEXT_LIBRARY.
"""
import ctypes
import ctypes.util
import os
import sys


class Settings(ctypes.Structure):
    # The fields of ipftext_settings, in order.
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "size", "mode", "first_heading", "end_heading", "width", "margin", "blank_lines", "expand_links",
        "child_continuation", "format", "encoding", "code_page", "line_ends", "threads", "pictures", "recover")]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)


def load():
    path = os.environ.get("IPFTEXT_LIBRARY") or ctypes.util.find_library("ipftext")
    if not path:
        sys.exit("libipftext not found: install it, or set IPFTEXT_LIBRARY to its path")
    lib = ctypes.CDLL(path)
    # Every function called has its arguments and result declared: ctypes
    # would otherwise pass and return C ints, which cuts 64-bit values.
    status = ctypes.c_int
    lib.ipftext_version.argtypes = []
    lib.ipftext_version.restype = ctypes.c_char_p
    lib.ipftext_status_name.argtypes = [status]
    lib.ipftext_status_name.restype = ctypes.c_char_p
    lib.ipftext_open.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint, ctypes.POINTER(ctypes.c_void_p)]
    lib.ipftext_open.restype = status
    lib.ipftext_close.argtypes = [ctypes.c_void_p]
    lib.ipftext_close.restype = None
    lib.ipftext_heading_count.argtypes = [ctypes.c_void_p]
    lib.ipftext_heading_count.restype = ctypes.c_uint32
    lib.ipftext_heading_title.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_size_t)]
    lib.ipftext_heading_title.restype = ctypes.POINTER(ctypes.c_char)
    lib.ipftext_heading_level.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    lib.ipftext_heading_level.restype = ctypes.c_uint
    lib.ipftext_settings_init_size.argtypes = [ctypes.POINTER(Settings), ctypes.c_uint32]
    lib.ipftext_settings_init_size.restype = None
    lib.ipftext_convert.argtypes = [ctypes.c_void_p, ctypes.POINTER(Settings), WRITE, ctypes.c_void_p,
                                    ctypes.POINTER(ctypes.c_uint32)]
    lib.ipftext_convert.restype = status
    lib.ipftext_convert_heading.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(Settings), WRITE,
                                            ctypes.c_void_p]
    lib.ipftext_convert_heading.restype = status
    return lib


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: ipftext_example.py FILE [--headings | N]")
    lib = load()
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
    except OSError as e:
        sys.exit("%s: %s" % (sys.argv[1], e.strerror))

    out = sys.stdout.buffer
    # Called by the library with each piece of the text; 0 says it was taken.
    @WRITE
    def write(user, text, size):
        out.write(ctypes.string_at(text, size))
        return 0

    doc = ctypes.c_void_p()
    # Flag 1: the library keeps its own copy of the bytes.
    status = lib.ipftext_open(data, len(data), 1, ctypes.byref(doc))
    if status == 0:
        try:
            if len(sys.argv) == 2:
                status = lib.ipftext_convert(doc, None, write, None, None)
            elif sys.argv[2] == "--headings":
                for h in range(lib.ipftext_heading_count(doc)):
                    size = ctypes.c_size_t()
                    title = ctypes.string_at(lib.ipftext_heading_title(doc, h, ctypes.byref(size)), size.value)
                    out.write(b"%d %d %s\n" % (h, lib.ipftext_heading_level(doc, h), title))
            elif not sys.argv[2].isdigit():
                sys.exit("%s: not a heading number: %s" % (sys.argv[0], sys.argv[2]))
            else:
                settings = Settings()
                lib.ipftext_settings_init_size(ctypes.byref(settings), ctypes.sizeof(settings))
                settings.width = 72
                status = lib.ipftext_convert_heading(doc, int(sys.argv[2]), ctypes.byref(settings), write, None)
        finally:
            lib.ipftext_close(doc)
    out.flush()
    if status != 0:
        sys.exit("%s: %s" % (sys.argv[1], lib.ipftext_status_name(status).decode()))


if __name__ == "__main__":
    main()
