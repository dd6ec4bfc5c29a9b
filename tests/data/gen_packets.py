#!/usr/bin/python3
"""Writes settings packets for the reader tests, made with base64 and zlib independently of the
C++ code.

One case a line, tab-separated, text fields in hex:
  name  packet-text  parses(1/0)  ServerName  ServerPort  DBFile  StaffPass  UserPass
  InstallDate(days since 1899-12-30, or 0)  database path
"""
import base64
import datetime
import sys
import zlib

EPOCH = datetime.datetime(1899, 12, 30)


def dos(y, mo, d, h=0, mi=0, s=0):
    date = ((y - 1980) << 9) | (mo << 5) | d
    time = (h << 11) | (mi << 5) | (s // 2)
    return (date << 16) | time


def days(y, mo, d, h=0, mi=0, s=0):
    delta = datetime.datetime(y, mo, d, h, mi, s) - EPOCH
    return delta.days + delta.seconds / 86400.0


def pack(lines, eol=b'\r\n'):
    return base64.b64encode(zlib.compress(eol.join(lines) + eol)).decode()


def broken(text, width, sep):
    return sep.join(text[i:i + width] for i in range(0, len(text), width))


cases = []


def ok(name, text, server, port, dbfile, staff, user, date, path):
    cases.append((name, text, 1, server, port, dbfile, staff, user, date, path))


def fail(name, text):
    cases.append((name, text, 0, '', 0, '', '', '', 0, ''))


full = [b'ServerName=db.school.example', b'ServerPort=3051', b'DBFile=/srv/bank/bank.fdb',
        b'StaffPass=s3cret', b'UserPass=other', b'InstallDate=%d' % dos(2009, 7, 15, 13, 45, 58)]
ok('all_keys_server_and_port', pack(full), 'db.school.example', 3051, '/srv/bank/bank.fdb',
   's3cret', 'other', days(2009, 7, 15, 13, 45, 58), 'db.school.example/3051:/srv/bank/bank.fdb')
ok('server_without_port', pack([b'ServerName=host', b'DBFile=C:\\bank.fdb']), 'host', 0,
   'C:\\bank.fdb', '', '', 0, 'host:C:\\bank.fdb')
ok('local_file_only', pack([b'DBFile=/var/lib/bank.fdb', b'ServerPort=3050']), '', 3050,
   '/var/lib/bank.fdb', '', '', 0, '/var/lib/bank.fdb')
for port_text, why in ((b'abc', 'not_a_number'), (b'', 'empty'), (b'30x', 'trailing_letters'),
                       (b'-3050', 'negative'), (b'70000', 'above_65535'),
                       (b'99999999999', 'past_32_bits')):
    ok('port_' + why, pack([b'ServerName=h', b'ServerPort=' + port_text, b'DBFile=f']), 'h', 0,
       'f', '', '', 0, 'h:f')
ok('port_with_plus', pack([b'ServerName=h', b'ServerPort=+3050', b'DBFile=f']), 'h', 3050, 'f',
   '', '', 0, 'h/3050:f')
ok('keys_without_regard_to_case', pack([b'SERVERNAME=h', b'dbfile=f', b'sTaFfPaSs=p']), 'h', 0,
   'f', 'p', '', 0, 'h:f')
ok('first_matching_line_wins', pack([b'DBFile=first', b'DBFile=second', b'ServerName=']), '', 0,
   'first', '', '', 0, 'first')
ok('value_holding_equals_and_spaces', pack([b'StaffPass= a=b ', b'DBFile=f']), '', 0, 'f',
   ' a=b ', '', 0, 'f')
ok('key_with_space_is_another_key', pack([b'DBFile =x', b'DBFile=y']), '', 0, 'y', '', '', 0,
   'y')
ok('lf_line_ends', pack([b'ServerName=h', b'DBFile=f'], b'\n'), 'h', 0, 'f', '', '', 0, 'h:f')
ok('cr_line_ends', pack([b'ServerName=h', b'DBFile=f'], b'\r'), 'h', 0, 'f', '', '', 0, 'h:f')
ok('no_install_date', pack([b'DBFile=f']), '', 0, 'f', '', '', 0, 'f')
ok('empty_inflated_text', base64.b64encode(zlib.compress(b'')).decode(), '', 0, '', '', '', 0,
   '')
for date_text, why in ((b'abc', 'not_a_number'), (b'%d' % dos(2010, 13, 1), 'month_13'),
                       (b'%d' % dos(2010, 2, 29), 'feb_29_not_leap'),
                       (b'%d' % dos(2010, 1, 0), 'day_0'),
                       (b'%d' % dos(2010, 1, 1, 24), 'hour_24'),
                       (b'%d' % (dos(2010, 1, 1) | (60 << 5)), 'minute_60'),
                       (b'%d' % (dos(2010, 1, 1) | 30), 'second_60'),
                       (b'4294967296', 'past_32_bits'), (b'0', 'zero')):
    ok('install_date_' + why, pack([b'DBFile=f', b'InstallDate=' + date_text]), '', 0, 'f', '',
       '', 0, 'f')
ok('install_date_leap_day', pack([b'DBFile=f', b'InstallDate=%d' % dos(2012, 2, 29, 23, 59, 58)]),
   '', 0, 'f', '', '', days(2012, 2, 29, 23, 59, 58), 'f')
# Years from 2044 set the top bit: read as unsigned, or as the signed form of the same bits.
high = dos(2101, 12, 31, 6, 7, 8)
ok('install_date_top_bit_unsigned', pack([b'DBFile=f', b'InstallDate=%d' % high]), '', 0, 'f',
   '', '', days(2101, 12, 31, 6, 7, 8), 'f')
ok('install_date_top_bit_signed', pack([b'DBFile=f', b'InstallDate=%d' % (high - (1 << 32))]),
   '', 0, 'f', '', '', days(2101, 12, 31, 6, 7, 8), 'f')
ok('install_date_first_day', pack([b'DBFile=f', b'InstallDate=%d' % dos(1980, 1, 1)]), '', 0,
   'f', '', '', days(1980, 1, 1), 'f')

# Base64 text as it may be stored: broken into lines, wrapped in other characters.
text = pack(full)
expect_full = ('db.school.example', 3051, '/srv/bank/bank.fdb', 's3cret', 'other',
               days(2009, 7, 15, 13, 45, 58), 'db.school.example/3051:/srv/bank/bank.fdb')
ok('base64_crlf_every_76', broken(text, 76, '\r\n') + '\r\n', *expect_full)
ok('base64_lf_every_4', broken(text, 4, '\n'), *expect_full)
ok('base64_with_spaces_and_junk', '  ' + broken(text, 10, ' \t*') + ' ~', *expect_full)

fail('empty_text', '')
fail('only_junk', '***\r\n')
fail('base64_bad_length', text[:-1])
fail('base64_padding_in_middle', 'QQ==' + text)
fail('base64_third_pad_fourth_not', text[:-4] + 'QQ=A')
fail('not_zlib', base64.b64encode(b'ServerName=h\r\nDBFile=f\r\n').decode())
fail('raw_deflate_without_zlib_header',
     base64.b64encode(zlib.compress(b'DBFile=f\r\n')[2:-4]).decode())
packed = zlib.compress(b'\r\n'.join(full) + b'\r\n')
fail('zlib_cut_short', base64.b64encode(packed[:-6]).decode())
fail('zlib_without_checksum', base64.b64encode(packed[:-4]).decode())
bad = bytearray(packed)
bad[-1] ^= 1
fail('zlib_bad_checksum', base64.b64encode(bytes(bad)).decode())
# Inflates to 2 MiB: far beyond any settings packet.
fail('zlib_bomb', base64.b64encode(zlib.compress(b'DBFile=' + b'x' * (2 << 20), 9)).decode())

for c in cases:
    name, text, parses, server, port, dbfile, staff, user, date, path = c
    h = lambda s: s.encode('latin-1').hex()
    sys.stdout.write('\t'.join([name, h(text), str(parses), h(server), str(port), h(dbfile),
                                h(staff), h(user), repr(float(date)), h(path)]) + '\n')
