#!/usr/bin/python3
"""Independent check of a demo question bank: reads rows with isql-fb and parses the packed
question and feedback records, the resource-pool entries and the settings file with struct and
zlib, without the program's own code. Prints one summary line; exits non-zero on a fault."""
import base64
import re
import struct
import subprocess
import sys
import zlib


def isql_rows(db, query):
    """Rows of a query as dicts, from isql-fb's list output."""
    out = subprocess.run(
        ["isql-fb", "-q", "-user", "SYSDBA", "-ch", "WIN1252", db],
        input=("SET LIST ON;\nSET BLOB OFF;\n" + query + "\n").encode("cp1252"),
        capture_output=True, check=True).stdout.decode("cp1252")
    rows, row = [], {}
    for line in out.splitlines():
        if not line.strip():
            if row:
                rows.append(row)
                row = {}
            continue
        name, _, value = line.partition(" ")
        row[name] = value.strip()
    if row:
        rows.append(row)
    return rows


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("record ends early at %d (wanted %d bytes)" % (self.pos, n))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def text(self):
        return self.take(self.u32())


def check_text(t, fmt, what):
    if fmt == 1 and t and not t.startswith(b"{\\rtf1"):
        raise ValueError("%s is not RTF" % what)
    if fmt == 0 and t.startswith(b"{\\rtf"):
        raise ValueError("%s is RTF in a plain-text question" % what)


def parse_question(blob, column_type):
    r = Reader(zlib.decompress(blob))
    if r.u8() != 0x80:
        raise ValueError("marker")
    fmt = r.u8()
    qtype = r.u8()
    if fmt > 1 or qtype != column_type:
        raise ValueError("format %d type %d (column %d)" % (fmt, qtype, column_type))
    stem = r.text()
    if not stem:
        raise ValueError("empty stem")
    check_text(stem, fmt, "stem")
    r.u32()
    if qtype == 1:
        r.u8()
    elif qtype in (2, 4):
        n = r.u8()
        if n < 1:
            raise ValueError("no options")
        for _ in range(n):
            check_text(r.text(), fmt, "option")
            r.u32()
        if qtype == 2:
            correct = r.u8()
            if not 1 <= correct <= n:
                raise ValueError("correct option %d of %d" % (correct, n))
        else:
            blanks = r.u8()
            if blanks < 1:
                raise ValueError("no blanks")
            for _ in range(blanks):
                if not 1 <= r.u8() <= n:
                    raise ValueError("blank answer out of range")
        r.u8()
    elif qtype == 3:
        n = r.u8()
        if n < 1:
            raise ValueError("no accepted answers")
        for _ in range(n):
            r.text()
        r.u8()
    elif qtype == 5:
        check_text(r.text(), fmt, "model answer")
        if r.u8() < 1:
            raise ValueError("no marks")
    elif qtype == 6:
        stems = []
        for _ in range(5):
            stems.append(r.text())
            r.text()
        marks = [r.u32() for _ in range(5)]
        count = next((i for i, s in enumerate(stems) if not s), 5)
        if count < 2 or sum(marks[:count]) < count:
            raise ValueError("sub-questions %d marks %s" % (count, marks))
    if r.pos != len(r.data):
        raise ValueError("%d bytes after the record" % (len(r.data) - r.pos))
    return stem


def parse_feedback(blob):
    r = Reader(zlib.decompress(blob))
    if r.u8() != 0x80 or r.u8() > 1:
        raise ValueError("feedback header")
    texts = [r.text() for _ in range(3)]
    for _ in range(3):
        r.u32()
    if r.pos != len(r.data):
        raise ValueError("bytes after the feedback record")
    return texts[1]


def jpeg_size(data):
    pos = 2
    while pos + 9 < len(data):
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[pos + 5:pos + 9])
            return w, h
        pos += 2 + length
    raise ValueError("no frame header in JPEG")


def main():
    db, cfg = sys.argv[1], sys.argv[2]
    faults = []
    types, explanations, rtf_features = {}, 0, set()
    rows = isql_rows(db, 'SELECT "QuestionID", "Type", "GraphicID", "DocID", '
                         'CAST("StemData" AS VARCHAR(32000) CHARACTER SET OCTETS) AS S, '
                         'CAST("FeedbackData" AS VARCHAR(32000) CHARACTER SET OCTETS) AS F '
                         'FROM Questions;')
    for row in rows:
        qid, qtype = int(row["QuestionID"]), int(row["Type"])
        try:
            stem = parse_question(bytes.fromhex(row["S"]), qtype)
            for feature, token in (("bold", rb"\\b "), ("italic", rb"\\i "),
                                   ("list", rb"\\pn"), ("euro", rb"\\'80"),
                                   ("accent", rb"\\'[c-f][0-9a-f]")):
                if re.search(token, stem):
                    rtf_features.add(feature)
            if row["F"] != "<null>" and parse_feedback(bytes.fromhex(row["F"])):
                explanations += 1
        except Exception as e:  # noqa: BLE001 - every fault is reported with its question
            faults.append("question %d: %s" % (qid, e))
        types[qtype] = types.get(qtype, 0) + 1

    pool = {}
    for row in isql_rows(db, 'SELECT "FileID", "FileType", "SubType", "DimW", "DimH", '
                             '"BitDepth", "FileSize", "Transparent", "GID", '
                             'CAST("Data" AS VARCHAR(32000) CHARACTER SET OCTETS) AS D '
                             'FROM "RESOURCEPOOL";'):
        fid, data = int(row["FileID"]), bytes.fromhex(row["D"])
        ftype, sub = int(row["FileType"]), int(row["SubType"])
        # Documents leave the picture columns NULL.
        w, h, depth, size = (int(row[k]) if row[k] != "<null>" else 0
                             for k in ("DimW", "DimH", "BitDepth", "FileSize"))
        try:
            if len(row["GID"]) != 38 or (ftype == 1 and row["Transparent"] not in ("T", "F")):
                raise ValueError("GID or Transparent")
            if ftype == 1 and sub == 1:
                raw = zlib.decompress(data)
                want = (768 + w * h) if depth == 8 else w * h * 3
                if len(raw) != want or size != want:
                    raise ValueError("bitmap %dx%dx%d holds %d bytes" % (w, h, depth, len(raw)))
                pool[fid] = "bmp%d" % depth
            elif ftype == 1 and sub == 2:
                if jpeg_size(data) != (w, h) or size != len(data) or depth != 24:
                    raise ValueError("JPEG size")
                pool[fid] = "jpeg"
            elif ftype == 3:
                text = zlib.decompress(data)
                if len(text) != size or not text.startswith(b"{\\rtf1"):
                    raise ValueError("document")
                pool[fid] = "doc"
            else:
                raise ValueError("unexpected kind %d/%d" % (ftype, sub))
        except Exception as e:  # noqa: BLE001
            faults.append("pool entry %d: %s" % (fid, e))
    for row in rows:
        g, d = int(row["GraphicID"]), int(row["DocID"])
        if g and pool.get(g, "doc") == "doc":
            faults.append("question %s: graphic %d is not a picture" % (row["QuestionID"], g))
        if d and pool.get(d) != "doc":
            faults.append("question %s: document %d is not a passage" % (row["QuestionID"], d))

    packet = zlib.decompress(base64.b64decode(open(cfg).read().strip())).decode("cp1252")
    settings = dict(line.split("=", 1) for line in packet.splitlines() if "=" in line)
    if settings.get("ServerName") != "" or not settings.get("DBFile", "").endswith(".fdb"):
        faults.append("settings packet: %r" % settings)

    kinds = sorted(set(pool.values()))
    print("questions %d types %s explanations %d rtf %s pool %s" % (
        len(rows), ",".join("%d:%d" % kv for kv in sorted(types.items())), explanations,
        ",".join(sorted(rtf_features)), ",".join(kinds)))
    for f in faults[:20]:
        print("FAULT", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
