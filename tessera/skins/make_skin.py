#!/usr/bin/env python3
"""Packs a skin folder into a skin archive: theme.ini as UTF-16 little-endian text with its byte-order mark and
CR LF line ends, and the pictures beside it.   make_skin.py FOLDER ARCHIVE"""
import pathlib
import sys
import zipfile

folder, archive = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
text = folder.joinpath("theme.ini").read_text(encoding="utf-8")
ini = "\ufeff" + "\r\n".join(text.splitlines()) + "\r\n"
partial = archive.with_suffix(".part")
with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as skin:
    skin.writestr("theme.ini", ini.encode("utf-16-le"))
    for picture in sorted(folder.glob("*.png")):
        skin.write(picture, picture.name)
partial.replace(archive)
