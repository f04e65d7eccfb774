#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/seeds/<target>/ (run from anywhere; needs ffmpeg).

The seeds are the cases the tests use: names and sizes from the file-name tests, archives like
the ones the archive tests build, the BMP tests' fixtures, whiteboard records like the board tests send, and a few real
H.263 pictures of a synthetic camera. Each target's harness reads its own framing bytes first
(noted below), so the seeds carry them.
"""
import io
import shutil
import struct
import subprocess
import tempfile
import zipfile
from pathlib import Path

SEEDS = Path(__file__).resolve().parent
BMP_FIXTURES = SEEDS.parents[1] / "tests/protocol/files/bmp"


def folder(target):
    path = SEEDS / target
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir()
    return path


def write(target_dir, name, data):
    (target_dir / name).write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))


# --- file_names: tokens, sizes, file names, announcements ("name,size"), picture lists -------
def file_names():
    out = folder("file_names")
    prefix = "Ab3De6Gh9Jk2"
    samples = ["txt", "jpeg", "wri", "7", "07", "0", "00", "21", "007", "DOC", "../x", "4194304",
               "4194305", "0031", "7.bmp", "07.bmp", "dir/0.bmp", "a\\12.bmp",
               prefix + "doc,2048", prefix + "07,4194304", prefix + "0,500", prefix + "../x,100",
               "Ab3De6,h9Jk2doc,100", prefix + "doc, 100",
               "\t".join(f"{prefix}{n:02d},{n * 100}" for n in range(1, 21)),
               f"{prefix}01,5120\t\t{prefix}03,9\t{prefix}07,77\tjunk\t{prefix}05,1"]
    for i, text in enumerate(samples):
        write(out, f"{i:02d}", text)


# --- archive_check: whole archive files ------------------------------------------------------
def archive_check():
    out = folder("archive_check")

    def archive(entries, compression=zipfile.ZIP_DEFLATED):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", compression) as z:
            for name, data in entries:
                z.writestr(name, data)
        return buffer.getvalue()

    text = b"Meeting notes\r\n" * 20
    write(out, "one-document", archive([("notes.txt", text)]))
    good_bmp = (BMP_FIXTURES / "im_v3_24bpp.bmp").read_bytes()
    write(out, "one-picture", archive([("7.bmp", good_bmp)]))
    write(out, "picture-cut-short", archive([("7.bmp", good_bmp[:-5])]))
    write(out, "not-a-picture", archive([("7.bmp", (BMP_FIXTURES / "bad_png.bmp").read_bytes())]))
    write(out, "empty-entry", archive([("empty.txt", b"")]))
    write(out, "stored", archive([("notes.txt", text)], zipfile.ZIP_STORED))
    write(out, "two-entries", archive([("a.txt", b"a"), ("b.txt", b"b")]))
    write(out, "folder-part", archive([("../evil.txt", text)]))
    write(out, "folder-entry", archive([("dir/", b"")]))
    write(out, "no-entries", archive([]))
    write(out, "truncated", archive([("notes.txt", text)])[:60])
    write(out, "large-expansion", archive([("big.txt", bytes(3008509))]))


# --- bmp_header: the BMP tests' small fixtures -----------------------------------------------------
def bmp_header():
    out = folder("bmp_header")
    for fixture in sorted(BMP_FIXTURES.glob("*.bmp")):
        if fixture.stat().st_size <= 2048:
            shutil.copy(fixture, out / fixture.name)


# --- board_model: a CBaibanMsg, then operation bytes --------------------------------------------
def board_string(data):
    data = data.encode("latin-1")
    assert len(data) < 255
    return bytes([len(data)]) + data


def board_record(last_slot, kind, slots=(), texts=()):
    """slots: {index: (kind, x, y, cx, cy)}, texts: {index: text}."""
    slots, texts = dict(slots), dict(texts)
    record = board_string("*" * 30) + struct.pack("<i", last_slot) + board_string(kind)
    record += struct.pack("<H", 1)
    for i in range(34):
        record += struct.pack("<5i", *slots.get(i, (0, 0, 0, 0, 0))) + board_string(texts.get(i, ""))
    return record


def board_model():
    out = folder("board_model")
    circles = {i: (22, 1, 1, 50, 50) for i in range(33)}
    opening = {1: (1, 4, 8, 40, 40), 2: (2, 45, 7, 40, 40), 17: (16, 174, 371, 40, 40)}
    shapes = {1: (22, 10, 10, 110, 110), 2: (23, 200, 50, 260, 120), 3: (-1, 30, 300, 200, 250),
              4: (4, 100, 100, 80, 20), 5: (7, 300, 200, 32, 32), 6: (0, 0, 0, -1, -1)}
    shape_texts = {1: "#y", 2: "#f", 3: "~x", 4: "hello"}
    # Operation bytes: place a circle, drag at (60, 60), delete at (20, 20), clear, lay out chess,
    # echo our own record.
    operations = bytes([0, 21, 60, 0, 60, 0, 0, 100, 1, 60, 0, 60, 0, 10, 0, 10, 0,
                        2, 20, 0, 20, 0, 7, 4, 5, 7, 0, 24, 5, 0, 5, 0, 2, 50, 200, 0, 10, 0])
    write(out, "full-board", board_record(33, "250", circles))
    write(out, "chess-opening", board_record(32, "KJzhongguoxiangqi", opening) + operations)
    write(out, "shapes", board_record(6, "250", shapes, shape_texts) + operations)
    write(out, "cursor-out-of-range", board_record(1000, "250", shapes, shape_texts) + operations)
    write(out, "cursor-negative", board_record(-7, "1") + operations)
    write(out, "far-coordinates",
          board_record(2, "250", {0: (22, 2147483600, 5, 2147483647, 90),
                                  1: (9, -2147483648, -2147483648, 2147483647, 2147483647)},
                       {0: "#y"}) + operations)
    write(out, "two-records", board_record(3, "250", shapes, shape_texts) + bytes([3]) +
          board_record(-1, "0"))


# --- h263_receive and picture_splitter: real pictures of a synthetic camera --------------------
def h263_streams():
    with tempfile.TemporaryDirectory() as tmp:
        def encode(name, *options):
            path = Path(tmp) / name
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc=size=176x144:rate=5", "-frames:v", "3", *options,
                            "-c:v", "h263", "-s", "176x144", "-f", "h263", str(path)], check=True)
            return path.read_bytes()
        return {"intra": encode("intra.h263", "-g", "1", "-q:v", "8"),
                "inter": encode("inter.h263", "-g", "3", "-q:v", "20")}


def video(streams):
    splitter, receive = folder("picture_splitter"), folder("h263_receive")
    for name, stream in streams.items():
        # picture_splitter: bound choice (0: the server's), chunk seed, then the stream.
        write(splitter, name, bytes([0, 17]) + stream + b"closevideo")
        # h263_receive: copies (below 0xf0: one), chunk seed, then the stream.
        write(receive, name, bytes([0, 17]) + stream)
    write(splitter, "small-bound", bytes([40, 3]) + streams["intra"][:600])
    write(receive, "repeated-start", bytes([0xf3, 200]) + streams["intra"][:300])


if __name__ == "__main__":
    file_names()
    archive_check()
    bmp_header()
    board_model()
    video(h263_streams())
