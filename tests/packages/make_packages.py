#!/usr/bin/python3
"""Independent generator of media-package fixtures for the package tests.

Written from the file formats alone (struct + zlib), so that the reader and the writer under
test are checked against bytes they did not make themselves.

    make_packages.py OUTDIR

writes into OUTDIR:
  reader.epi/.epd, reader.ecp, reader.emp   one set of entries in each readable kind
  reader.txt                                 the entries those files hold, one line each
  noindex.emp                                a container whose sections hold no index
  kind3.pk3                                  a file with the kind-3 magic
  inputs: doc1.rtf doc2.rtf ding.wav small.txt bmp8.raw bmp24.raw frame.emf frame.wmf
          gray.pgm colour.ppm gray.jpg colour.jpg (the JPEGs through cjpeg)
  written.epi/.epd/.ep~   the package the writer scenario must leave (see run_scenario)
  packed.epi/.epd         the same package after packing
"""
import os
import struct
import subprocess
import sys
import zlib

INDEX_MAGIC = 0xE0E4F12E
DATA_MAGIC = 0xDBF0F12E
SINGLE_MAGIC = 0xC089F12E
KIND3_MAGIC = 0x5217F12E
CONTAINER_MAGIC = 0x30D1F12E


def gid(n):
    """The test GUIDs: D1 = n, fixed other groups."""
    return struct.pack('<IHH', n, 0x1234, 0x5678) + bytes(range(0xA0, 0xA8))


def gid_text(n):
    return '{%08X-1234-5678-A0A1-A2A3A4A5A6A7}' % n


class Entry:
    def __init__(self, **kw):
        self.fid = 0
        self.stored = 0
        self.off = 0
        self.fsize = 0
        self.gid = bytes(16)
        self.gidn = 0
        self.ftype = 0
        self.flags = 0
        self.subtype = 0
        self.name = b''
        self.caption = b''
        self.dimw = 0
        self.dimh = 0
        self.depth = 0
        self.transparent = 0
        self.colour = 0
        self.__dict__.update(kw)

    def record(self):
        r = struct.pack('<IIII', self.fid, self.stored, self.off, self.fsize) + self.gid
        r += struct.pack('<BBI', self.ftype, self.flags, self.subtype)
        r += bytes([len(self.name)]) + self.name + bytes([len(self.caption)]) + self.caption
        colour3 = struct.pack('<I', self.colour)[:3]
        if self.ftype == 1:
            r += struct.pack('<HHBB', self.dimw, self.dimh, self.depth, self.transparent) + colour3
        elif self.ftype == 2:
            r += struct.pack('<HBB', self.dimh, self.dimw & 0xFF, self.depth)
        elif self.ftype == 3:
            r += bytes([self.transparent]) + colour3
        return r

    def line(self):
        # FileID FileType SubType Flags StoredSize FileSize DataOffset DimW DimH BitDepth
        # Transparent TransColour GID Name Caption, separated by '|'.
        dimw = self.dimw & 0xFF if self.ftype == 2 else self.dimw
        return '|'.join(str(v) for v in (
            self.fid, self.ftype, self.subtype, self.flags, self.stored, self.fsize, self.off,
            dimw, self.dimh, self.depth, self.transparent, '%06X' % self.colour,
            gid_text(self.gidn), self.name.decode('latin-1'), self.caption.decode('latin-1')))


def caption_of(name):
    cut = max(name.rfind(b'\\'), name.rfind(b':'))
    return name[cut + 1:]


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


# --- inputs ---

def bitmap_raw(width, height, bits, palette, pixel):
    """w, h, bits, then the stored form: palette (8-bit) and unpadded rows, top row first."""
    body = b''
    if bits == 8:
        pal = b''.join(bytes(c) for c in palette)
        body += pal + bytes(768 - len(pal))
    for y in range(height):
        for x in range(width):
            body += bytes(pixel(x, y))
    return struct.pack('<HHB', width, height, bits) + body, body


def emf_bytes(frame):
    """A minimal enhanced metafile: EMR_HEADER (88 bytes) and EMR_EOF (20 bytes)."""
    total = 88 + 20
    header = struct.pack('<II4i4iIIIIHHIII2i2i', 1, 88, 0, 0, 96, 96, *frame, 0x464D4520,
                         0x10000, total, 2, 1, 0, 0, 0, 0, 1024, 768, 320, 240)
    assert len(header) == 88
    eof = struct.pack('<IIIII', 14, 20, 0, 16, 20)
    return header + eof


def wmf_bytes(box, inch):
    """A placeable Windows metafile: placeable header, metafile header, end record."""
    words = struct.unpack('<10H', struct.pack('<IH4hHI', 0x9AC6CDD7, 0, *box, inch, 0))
    check = 0
    for w in words:
        check ^= w
    placeable = struct.pack('<IH4hHIH', 0x9AC6CDD7, 0, *box, inch, 0, check)
    end = struct.pack('<IH', 3, 0)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + 6) // 2, 0, 3, 0)
    return placeable + header + end


def make_inputs(out):
    inputs = {}
    inputs['doc1'] = (b'{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 '
                      b'The Nile is the longest river in Africa.\\par }')
    inputs['doc2'] = inputs['doc1'].replace(b'longest river', b'longest river, \\b 6650 km\\b0 ,') * 3
    inputs['ding'] = b'RIFF' + bytes((i * 37) & 0xFF for i in range(3000))
    inputs['small'] = b'hello hello hello'
    # An 8-bit bitmap with a palette of 200 varied colours, so that it does not compress away.
    palette = [((i * 53) & 0xFF, (i * 97 + 11) & 0xFF, (i * 29 + 3) & 0xFF) for i in range(200)]
    raw8, body8 = bitmap_raw(40, 12, 8, palette, lambda x, y: [(x * 7 + y * 13) % 200])
    raw24, body24 = bitmap_raw(10, 2, 24, None,
                               lambda x, y: [x * 20, y * 100, 255 - x * 10])  # blue, green, red
    inputs['bmp8'], inputs['bmp8body'] = raw8, body8
    inputs['bmp24'], inputs['bmp24body'] = raw24, body24
    inputs['emf'] = emf_bytes((0, 0, 2539, 2539))
    inputs['wmf'] = wmf_bytes((0, 0, 1440, 720), 1440)
    for key, name in (('doc1', 'doc1.rtf'), ('doc2', 'doc2.rtf'), ('ding', 'ding.wav'),
                      ('small', 'small.txt'), ('bmp8', 'bmp8.raw'), ('bmp24', 'bmp24.raw'),
                      ('emf', 'frame.emf'), ('wmf', 'frame.wmf')):
        write(os.path.join(out, name), inputs[key])

    # Pictures for the JPEG tests, encoded by cjpeg.
    w, h = 33, 17
    gray = bytes((x * 7 + y * 11) & 0xFF for y in range(h) for x in range(w))
    colour = bytes(v for y in range(h) for x in range(w)
                   for v in ((x * 8) & 0xFF, (y * 15) & 0xFF, ((x + y) * 5) & 0xFF))
    write(os.path.join(out, 'gray.pgm'), b'P5\n%d %d\n255\n' % (w, h) + gray)
    write(os.path.join(out, 'colour.ppm'), b'P6\n%d %d\n255\n' % (w, h) + colour)
    for src, dst in (('gray.pgm', 'gray.jpg'), ('colour.ppm', 'colour.jpg')):
        with open(os.path.join(out, dst), 'wb') as f:
            subprocess.run(['cjpeg', '-quality', '85', os.path.join(out, src)], stdout=f,
                           check=True)
    for key in ('gray', 'colour'):
        with open(os.path.join(out, key + '.jpg'), 'rb') as f:
            inputs[key + 'jpg'] = f.read()
    return inputs


def jpeg_info(data):
    """Width, height and component count from the first SOF marker."""
    i = 2
    while i < len(data):
        assert data[i] == 0xFF
        marker = data[i + 1]
        length = struct.unpack('>H', data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            _, h, w, n = struct.unpack('>BHHB', data[i + 4:i + 10])
            return w, h, n
        i += 2 + length
    raise ValueError('no SOF')


# --- the reader fixtures ---

def reader_entries(inputs):
    """Entries in offset order with their stored bytes."""
    def doc(fid, n, name, data, flags, subtype, use_bg, bg):
        z = zlib.compress(data, 9)
        return Entry(fid=fid, gid=gid(n), gidn=n, ftype=3, flags=flags, subtype=subtype,
                     name=name, caption=caption_of(name), fsize=len(data), stored=len(z),
                     transparent=use_bg, colour=bg), z
    out = []
    out.append(doc(7, 1, b'texts\\intro.rtf', inputs['doc1'], 1, 5, 1, 0xFFEECC))
    body = inputs['bmp8body']
    z = zlib.compress(body, 9)
    out.append((Entry(fid=9, gid=gid(2), gidn=2, ftype=1, subtype=1, name=b'maps\\europe.bmp',
                      caption=b'europe.bmp', fsize=len(body), stored=len(z), dimw=40, dimh=12,
                      depth=8, transparent=1, colour=0x102030), z))
    snd = inputs['ding']
    z = zlib.compress(snd, 9)
    out.append((Entry(fid=12, gid=gid(3), gidn=3, ftype=2, name=b'sounds\\ding.wav',
                      caption=b'ding.wav', fsize=len(snd), stored=len(z), dimw=0x1FF, dimh=300,
                      depth=16), z))
    out.append((Entry(fid=13, gid=gid(4), gidn=4, ftype=0, subtype=3, name=b'empty.bin',
                      caption=b'empty.bin'), b''))
    jpg = inputs['colourjpg']
    w, h, _ = jpeg_info(jpg)
    out.append((Entry(fid=14, gid=gid(5), gidn=5, ftype=1, subtype=2, flags=1,
                      name=b"photos\\caf\xe9 'x'.jpg", caption=b"caf\xe9 'x'.jpg",
                      fsize=len(jpg), stored=len(jpg), dimw=w, dimh=h, depth=24), jpg))
    emf = inputs['emf']
    z = zlib.compress(emf, 9)
    out.append((Entry(fid=15, gid=gid(6), gidn=6, ftype=1, subtype=4, name=b'vector\\frame.emf',
                      caption=b'frame.emf', fsize=len(emf), stored=len(z), dimw=96, dimh=96,
                      depth=24, colour=0xFFFFFF), z))
    return out


def layout(entries, gap=0):
    """Assigns offsets back to back (with gap bytes between) and returns the data area."""
    area = b''
    for e, stored in entries:
        e.off = len(area)
        area += stored + b'\xEE' * gap
    return area


def make_readers(out, inputs):
    entries = reader_entries(inputs)
    area = layout(entries, gap=3)
    records = b''.join(e.record() for e, _ in entries)
    count = struct.pack('<I', len(entries))
    # kind 1
    write(os.path.join(out, 'reader.epi'),
          struct.pack('<II', INDEX_MAGIC, 20) + count + records)
    write(os.path.join(out, 'reader.epd'), struct.pack('<II', DATA_MAGIC, 8 + len(area)) + area)
    # kind 2: header, records, 5 bytes of padding, data area
    base = 12 + len(records) + 5
    write(os.path.join(out, 'reader.ecp'),
          struct.pack('<II', SINGLE_MAGIC, base) + count + records + b'\0' * 5 + area)
    # kind 4: header, data area, a foreign section, the index section
    first = 8 + len(area)
    foreign = struct.pack('<BI', 0x42, 5 + 7) + b'foreign'
    index = struct.pack('<BII', 0xD1, 5 + 4 + 4 + len(records), 8) + count + records
    write(os.path.join(out, 'reader.emp'),
          struct.pack('<II', CONTAINER_MAGIC, first) + area + foreign + index)
    write(os.path.join(out, 'noindex.emp'),
          struct.pack('<II', CONTAINER_MAGIC, 8) + foreign + struct.pack('<BI', 0x07, 5))
    write(os.path.join(out, 'kind3.pk3'), struct.pack('<II', KIND3_MAGIC, 0) + bytes(8))
    with open(os.path.join(out, 'reader.txt'), 'w', encoding='latin-1') as f:
        for e, _ in entries:
            f.write(e.line() + '\n')


# --- the writer scenario ---

class Package:
    def __init__(self):
        self.items = []
        self.next_id = 1
        self.data = bytearray(struct.pack('<II', DATA_MAGIC, 8))
        self.index = self.serialise()
        self.backup = None
        self.gids = 0

    def serialise(self, items=None):
        items = self.items if items is None else items
        return (struct.pack('<III', INDEX_MAGIC, self.next_id, len(items)) +
                b''.join(e.record() for e in items))

    def new_gid(self, e):
        self.gids += 1
        e.gid, e.gidn = gid(self.gids), self.gids

    def find_gap(self, size):
        end = 0
        for i, e in enumerate(self.items):
            if e.off >= end and e.off - end >= size:
                return i, end
            end = max(end, e.off + e.stored)
        return len(self.items), end

    def store(self, e, stored, supersedes=None):
        index, off = self.find_gap(len(stored))
        if e.fid == 0:
            e.fid = self.next_id
            self.next_id += 1
        e.off, e.stored = off, len(stored)
        start = 8 + off
        if len(self.data) < start + len(stored):
            self.data.extend(bytes(start + len(stored) - len(self.data)))
        self.data[start:start + len(stored)] = stored
        self.data[4:8] = struct.pack('<I', len(self.data))
        if supersedes is not None:
            old = self.items.index(supersedes)
            del self.items[old]
            if old < index:
                index -= 1
        self.items.insert(index, e)
        self.save()
        return e.fid

    def save(self):
        self.backup = self.index
        self.index = self.serialise()

    def add_content(self, data, name, flag, subtype, ftype):
        e = Entry(ftype=ftype, subtype=subtype, flags=1 if flag else 0, name=name,
                  caption=caption_of(name))
        self.new_gid(e)
        e.fsize = len(data)
        return self.store(e, zlib.compress(data, 9) if data else b'')

    def add_picture(self, name, flag, subtype, depth, dimw, dimh, body, compress, colour=0):
        e = Entry(ftype=1, subtype=subtype, flags=1 if flag else 0, name=name,
                  caption=caption_of(name), depth=depth, dimw=dimw, dimh=dimh, colour=colour)
        self.new_gid(e)
        e.fsize = len(body)
        return self.store(e, zlib.compress(body, 9) if compress else body)

    def update(self, fid, data):
        old = next(e for e in self.items if e.fid == fid)
        e = Entry(**old.__dict__)
        e.fsize = len(data)
        self.store(e, zlib.compress(data, 9) if data else b'', old)

    def delete(self, fid):
        self.items = [e for e in self.items if e.fid != fid]
        self.save()

    def packed(self):
        total, items = 0, []
        area = bytearray()
        for e in self.items:
            copy = Entry(**e.__dict__)
            copy.off = total
            total += e.stored
            area += self.data[8 + e.off:8 + e.off + e.stored]
            items.append(copy)
        return self.serialise(items), struct.pack('<II', DATA_MAGIC, 8 + total) + bytes(area)


def run_scenario(out, inputs):
    """The same steps the writer test takes, in the same order."""
    p = Package()
    assert p.add_content(inputs['doc1'], b'texts\\intro.rtf', True, 7, 3) == 1
    assert p.add_picture(b'maps\\europe.bmp', False, 1, 8, 40, 12, inputs['bmp8body'], True) == 2
    assert p.add_picture(b'maps\\africa.bmp', True, 1, 24, 10, 2, inputs['bmp24body'], True) == 3
    assert p.add_content(inputs['ding'], b'sounds\\ding.wav', False, 0, 2) == 4
    assert p.add_content(b'', b'empty.bin', False, 2, 0) == 5
    p.delete(2)
    assert p.add_content(inputs['small'], b'small.txt', False, 0, 0) == 6
    w, h, n = jpeg_info(inputs['grayjpg'])
    assert p.add_picture(b'photos\\gray.jpg', False, 2, 8 if n == 1 else 24, w, h,
                         inputs['grayjpg'], False) == 7
    assert p.add_picture(b'vector\\frame.emf', False, 4, 24, 96, 96, inputs['emf'], True,
                         colour=0xFFFFFF) == 8
    p.update(1, inputs['doc2'])
    write(os.path.join(out, 'written.epi'), p.index)
    write(os.path.join(out, 'written.epd'), bytes(p.data))
    write(os.path.join(out, 'written.ep~'), p.backup)
    index, data = p.packed()
    write(os.path.join(out, 'packed.epi'), index)
    write(os.path.join(out, 'packed.epd'), data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    inputs = make_inputs(out)
    make_readers(out, inputs)
    run_scenario(out, inputs)


if __name__ == '__main__':
    main()
