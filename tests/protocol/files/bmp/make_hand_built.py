#!/usr/bin/env python3
"""Writes the hand-built BMP fixtures beside this script: forms ImageMagick does not write
(108-byte info headers, top-down rows, 32 bits uncompressed, separate colour masks) and broken
headers. The files are committed; run this only to change them."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(width, height, bits, compression=0, info=40, colours_used=0, palette=None, masks=None,
        offset=None, size_field=None, planes=1, image_size=None, rows=None, magic=b"BM",
        extra=b""):
    """A BMP with the given header fields; pixel bytes are a simple pattern, enough for `rows`
    rows (all rows by default)."""
    stride = (width * bits + 31) // 32 * 4
    row_count = abs(height) if rows is None else rows
    pixels = bytes((i * 7) & 0xff for i in range(max(stride, 0) * row_count))
    header = struct.pack("<IiiHHIIiiII", info, width, height, planes, bits, compression,
                         len(pixels) if image_size is None else image_size, 2835, 2835,
                         colours_used, 0)
    if info > 40:
        r, g, b = masks or (0, 0, 0)
        header += struct.pack("<IIII", r, g, b, 0) + b"sRGB" + bytes(36) + bytes(12)
        if info == 124:
            header += struct.pack("<IIII", 4, 0, 0, 0)
        masks = None
    assert len(header) == info
    after = b""
    if masks is not None:
        after += struct.pack("<III", *masks)
    after += palette or b""
    start = 14 + len(header) + len(after)
    body = header + after + pixels + extra
    total = 14 + len(body)
    head = magic + struct.pack("<IHHI", total if size_field is None else size_field, 0, 0,
                               start if offset is None else offset)
    return head + body


GREY2 = bytes([0, 0, 0, 0, 255, 255, 255, 0])

FIXTURES = {
    # Accepted.
    "hand_v4_32bpp_bitfields_topdown.bmp":
        bmp(2, -2, 32, compression=3, info=108, masks=(0xff0000, 0xff00, 0xff)),
    "hand_v3_32bpp_topdown.bmp": bmp(3, -2, 32),
    "hand_v3_16bpp.bmp": bmp(3, 2, 16),
    "hand_v3_16bpp_separate_masks.bmp": bmp(3, 2, 16, compression=3, masks=(0xf800, 0x7e0, 0x1f)),
    "hand_v4_24bpp.bmp": bmp(3, 2, 24, info=108),
    "hand_v3_1bpp_topdown.bmp": bmp(9, -3, 1, palette=GREY2),
    "hand_v3_24bpp_no_size_field.bmp": bmp(3, 2, 24, size_field=0),
    "hand_v3_24bpp_largest.bmp": bmp(4096, 1, 24),
    # Refused.
    "bad_magic.bmp": bmp(3, 2, 24, magic=b"MB"),
    "bad_zero_width.bmp": bmp(0, 2, 24),
    "bad_width_4097.bmp": bmp(4097, 1, 24),
    "bad_width_int_min.bmp": bmp(-2**31, 1, 24, rows=0),
    "bad_zero_height.bmp": bmp(3, 0, 24),
    "bad_height_minus_4097.bmp": bmp(1, -4097, 24),
    "bad_height_int_min.bmp": bmp(3, -2**31, 24, rows=0),
    "bad_planes.bmp": bmp(3, 2, 24, planes=2),
    "bad_2bpp.bmp": bmp(3, 2, 2),
    "bad_bitfields_24bpp.bmp": bmp(3, 2, 24, compression=3, masks=(0xff0000, 0xff00, 0xff)),
    "bad_palette_too_large.bmp": bmp(9, 3, 1, colours_used=3, palette=GREY2 + bytes(4)),
    "bad_size_field.bmp": bmp(3, 2, 24, size_field=79),
    "bad_offset_past_end.bmp": bmp(3, 2, 24, offset=78),
    "bad_offset_inside_header.bmp": bmp(3, 2, 24, offset=20),
    "bad_offset_inside_palette.bmp": bmp(9, 3, 1, palette=GREY2, offset=58),
    "bad_rows_missing.bmp": bmp(3, 3, 24, rows=2),
    "bad_huge_claim.bmp": bmp(4096, 4096, 32, rows=1),
    "bad_image_size_field.bmp": bmp(3, 2, 24, image_size=25),
    "bad_info_header_64.bmp": bmp(3, 2, 24, info=40)[:14] + struct.pack("<I", 64)
        + bmp(3, 2, 24, info=40)[18:],
    "bad_truncated_header.bmp": bmp(3, 2, 24)[:30],
    "bad_one_byte.bmp": b"B",
}

if __name__ == "__main__":
    for name, data in FIXTURES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
