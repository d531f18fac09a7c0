#!/usr/bin/env python3
"""Writes player.swf, Qintaro's player movie, into the folder of this script.

The movie is an uncompressed SWF file ("FWS"), version 8, with a 320 x 260 stage at 20 frames
per second and one black frame; the player component takes it as the sign that it may play.
The file ends in one byte of 0 after the movie, which is how the program carries it as its
resource 101 of type CUSTOM. Run it again after a change and commit both files.
"""
import os
import struct

TWIPS = 20  # a SWF pixel is 20 twips
STAGE_WIDTH, STAGE_HEIGHT = 320, 260
FRAME_RATE = 20
VERSION = 8


def bits(value, width):
    """A value as `width` two's-complement bits, most significant first."""
    return format(value & ((1 << width) - 1), "0{}b".format(width))


def rect(xmin, xmax, ymin, ymax):
    """A SWF RECT: a 5-bit field width, then four signed fields, padded to a whole byte."""
    width = max(max(v.bit_length() for v in (xmin, xmax, ymin, ymax)) + 1, 1)
    text = bits(width, 5) + "".join(bits(v, width) for v in (xmin, xmax, ymin, ymax))
    text += "0" * (-len(text) % 8)
    return bytes(int(text[i:i + 8], 2) for i in range(0, len(text), 8))


def tag(code, body=b""):
    """A tag record: the short form below 63 bytes of body, the long form from there on."""
    if len(body) < 63:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


END, SHOW_FRAME, SET_BACKGROUND_COLOR, FILE_ATTRIBUTES, METADATA = 0, 1, 9, 69, 77

METADATA_XML = (
    '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
    '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
    "<dc:title>Qintaro player movie</dc:title>"
    "</rdf:Description></rdf:RDF>"
).encode("utf-8") + b"\0"


def movie():
    tags = (
        tag(FILE_ATTRIBUTES, struct.pack("<I", 0x10))  # HasMetadata; no network access, no AS3
        + tag(METADATA, METADATA_XML)
        + tag(SET_BACKGROUND_COLOR, bytes((0, 0, 0)))
        + tag(SHOW_FRAME)
        + tag(END)
    )
    body = (
        rect(0, STAGE_WIDTH * TWIPS, 0, STAGE_HEIGHT * TWIPS)
        + struct.pack("<HH", FRAME_RATE << 8, 1)  # 8.8 fixed-point rate, one frame
        + tags
    )
    length = 8 + len(body)
    return b"FWS" + bytes((VERSION,)) + struct.pack("<I", length) + body


def main():
    data = movie() + b"\0"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "player.swf")
    with open(path, "wb") as out:
        out.write(data)
    print("{}: {} bytes".format(path, len(data)))


if __name__ == "__main__":
    main()
