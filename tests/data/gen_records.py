#!/usr/bin/python3
"""Writes packed question and feedback records for the reader tests, built field by field with
struct and zlib, independently of the C++ writer.

One case a line, tab-separated:
  kind  name  class  code  packed-hex  inflated-hex-or-"-"  description
kind is "q" (question) or "fb" (feedback); class is the type code of the class that reads it
(0 = the base class); packed-hex is what LoadFromBlob gets; inflated-hex is given for canonical
records, whose load-then-save must give the same bytes; description is what the loaded object
must look like when code is 0, else a note on why the code is expected.
"""
import struct
import sys
import zlib

MARKER = 0x80


def u8(v):
    return struct.pack('<B', v)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def text(b):
    return u32(len(b)) + b


def hx(b):
    return b.hex()


def loaded_text(b):
    """A stored text as it reads back: a last NUL byte is not part of it."""
    return b[:-1] if b.endswith(b'\0') else b


class Rec:
    """A record as a list of named fields, so truncations can name the field they cut."""

    def __init__(self):
        self.fields = []

    def add(self, name, data):
        self.fields.append((name, data))
        return self

    def bytes(self):
        return b''.join(d for _, d in self.fields)

    def field_at(self, offset):
        pos = 0
        for name, data in self.fields:
            if offset < pos + len(data):
                return name, offset - pos
            pos += len(data)
        return 'end', 0


def head(fmt, qtype, stem, header):
    r = Rec()
    r.add('marker', u8(MARKER)).add('text format', u8(fmt)).add('type', u8(qtype))
    r.add('stem length', u32(len(stem))).add('stem', stem).add('header value', u32(header))
    return r


def desc_head(fmt, qtype, stem, header):
    return 't=%d f=%d h=%d stem=%s' % (qtype, fmt, header, hx(loaded_text(stem)))


def signed(v):
    return struct.unpack('<i', struct.pack('<I', v & 0xFFFFFFFF))[0]


cases = []


def add(kind, name, cls, code, inflated, canonical, desc):
    cases.append((kind, name, cls, code, hx(zlib.compress(inflated)),
                  hx(inflated) if canonical else '-', desc))


# --- valid question records: (name, record, description of the body, canonical) ---

valid = []


def question(name, fmt, qtype, stem, header, body_fields, body_desc, canonical=True):
    r = head(fmt, qtype, stem, header)
    for f in body_fields:
        r.add(*f)
    valid.append((name, qtype, r, desc_head(fmt, qtype, stem, header) + body_desc, canonical))


def opts_desc(opts):
    return '[' + ';'.join('%s/%d' % (hx(loaded_text(t)), signed(v)) for t, v in opts) + ']'


def opts_fields(opts):
    out = []
    for i, (t, v) in enumerate(opts, 1):
        out += [('option %d length' % i, u32(len(t))), ('option %d' % i, t),
                ('option %d value' % i, u32(v))]
    return out


# type 1
question('true_false_true', 0, 1, b'The sun is a star.', 7, [('correct answer', u8(1))], ' ans=1')
question('true_false_false', 1, 1, b'{\\rtf1 No.}', 0, [('correct answer', u8(0))], ' ans=0')
question('true_false_any_nonzero_is_true', 0, 1, b'x', 0, [('correct answer', u8(0xFE))],
         ' ans=1', canonical=False)

# type 2
mc = [(b'Paris', 10), (b'{\\rtf1 Rome}', 0xFFFFFFFF), (b'', 3)]
question('multiple_choice', 1, 2, b'Capital of France?', 0x12345678,
         [('option count', u8(3))] + opts_fields(mc) +
         [('correct option', u8(1)), ('flags', u8(0xF1))],
         ' opts=%s correct=1 flags=241 f0=1' % opts_desc(mc))
question('multiple_choice_one_option_last_correct', 0, 2, b'', 0,
         [('option count', u8(1))] + opts_fields([(b'only', 0)]) +
         [('correct option', u8(1)), ('flags', u8(0))],
         ' opts=%s correct=1 flags=0 f0=0' % opts_desc([(b'only', 0)]))

# type 3
question('short_question', 0, 3, b'Name a prime.', 1,
         [('answer count', u8(2)), ('answer 1 length', u32(1)), ('answer 1', b'2'),
          ('answer 2 length', u32(5)), ('answer 2', b'three'), ('flags', u8(3))],
         ' answers=[%s;%s] flags=3 f0=1 f1=1' % (hx(b'2'), hx(b'three')))
question('short_question_no_answers', 0, 3, b'Anything?', 0,
         [('answer count', u8(0)), ('flags', u8(2))], ' answers=[] flags=2 f0=0 f1=1')
question('short_question_answer_cut_at_nul', 0, 3, b'q', 0,
         [('answer count', u8(1)), ('answer 1 length', u32(5)), ('answer 1', b'ab\0cd'),
          ('flags', u8(0))], ' answers=[%s] flags=0 f0=0 f1=0' % hx(b'ab'), canonical=False)

# type 4
cz = [(b'red', 1), (b'green', 2), (b'blue', 0)]
question('cloze', 1, 4, b'Roses are __, grass is __.', 9,
         [('choice count', u8(3))] + opts_fields(cz) +
         [('blank count', u8(2)), ('blank 1', u8(1)), ('blank 2', u8(2)), ('flags', u8(0))],
         ' opts=%s blanks=[1;2] flags=0 f0=0 split=1 any=0' % opts_desc(cz))
question('cloze_whole_marks_any_order', 0, 4, b'__ and __', 0,
         [('choice count', u8(2))] + opts_fields(cz[:2]) +
         [('blank count', u8(3)), ('blank 1', u8(2)), ('blank 2', u8(2)), ('blank 3', u8(1)),
          ('flags', u8(7))],
         ' opts=%s blanks=[2;2;1] flags=7 f0=1 split=0 any=1' % opts_desc(cz[:2]))

# type 5
question('long_question', 1, 5, b'Explain photosynthesis.', 0,
         [('model answer length', u32(11)), ('model answer', b'Light->food'), ('marks', u8(12))],
         ' model=%s marks=12' % hx(b'Light->food'))
question('long_question_empty_answer', 0, 5, b'Discuss.', 0,
         [('model answer length', u32(0)), ('marks', u8(255))], ' model= marks=255')

# type 6
subs = [(b'a)', b'A1'), (b'b)', b''), (b'', b'orphan'), (b'd)', b'D'), (b'', b'')]
marks = [3, 4, 5, 6, 0xFFFFFFFF]


def sub_fields(subs):
    out = []
    for i, (s, a) in enumerate(subs, 1):
        out += [('sub %d stem length' % i, u32(len(s))), ('sub %d stem' % i, s),
                ('sub %d answer length' % i, u32(len(a))), ('sub %d answer' % i, a)]
    return out


def sub_desc(subs, marks):
    count = 0
    while count < 5 and subs[count][0]:
        count += 1
    total = sum(signed(m) for m in marks[:count])
    return ' subs=[%s] marks=[%s] count=%d total=%d' % (
        ';'.join('%s/%s' % (hx(s), hx(a)) for s, a in subs),
        ';'.join(str(signed(m)) for m in marks), count, total)


question('subquestions', 1, 6, b'Read the passage.', 2,
         sub_fields(subs) + [('sub %d marks' % i, u32(m)) for i, m in enumerate(marks, 1)],
         sub_desc(subs, marks))
full = [(b'1', b'x'), (b'2', b'y'), (b'3', b'z'), (b'4', b''), (b'5', b'w')]
question('subquestions_all_five', 0, 6, b'All.', 0,
         sub_fields(full) + [('sub %d marks' % i, u32(i)) for i in range(1, 6)],
         sub_desc(full, [1, 2, 3, 4, 5]))
question('subquestions_without_marks', 0, 6, b'Old record.', 0, sub_fields(full),
         sub_desc(full, [1] * 5), canonical=False)
question('subquestions_two_marks', 0, 6, b'Older record.', 0,
         sub_fields(full) + [('sub 1 marks', u32(7)), ('sub 2 marks', u32(8))],
         sub_desc(full, [7, 8, 1, 1, 1]), canonical=False)

# stems and the trailing-NUL rule
question('stem_empty', 0, 1, b'', 0, [('correct answer', u8(1))], ' ans=1')
question('stem_trailing_nul_dropped', 0, 1, b'123456789\0', 0, [('correct answer', u8(1))],
         ' ans=1', canonical=False)
question('stem_only_nul', 0, 1, b'\0', 0, [('correct answer', u8(0))], ' ans=0', canonical=False)
question('stem_many_trailing_nuls', 0, 1, b'ab\0\0\0', 0, [('correct answer', u8(1))],
         ' ans=1', canonical=False)
question('stem_inner_nul_kept', 0, 1, b'a\0b', 0, [('correct answer', u8(0))], ' ans=0')
question('stem_win1252_bytes', 1, 1, bytes(range(1, 256)), 0xFFFFFFFF,
         [('correct answer', u8(1))], ' ans=1')

for name, qtype, r, desc, canonical in valid:
    data = r.bytes()
    add('q', name, qtype, 0, data, canonical, desc)
    # The base class reads the common part of any record and leaves the body alone.
    add('q', name + '/base_class', 0, 0, data, False, ' '.join(desc.split(' ')[:4]))
    # Trailing bytes after the body are left unread (a type-6 record short of marks would
    # read them as a partial mark).
    if qtype != 6 or canonical:
        add('q', name + '/trailing_bytes', qtype, 0, data + b'\x01\x02\x03', False, desc)
    # Every cut of the record: a read error, except where a type-6 record ends on a mark.
    marks_start = None
    if qtype == 6:
        marks_start = len(data) - 4 * sum(1 for n, _ in r.fields if n.endswith(' marks'))
    for cut in range(len(data)):
        field, into = r.field_at(cut)
        code = -2
        if marks_start is not None and cut >= marks_start and (cut - marks_start) % 4 == 0:
            continue  # a shorter valid record, covered above
        add('q', '%s/cut_at_%d_in_%s+%d' % (name, cut, field, into), qtype, code, data[:cut],
            False, 'record cut in field "%s"' % field)

# --- question records with wrong content ---


def bad(name, cls, code, data, why):
    add('q', name, cls, code, data, False, why)


mc_body = b''.join(d for _, d in opts_fields(mc))
hdr = lambda qtype, fmt=0: u8(MARKER) + u8(fmt) + u8(qtype) + text(b'stem') + u32(0)
bad('marker_0x81', 1, -6, u8(0x81) + hdr(1)[1:] + u8(1), 'first byte not 0x80')
bad('marker_0x00_base_class', 0, -6, u8(0) + hdr(1)[1:] + u8(1), 'first byte not 0x80')
bad('text_format_2', 1, -5, hdr(1, 2) + u8(1), 'text format 2')
bad('text_format_255_base_class', 0, -5, hdr(1, 255) + u8(1), 'text format 255')
bad('type_2_read_as_true_false', 1, -1, hdr(2) + u8(3) + mc_body + u8(1) + u8(0),
    'record of type 2, class of type 1')
bad('type_1_read_as_subquestions', 6, -1, hdr(1) + u8(1), 'record of type 1, class of type 6')
bad('type_7_read_as_long', 5, -1, hdr(7), 'record of type 7, class of type 5')
bad('type_7_base_class', 0, 0, hdr(7), 't=7 f=0 h=0 stem=%s' % hx(b'stem'))
bad('multiple_choice_no_options', 2, -3, hdr(2) + u8(0) + u8(1) + u8(0), 'option count 0')
bad('multiple_choice_correct_0', 2, -3, hdr(2) + u8(3) + mc_body + u8(0) + u8(0),
    'correct option 0')
bad('multiple_choice_correct_past_count', 2, -3, hdr(2) + u8(3) + mc_body + u8(4) + u8(0),
    'correct option 4 of 3')
cz_body = b''.join(d for _, d in opts_fields(cz))
bad('cloze_no_choices', 4, -3, hdr(4) + u8(0) + u8(1) + u8(1) + u8(0), 'choice count 0')
bad('cloze_no_blanks', 4, -3, hdr(4) + u8(3) + cz_body + u8(0) + u8(0), 'blank count 0')
bad('cloze_blank_names_choice_0', 4, -3, hdr(4) + u8(3) + cz_body + u8(1) + u8(0) + u8(0),
    'blank answered by choice 0')
bad('cloze_blank_names_missing_choice', 4, -3,
    hdr(4) + u8(3) + cz_body + u8(2) + u8(3) + u8(4) + u8(0), 'blank answered by choice 4 of 3')
bad('stem_length_past_end', 1, -2, u8(MARKER) + u8(0) + u8(1) + u32(0xFFFFFFF0) + b'abc',
    'stem length 4294967280 with 3 bytes present')
bad('option_length_past_end', 2, -2, hdr(2) + u8(1) + u32(0x7FFFFFFF) + b'x',
    'option length past the end')
bad('answer_length_past_end', 3, -2, hdr(3) + u8(1) + u32(0x10000000) + b'yes' + u8(0),
    'answer length past the end')
bad('empty_record', 0, -2, b'', 'no bytes at all')
bad('subquestions_partial_mark', 6, -2,
    hdr(6) + b''.join(d for _, d in sub_fields(full)) + u32(9) + b'\x01\x02',
    'a mark of 2 bytes')

# Blobs that are not a whole zlib stream.
good = valid[0][2].bytes()
packed = zlib.compress(good)
cases.append(('q', 'blob_not_zlib', '1', '-2', hx(b'\x80\x00\x01' + good), '-', 'raw record'))
cases.append(('q', 'blob_empty', '0', '-2', '', '-', 'empty blob'))
for cut in (1, 2, len(packed) // 2, len(packed) - 4, len(packed) - 1):
    cases.append(('q', 'blob_zlib_cut_at_%d_of_%d' % (cut, len(packed)), '1', '-2',
                  hx(packed[:cut]), '-', 'zlib stream cut short'))
flipped = bytearray(packed)
flipped[-1] ^= 0xFF
cases.append(('q', 'blob_zlib_bad_checksum', '1', '-2', hx(bytes(flipped)), '-',
              'adler32 wrong'))
cases.append(('q', 'blob_zlib_then_garbage', '1', '0', hx(packed + b'garbage'), '-',
              valid[0][3]))

# --- feedback records ---


def feedback(name, fmt, texts, values, canonical=True):
    r = Rec().add('marker', u8(MARKER)).add('text format', u8(fmt))
    for i, t in enumerate(texts, 1):
        r.add('text %d length' % i, u32(len(t))).add('text %d' % i, t)
    for i, v in enumerate(values, 1):
        r.add('value %d' % i, u32(v))
    desc = 'f=%d t1=%s t2=%s t3=%s v=%s' % (fmt, *(hx(loaded_text(t)) for t in texts),
                                           ';'.join(str(signed(v)) for v in values))
    data = r.bytes()
    add('fb', name, 'fb', 0, data, canonical, desc)
    for cut in range(len(data)):
        field, into = r.field_at(cut)
        add('fb', '%s/cut_at_%d_in_%s+%d' % (name, cut, field, into), 'fb', -2, data[:cut],
            False, 'record cut in field "%s"' % field)


feedback('feedback', 1, [b'Well done.', b'{\\rtf1 Because.}', b''], [1, 0xFFFFFFFF, 0])
feedback('feedback_trailing_nuls', 0, [b'a\0', b'\0', b'c'], [0, 0, 7], canonical=False)
fb_tail = text(b'') * 3 + u32(0) * 3
add('fb', 'feedback_marker_0x7f', 'fb', -6, u8(0x7F) + u8(0) + fb_tail, False, 'marker')
add('fb', 'feedback_text_format_2', 'fb', -5, u8(MARKER) + u8(2) + fb_tail, False, 'format 2')
add('fb', 'feedback_length_past_end', 'fb', -2, u8(MARKER) + u8(0) + u32(1 << 30), False,
    'text length past the end')
cases.append(('fb', 'feedback_blob_not_zlib', 'fb', '-2', hx(u8(MARKER) + u8(0) + fb_tail), '-',
              'raw record'))

out = sys.stdout
for c in cases:
    out.write('\t'.join(str(x) for x in c) + '\n')
