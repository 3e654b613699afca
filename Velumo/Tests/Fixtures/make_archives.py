#!/usr/bin/env python3
"""Makes the fixture archives of Velumo's automation suite in Tests/Fixtures/Archives.

Needs python3, 7zz (7-Zip), bsdtar, GNU tar and Info-ZIP zip. Every archive is reproducible: fixed time stamps
and modes, entries in a fixed order, no random bytes (the encrypted 7z is written here, with a fixed IV, rather
than by 7zz).
The RAR fixtures made by RAR itself have no writer on Linux; the build copies them into the staged plugin
from the shared fixtures folder, and this script never writes them. The few small RAR 5 archives written
here (stored data, written from the documented block format) are our own output.

Usage: make_archives.py [output folder]   (default: the Archives folder beside this script)
"""

import bz2
import gzip
import hashlib
import io
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

FIXED_TIME = 1704067200  # 2024-01-01 00:00:00 UTC
FIXED_DATE = (2024, 1, 1, 0, 0, 0)
MIB = 1024 * 1024
LIMIT_FLOOR = 32 * MIB

# The names the hostile archives would write to if the extractor let them through; the tests look for them.
ESCAPE = "velumo-escape"


# --- zip ----------------------------------------------------------------------------------------------------

def zip_info(name, is_dir=False, mode=None):
    info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
    info.create_system = 3
    if is_dir:
        info.external_attr = ((0o40755 if mode is None else mode) << 16) | 0x10
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.external_attr = (0o100644 if mode is None else mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write_zip(path, entries):
    """entries: (name, bytes) for files, (name, None) for folders, (name, bytes, mode) for a given mode."""
    with zipfile.ZipFile(path, "w") as archive:
        for entry in entries:
            name, data = entry[0], entry[1]
            mode = entry[2] if len(entry) > 2 else None
            info = zip_info(name, is_dir=data is None, mode=mode)
            archive.writestr(info, b"" if data is None else data, compresslevel=9)


def write_zip_with_raw_name(path, placeholder, raw_name, data):
    """A zip whose one name is stored as raw bytes without the UTF-8 flag (zipfile would set the flag)."""
    if len(placeholder.encode("ascii")) != len(raw_name):
        raise ValueError("placeholder and raw name differ in length")
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(zip_info(placeholder), data, compresslevel=9)
    content = buffer.getvalue()
    # Names are covered by no checksum, so the local and the central copies can be replaced in place.
    if content.count(placeholder.encode("ascii")) != 2:
        raise ValueError("placeholder is not unique")
    with open(path, "wb") as out:
        out.write(content.replace(placeholder.encode("ascii"), raw_name))


# --- tar ----------------------------------------------------------------------------------------------------

def tar_member(name, kind=tarfile.REGTYPE, data=b"", link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mtime = FIXED_TIME
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.mode = 0o755 if kind in (tarfile.DIRTYPE, tarfile.SYMTYPE) else 0o644
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, (io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def tar_bytes(members):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for member in members:
            info, stream = tar_member(*member)
            archive.addfile(info, stream)
    return buffer.getvalue()


def tar_bytes_gnu(members):
    """As tar_bytes, in the GNU format, whose long-name records carry paths of any length."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for member in members:
            info, stream = tar_member(*member)
            archive.addfile(info, stream)
    return buffer.getvalue()


def gzip_bytes(data):
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, mtime=0, compresslevel=9) as out:
        out.write(data)
    return buffer.getvalue()


# --- 7z -----------------------------------------------------------------------------------------------------

def make_tree(root, files):
    for name, data in files:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    for folder, dirs, names in os.walk(root):
        for name in names:
            os.chmod(os.path.join(folder, name), 0o644)
            os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))
        for name in dirs:
            os.chmod(os.path.join(folder, name), 0o755)
    for folder, _, _ in os.walk(root, topdown=False):
        os.utime(folder, (FIXED_TIME, FIXED_TIME))


def run_7zz(path, files, options):
    """7zz over a tree made from files, one thread, with the archive type's options; the output is made anew."""
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree, files)
        top = sorted({name.split("/")[0] for name, _ in files})
        output = os.path.abspath(path)
        if os.path.exists(output):
            os.remove(output)
        command = ["7zz", "a", "-bd", "-bso0", "-bsp0", "-mmt=1"] + options + [output] + top
        subprocess.run(command, cwd=tree, check=True)


def write_7z(path, files, methods):
    """7zz over a tree made from files; modification times only, so that runs agree."""
    run_7zz(path, files, ["-t7z", "-mtm=on", "-mtc=off", "-mta=off"] + methods)


def number_7z(value):
    """The variable-length UINT64 of the 7z header."""
    for extra in range(8):
        if value < (1 << (8 * extra + 7 - extra)):
            high = value >> (8 * extra)
            first = ((0xFF00 >> extra) & 0xFF) | high
            return bytes([first & 0xFF]) + (value & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    return b"\xFF" + value.to_bytes(8, "little")


def seven_zip_start(next_offset, header):
    """The 32-byte start of a 7-Zip archive whose header of the given bytes begins next_offset after it."""
    tail = struct.pack("<QQI", next_offset, len(header), zlib.crc32(header))
    return b"7z\xBC\xAF\x27\x1C\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail


def aes_cbc_encrypt(key, iv, plain):
    result = subprocess.run(
        ["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
        input=plain, stdout=subprocess.PIPE, check=True)
    return result.stdout


def write_encrypted_7z(path, name, plain, password):
    """One file behind the 7z AES-256 coder (as 7-Zip writes it without compression), with a fixed IV."""
    if len(plain) % 16 != 0:
        raise ValueError("the plain text must fill whole AES blocks")
    cycles_power = 19
    iv = bytes(range(16))
    secret = password.encode("utf-16-le")
    digest = hashlib.sha256()
    for round_index in range(1 << cycles_power):
        digest.update(secret + round_index.to_bytes(8, "little"))
    packed = aes_cbc_encrypt(digest.digest(), iv, plain)

    # Two coders as 7-Zip writes them: AES reads the packed stream, Copy reads what AES puts out.
    properties = bytes([cycles_power | 0x40, 0x0F]) + iv
    aes = bytes([0x24]) + b"\x06\xF1\x07\x01" + number_7z(len(properties)) + properties
    copy = b"\x01\x00"
    folder = number_7z(2) + aes + copy + number_7z(1) + number_7z(0)
    name_bytes = name.encode("utf-16-le") + b"\x00\x00"
    filetime = (FIXED_TIME + 11644473600) * 10000000
    attributes = 0x8000 | 0x20 | (0o100644 << 16)
    header = b"".join([
        b"\x01",                                                             # header
        b"\x04",                                                             # main streams
        b"\x06", number_7z(0), number_7z(1), b"\x09", number_7z(len(packed)), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00", folder,
        b"\x0C", number_7z(len(plain)), number_7z(len(plain)),
        b"\x00",
        b"\x08", b"\x0A", b"\x01", struct.pack("<I", zlib.crc32(plain)), b"\x00",
        b"\x00",
        b"\x05", number_7z(1),                                               # files
        b"\x11", number_7z(1 + len(name_bytes)), b"\x00", name_bytes,
        b"\x14", number_7z(2 + 8), b"\x01", b"\x00", struct.pack("<Q", filetime),
        b"\x15", number_7z(2 + 4), b"\x01", b"\x00", struct.pack("<I", attributes),
        b"\x00",
        b"\x00",
    ])
    with open(path, "wb") as out:
        out.write(seven_zip_start(len(packed), header) + packed + header)


# --- RAR 5 ----------------------------------------------------------------------------------------------------
# No RAR writer exists on Linux, so the few RAR 5 archives that need a property the shared fixtures lack are
# written here from the documented block format: stored (uncompressed) data, a Windows host, no time fields.

RAR5_SIGNATURE = b"Rar!\x1A\x07\x01\x00"


def vint(value):
    """The variable-length integer of RAR 5: seven bits a byte, lowest first, high bit set while more follow."""
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def rar5_block(kind, fields, extra=b"", data=None):
    """One block: CRC32 of what follows it, header size, type, flags, extra and data sizes, fields, extra area.
    data is None for a block without a data area; file blocks always have one, empty for a folder."""
    flags = (0x0001 if extra else 0) | (0x0002 if data is not None else 0)
    body = vint(kind) + vint(flags)
    if extra:
        body += vint(len(extra))
    if data is not None:
        body += vint(len(data))
    body += fields + extra
    header = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(header)) + header + (data or b"")


def rar5_file(name, data=None, crc=None, unpacked_size=None, extra=b""):
    """A file (data is bytes) or folder (data is None) header with its stored data."""
    is_dir = data is None
    data = b"" if is_dir else data
    file_flags = 0x0001 if is_dir else 0x0004
    attributes = 0x10 if is_dir else 0x20
    name_bytes = name.encode("utf-8")
    fields = vint(file_flags) + vint(len(data) if unpacked_size is None else unpacked_size) + vint(attributes)
    if not is_dir:
        fields += struct.pack("<I", zlib.crc32(data) if crc is None else crc)
    fields += vint(0) + vint(0) + vint(len(name_bytes)) + name_bytes  # stored, Windows host
    return rar5_block(2, fields, extra=extra, data=data)


def rar5_archive(blocks):
    main = rar5_block(1, vint(0))
    end = rar5_block(5, vint(0))
    return RAR5_SIGNATURE + main + b"".join(blocks) + end


def rar5_encrypted_file(name, plain, password):
    """A file whose data (not its header) is AES-256 encrypted, with the file encryption extra record."""
    salt = bytes(range(16))
    iv = bytes(range(16, 32))
    kdf_power = 15
    key = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, 1 << kdf_power, 32)
    padded = plain + bytes(-len(plain) % 16)
    packed = aes_cbc_encrypt(key, iv, padded)
    record = vint(1) + vint(0) + vint(0) + bytes([kdf_power]) + salt + iv  # type, version, flags, KDF, salt, IV
    extra = vint(len(record)) + record
    return rar5_file(name, packed, crc=zlib.crc32(plain), unpacked_size=len(plain), extra=extra)


# --- tar with a sparse file ------------------------------------------------------------------------------------

def gnu_sparse_tar(name, real_size, chunks):
    """An old-GNU sparse member ('S'): chunks are (offset, bytes) pieces of data, the rest of real_size is holes.
    Numbers too large for the octal field are written in GNU's base-256 form."""
    def octal(value, width):
        if value >= 8 ** (width - 1):
            return b"\x80" + value.to_bytes(width - 1, "big")
        return (b"%0*o" % (width - 1, value)) + b"\x00"
    stored = b"".join(data for _, data in chunks)
    header = bytearray(512)
    header[0:len(name)] = name.encode("ascii")
    header[100:108] = octal(0o644, 8)
    header[108:116] = octal(0, 8)
    header[116:124] = octal(0, 8)
    header[124:136] = octal(len(stored), 12)
    header[136:148] = octal(FIXED_TIME, 12)
    header[156:157] = b"S"
    header[257:265] = b"ustar  \x00"
    for index, (offset, data) in enumerate(chunks):
        at = 386 + 24 * index
        header[at:at + 12] = octal(offset, 12)
        header[at + 12:at + 24] = octal(len(data), 12)
    header[483:495] = octal(real_size, 12)
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\x00 " % sum(header)
    padding = bytes(-len(stored) % 512)
    return bytes(header) + stored + padding + bytes(1024)


# --- hostile amounts ---------------------------------------------------------------------------------------------

def bzip2_zeros_tar(name, total):
    """A tar.bz2 of one file of zeros, as bzip2 streams one after another: the header alone in the first, then
    repeated copies of one stream of 40 MiB of zeros (about 80 bytes each). The tar's closing blocks are zeros too,
    so the file declares total minus 1 KiB."""
    piece = 40 * MIB
    info = tarfile.TarInfo(name)
    info.mtime = FIXED_TIME
    info.mode = 0o644
    info.size = total - 1024
    header = info.tobuf(format=tarfile.GNU_FORMAT)
    zeros = bz2.compress(bytes(piece - len(header)), 9)
    stream = bz2.compress(bytes(piece), 9)
    return bz2.compress(header, 9) + zeros + stream * (total // piece - 1)


def lzma_zip_with_dictionary(name, data, dictionary):
    """A zip of one LZMA (method 14) entry whose coder properties declare the given dictionary size. The
    properties follow the local header and a 4-byte LZMA header; no checksum covers them."""
    buffer = io.BytesIO()
    info = zip_info(name)
    info.compress_type = zipfile.ZIP_LZMA
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(info, data)
    content = bytearray(buffer.getvalue())
    properties = 30 + len(name.encode("utf-8")) + 4
    content[properties + 1:properties + 5] = dictionary.to_bytes(4, "little")
    return bytes(content)


def seven_zip_parts(path, files, methods):
    """7zz's archive of the given methods with a plain header, as its packed streams and its header (to patch)."""
    write_7z(path, files, methods + ["-mhc=off"])
    with open(path, "rb") as source:
        content = source.read()
    next_offset, next_size = struct.unpack("<QQ", content[12:28])
    streams = content[32:32 + next_offset]
    return streams, bytearray(content[32 + next_offset:32 + next_offset + next_size])


def seven_zip_plain(path, files, dictionary_byte=None):
    """7zz's LZMA2 archive with a plain header, as its packed streams and its header; dictionary_byte, when
    given, replaces the properties byte of its one coder (40 is 4 GiB)."""
    streams, header = seven_zip_parts(path, files, ["-m0=LZMA2", "-mx=5"])
    if dictionary_byte is not None:
        coder = header.find(b"\x0b\x01\x00\x01\x21\x21\x01")
        if coder < 0:
            raise ValueError("no single LZMA2 coder in the plain header")
        header[coder + 7] = dictionary_byte
    return streams, bytes(header)


def seven_zip_with_lzma2_dictionary(path, files, dictionary_byte):
    """A 7-Zip archive (LZMA2, plain header) whose one coder declares the dictionary of the given properties
    byte (40 is 4 GiB); both header checksums are written again."""
    streams, header = seven_zip_plain(path, files, dictionary_byte)
    write_file(path, seven_zip_start(len(streams), header) + streams + header)


def seven_zip_with_hidden_dictionary(path, files, record):
    """The 4 GiB LZMA2 coder of seven_zip_with_lzma2_dictionary behind a record that readers take and a simple
    header walk might stop at: "properties" (an empty archive properties record before the main streams) or
    "pack-crc" (checksums of the pack streams)."""
    streams, header = seven_zip_plain(path, files, 40)
    if record == "properties":
        header = b"\x01\x02\x00" + header[1:]
    else:
        coders = header.find(b"\x07\x0b")
        if coders < 1 or header[coders - 1] != 0:
            raise ValueError("no end of the pack streams record before the coders")
        header = header[:coders - 1] + b"\x0a\x01" + struct.pack("<I", zlib.crc32(streams)) + header[coders - 1:]
    write_file(path, seven_zip_start(len(streams), header) + streams + header)


def seven_zip_with_encoded_header(path, files, header_coder, dictionary_byte=None, damaged=False):
    """A 7-Zip archive whose header is itself compressed, as 7-Zip (LZMA, the default) and py7zr (LZMA2)
    write it, or by bzip2, which no common writer uses for a header: the encoded header's streams record names
    the packed header, its one coder (1 MiB dictionary) and the plain header's size and checksum. Python's
    encoder ends an LZMA stream with an end marker, which 7-Zip leaves out; readers take both.
    dictionary_byte as for seven_zip_plain; damaged flips a byte in the middle of the packed header."""
    streams, header = seven_zip_plain(path, files, dictionary_byte)
    if header_coder == "lzma":
        packed = lzma.compress(header, format=lzma.FORMAT_RAW,
                               filters=[{"id": lzma.FILTER_LZMA1, "dict_size": MIB, "lc": 3, "lp": 0, "pb": 2}])
        coder = b"\x23\x03\x01\x01" + number_7z(5) + b"\x5d" + MIB.to_bytes(4, "little")
    elif header_coder == "lzma2":
        packed = lzma.compress(header, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "dict_size": MIB}])
        coder = b"\x21\x21" + number_7z(1) + b"\x10"
    else:
        packed = bz2.compress(header, 9)
        coder = b"\x03\x04\x02\x02"
    if damaged:
        packed = bytearray(packed)
        packed[len(packed) // 2] ^= 0xFF
        packed = bytes(packed)
    encoded = b"".join([
        b"\x17",
        b"\x06", number_7z(len(streams)), number_7z(1), b"\x09", number_7z(len(packed)), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00", number_7z(1), coder,
        b"\x0C", number_7z(len(header)),
        b"\x0A", b"\x01", struct.pack("<I", zlib.crc32(header)),
        b"\x00",
        b"\x00",
    ])
    write_file(path, seven_zip_start(len(streams) + len(packed), encoded) + streams + packed + encoded)


# --- other files ---------------------------------------------------------------------------------------------

def png_bytes():
    """A 1 x 1 grey PNG: a real file of a kind that is no archive."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    pixels = zlib.compress(b"\x00\x80", 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def seeded_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)


PROPS = [
    ("Content/Props/readme.txt", b"Props for the test package.\n"),
    ("Content/Props/crate.uasset", b"crate\n"),
]


def plugin_descriptor(version_name, version, engine):
    return ("{\n"
            "\t\"FileVersion\": 3,\n"
            f"\t\"Version\": {version},\n"
            f"\t\"VersionName\": \"{version_name}\",\n"
            "\t\"FriendlyName\": \"Velumo\",\n"
            "\t\"Category\": \"Editor\",\n"
            f"\t\"EngineVersion\": \"{engine}\",\n"
            "\t\"CanContainContent\": false,\n"
            "\t\"Installed\": true,\n"
            "\t\"Modules\": [\n"
            "\t\t{\n"
            "\t\t\t\"Name\": \"Velumo\",\n"
            "\t\t\t\"Type\": \"Editor\",\n"
            "\t\t\t\"LoadingPhase\": \"Default\",\n"
            "\t\t\t\"PlatformAllowList\": [ \"Win64\", \"Mac\", \"Linux\" ]\n"
            "\t\t}\n"
            "\t]\n"
            "}\n").encode("utf-8")


def make_all(out):
    join = lambda name: os.path.join(out, name)

    # Formats
    write_7z(join("7z-lzma2.7z"), PROPS, ["-m0=LZMA2", "-mx=5"])
    write_7z(join("7z-bcj-lzma2.7z"), PROPS, ["-m0=BCJ", "-m1=LZMA2", "-mx=5"])
    write_7z(join("7z-copy.7z"), PROPS, ["-m0=Copy"])
    shutil.copyfile(join("7z-lzma2.7z"), join("7z-misnamed.zip"))
    shutil.copyfile(join("7z-lzma2.7z"), join("7z-no-extension"))
    write_zip(join("zip.zip"), PROPS[::-1])
    write_file(join("tar.tgz"), gzip_bytes(tar_bytes([
        ("Content", tarfile.DIRTYPE),
        ("Content/Props", tarfile.DIRTYPE),
        ("Content/Props/readme.txt", tarfile.REGTYPE, PROPS[0][1]),
    ])))
    write_zip_with_raw_name(join("zip-gbk.zip"), "ABCDEF.txt", "设计稿.txt".encode("gbk"), "设计稿\n".encode("utf-8"))
    write_encrypted_7z(join("7z-encrypted.7z"), "secret.txt", b"Velumo never decrypts this text.", "velumo")

    # Hostile archives: a harmless first entry, so that a partial destination exists when the bad one comes.
    first = ("Content/ok.txt", b"ok\n")
    write_zip(join("evil-dotdot.zip"), [first, (f"../../{ESCAPE}-dotdot.txt", b"escaped\n")])
    write_zip(join("evil-absolute.zip"), [first, (f"/tmp/{ESCAPE}-absolute.txt", b"escaped\n")])
    write_zip(join("evil-backslash.zip"), [first, (f"..\\..\\{ESCAPE}-backslash.txt", b"escaped\n")])
    write_zip(join("evil-device.zip"), [first, ("Content/CON.txt", b"device\n")])
    write_zip(join("evil-colon.zip"), [first, (f"C:/{ESCAPE}-colon.txt", b"escaped\n")])
    write_file(join("evil-symlink.tgz"), gzip_bytes(tar_bytes([
        ("Content/ok.txt", tarfile.REGTYPE, first[1]),
        ("Content/out", tarfile.SYMTYPE, b"", "/tmp"),
        (f"Content/out/{ESCAPE}-symlink.txt", tarfile.REGTYPE, b"escaped\n"),
    ])))
    write_zip(join("evil-symlink.zip"), [first, ("Content/out", b"/tmp", 0o120777),
                                         (f"Content/out/{ESCAPE}-zip-symlink.txt", b"escaped\n")])
    write_file(join("evil-hardlink.tar"), tar_bytes([
        ("Content/ok.txt", tarfile.REGTYPE, first[1]),
        ("Content/passwd", tarfile.LNKTYPE, b"", "/etc/passwd"),
    ]))
    write_file(join("evil-fifo.tar"), tar_bytes([
        ("Content/ok.txt", tarfile.REGTYPE, first[1]),
        ("Content/pipe", tarfile.FIFOTYPE),
    ]))
    # A file, then an entry that needs the same name as a folder: nothing may be written through it.
    write_file(join("evil-clash.tar"), tar_bytes([
        ("Content/ok.txt", tarfile.REGTYPE, first[1]),
        ("Content/ok.txt/inside.txt", tarfile.REGTYPE, b"clash\n"),
    ]))
    write_zip(join("bomb.zip"), [("bomb.bin", bytes(40 * MIB))])
    write_zip(join("limit-exact.zip"), [("Content/exact.bin", bytes(LIMIT_FLOOR))])

    # Damaged archives and a file that is no archive.
    with open(join("7z-lzma2.7z"), "rb") as source:
        damaged = bytearray(source.read())
    damaged[40] ^= 0xFF
    write_file(join("damaged.7z"), bytes(damaged))
    whole = gzip_bytes(tar_bytes([("Content/noise.bin", tarfile.REGTYPE, seeded_bytes(32 * 1024, 7))]))
    write_file(join("truncated.tgz"), whole[: len(whole) // 2])
    write_file(join("not-an-archive.png"), png_bytes())
    write_zip(join("single-png.zip"), [("preview.png", png_bytes())])

    # Layout
    write_zip(join("wrapped.zip"), [
        ("TreePack/Content/Trees/oak.uasset", b"oak\n"),
        ("TreePack/Content/Trees/pine.uasset", b"pine\n"),
    ])
    with tempfile.TemporaryDirectory() as scratch:
        inner = os.path.join(scratch, "pack.7z")
        write_7z(inner, [("Content/Rocks/stone.uasset", b"stone\n")], ["-m0=LZMA2", "-mx=5"])
        with open(inner, "rb") as source:
            write_zip(join("nested.zip"), [("pack.7z", source.read())])

    # Deep paths: one folder entry far past any path Windows can make, and one deep path that must still work.
    deep = "/".join(["a"] * 10000)
    write_file(join("deep-path.tgz"), gzip_bytes(tar_bytes_gnu([(deep, tarfile.DIRTYPE)])))
    deep_ok = "/".join(["d"] * 300)
    write_file(join("deep-ok.tgz"), gzip_bytes(tar_bytes_gnu([
        (deep_ok, tarfile.DIRTYPE),
        (deep_ok + "/deep.txt", tarfile.REGTYPE, b"deep\n"),
    ])))

    # Data shorter than the entry records: a 1 MiB sparse file whose only data is its first 4 KiB.
    write_file(join("sparse.tar"), gnu_sparse_tar("Content/sparse.bin", MIB, [(0, seeded_bytes(4096, 11))]))

    # Hostile amounts inside a tiny archive: a sparse file declaring 2^60 bytes of holes, bzip2 streams of zeros
    # declaring 256 GiB, each in a zip as the package's only file, and 10,000 entries (the same empty folder,
    # so that reaching the entry limit writes almost nothing).
    huge_sparse = gnu_sparse_tar("Content/huge.bin", 1 << 60, [(0, seeded_bytes(4096, 13))])
    write_file(join("sparse-huge.tar"), huge_sparse)
    write_zip(join("nested-sparse.zip"), [("pack.tar", huge_sparse)])
    write_zip(join("nested-bzip2.zip"), [("pack.tar.bz2", bzip2_zeros_tar("Content/zeros.bin", 256 * 1024 * MIB))])
    write_file(join("many-entries.tgz"), gzip_bytes(tar_bytes([("Content", tarfile.DIRTYPE)] * 10000)))

    # LZMA entries whose dictionary is 2.47 GiB, far beyond what any decoder should be asked for, and 8 MiB.
    readme = b"Props for the test package.\n"
    write_file(join("zip-lzma-huge-dict.zip"), lzma_zip_with_dictionary("Content/readme.txt", readme, 0x9E000000))
    write_file(join("zip-lzma.zip"), lzma_zip_with_dictionary("Content/readme.txt", readme, 8 * MIB))
    seven_zip_with_lzma2_dictionary(join("7z-lzma2-huge-dict.7z"), PROPS, 40)
    # The same 4 GiB coder inside a compressed header, packed by LZMA (as 7-Zip does) and by LZMA2 (as py7zr
    # does), and an ordinary archive whose header LZMA2 packs.
    seven_zip_with_encoded_header(join("7z-header-lzma-huge-dict.7z"), PROPS, "lzma", 40)
    seven_zip_with_encoded_header(join("7z-header-lzma2-huge-dict.7z"), PROPS, "lzma2", 40)
    seven_zip_with_encoded_header(join("7z-header-lzma2.7z"), PROPS, "lzma2")
    seven_zip_with_hidden_dictionary(join("7z-properties-huge-dict.7z"), PROPS, "properties")
    # Compressed headers whose coders cannot be looked at: bzip2-packed (hiding the 4 GiB coder), and damaged.
    seven_zip_with_encoded_header(join("7z-header-bzip2-huge-dict.7z"), PROPS, "bzip2", 40)
    seven_zip_with_encoded_header(join("7z-header-damaged.7z"), PROPS, "lzma", damaged=True)
    seven_zip_with_hidden_dictionary(join("7z-pack-crc-huge-dict.7z"), PROPS, "pack-crc")

    # A zip name whose bytes are no text in the zip's code page (0xFF starts no GBK character).
    write_zip_with_raw_name(join("zip-bad-name.zip"), "badXY.txt", b"bad\xff\xfe.txt", b"unreadable name\n")

    # RAR 5 with folders (their entries have no data), alone and inside a zip; RAR 5 with encrypted file data.
    rar5_folders = rar5_archive([
        rar5_file("Content", None),
        rar5_file("Content/Props", None),
        rar5_file("Content/Props/readme.txt", PROPS[0][1]),
    ])
    write_file(join("rar5-folders.rar"), rar5_folders)
    write_zip(join("nested-rar5.zip"), [("pack.rar", rar5_folders)])
    write_file(join("rar5-data-encrypted.rar"), rar5_archive([
        rar5_encrypted_file("secret.txt", b"Velumo never decrypts this text.", "velumo"),
    ]))

    # Self-update: a good release, a damaged copy of it, releases whose descriptor names another version or
    # another engine, and a package without a plugin.
    def plugin_release(version_name, engine):
        return [
            ("Velumo.uplugin", plugin_descriptor(version_name, 2, engine)),
            ("Binaries/Win64/UnrealEditor-Velumo.dll", b"new win64 module\n"),
            ("Binaries/Mac/libUnrealEditor-Velumo.dylib", b"new mac module\n"),
            ("Source/Velumo/Velumo.Build.cs", b"// the precompiled module's build rules\n"),
        ]
    write_zip(join("plugin-update-1.1.0.zip"), plugin_release("1.1.0", "5.8.0"))
    with open(join("plugin-update-1.1.0.zip"), "rb") as source:
        damaged = bytearray(source.read())
    # Inside the first entry's compressed data: the zip's own checksum no longer matches.
    damaged[60] ^= 0xFF
    write_file(join("plugin-update-damaged.zip"), bytes(damaged))
    write_zip(join("plugin-update-wrong-version.zip"), plugin_release("1.0.9", "5.8.0"))
    write_zip(join("plugin-update-engine-5.3.zip"), plugin_release("1.1.0", "5.3.0"))
    write_zip(join("plugin-update-not-a-plugin.zip"), [("Content/Readme.txt", b"no plugin here\n")])
    # The installed plugin's file Docs/readme is a folder in this release; two files in it, so that whatever the
    # order of a copy, one is in the folder when a later copy fails.
    write_zip(join("plugin-update-docs-folder.zip"), plugin_release("1.1.0", "5.8.0") + [
        ("Docs/readme/new.txt", b"new notes\n"),
        ("Docs/readme/more.txt", b"more notes\n"),
    ])

    make_decoder_memory(out)
    make_tar_headers(out)
    make_gnu_sparse(out)
    make_unreadable_name_after_file(out)


# --- decoder memory ----------------------------------------------------------------------------------------------
# What libarchive's decoders are asked to allocate comes from the archive: dictionaries of LZMA, LZMA2 and xz blocks,
# PPMd models. The hostile archives declare gigabytes where libarchive reads them (the local header, every xz block,
# every volume, behind a stub or a compressed stream); the real ones declare the large sizes real tools write.

def xz_number(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def pad_four(data):
    return data + bytes(-len(data) % 4)


def xz_stream(pieces):
    """An xz stream without a check, one LZMA2 block per (data, dictionary properties byte) piece: the data is
    packed with a 1 MiB dictionary, while the block header declares the given one (40 is 4 GiB)."""
    stream_flags = b"\x00\x00"
    out = bytearray(b"\xFD7zXZ\x00" + stream_flags + struct.pack("<I", zlib.crc32(stream_flags)))
    records = []
    for data, dictionary_byte in pieces:
        packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "dict_size": MIB}])
        header = pad_four(bytes([2, 0x00, 0x21, 0x01, dictionary_byte]))
        header += struct.pack("<I", zlib.crc32(header))
        out += pad_four(header + packed)
        records.append((len(header) + len(packed), len(data)))
    index = pad_four(b"\x00" + xz_number(len(records)) + b"".join(xz_number(a) + xz_number(b) for a, b in records))
    index += struct.pack("<I", zlib.crc32(index))
    footer_fields = struct.pack("<I", len(index) // 4 - 1) + stream_flags
    return bytes(out + index + struct.pack("<I", zlib.crc32(footer_fields)) + footer_fields + b"YZ")


def raw_zip(name, method, packed, plain):
    """A zip of one entry whose data is given already packed by the given method (one zipfile does not write)."""
    name_bytes = name.encode("utf-8")
    dos_time, dos_date = 0, (2024 - 1980) << 9 | 1 << 5 | 1
    local = b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 63, 0, method, dos_time, dos_date, zlib.crc32(plain),
                                         len(packed), len(plain), len(name_bytes), 0) + name_bytes
    central = b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", 0x033F, 63, 0, method, dos_time, dos_date,
                                            zlib.crc32(plain), len(packed), len(plain), len(name_bytes), 0, 0, 0, 0,
                                            0o100644 << 16, 0) + name_bytes
    body = local + packed
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(body), 0)
    return body + central + end


def write_zip_7zz(path, files, methods):
    """7zz's zip over a tree made from files, without the time fields that would differ between runs."""
    run_7zz(path, files, ["-tzip", "-mtc=off", "-mta=off", "-mtm=off", "-mcu=on"] + methods)


def seven_zip_ppmd(path, files, model_size, order=32):
    """7zz's PPMd archive (plain header) whose one coder declares the given model size and order."""
    streams, header = seven_zip_parts(path, files, ["-m0=PPMd", "-mx=9"])
    coder = header.find(b"\x23\x03\x04\x01\x05")
    if coder < 0:
        raise ValueError("no PPMd coder in the plain header")
    header[coder + 5:coder + 10] = bytes([order]) + model_size.to_bytes(4, "little")
    write_file(path, seven_zip_start(len(streams), bytes(header)) + streams + bytes(header))


def read_number_7z(data, at):
    """The variable-length UINT64 of the 7z header at data[at]: its value and where the next field begins."""
    first = data[at]
    extra = 0
    while extra < 8 and first & (0x80 >> extra):
        extra += 1
    value = int.from_bytes(data[at + 1:at + 1 + extra], "little")
    if extra < 8:
        value |= (first & ((0x80 >> extra) - 1)) << (8 * extra)
    return value, at + 1 + extra


def seven_zip_bcj2(path, call_stream_size=None):
    """7zz's BCJ2 archive of x86-like code (plain header): BCJ2 and three LZMA coders. call_stream_size, when given,
    replaces the unpacked size of the call stream, one of the streams that readers decode whole into memory."""
    code = b"".join(b"\xE8" + struct.pack("<i", -8 * index) + b"\x90\x90\x90" for index in range(4096))
    write_7z(path, [("Binaries/prog.exe", code)],
             ["-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0s0:1", "-mb0s1:2", "-mb0s2:3", "-mhc=off"])
    if call_stream_size is None:
        return
    with open(path, "rb") as source:
        content = source.read()
    next_offset, next_size = struct.unpack("<QQ", content[12:28])
    streams = content[32:32 + next_offset]
    header = content[32 + next_offset:32 + next_offset + next_size]
    # The unpacked sizes of the four coder outputs; the last is the whole file, the second the call stream.
    for at in range(len(header)):
        if header[at] != 0x0C:
            continue
        sizes, bounds, cursor = [], [], at + 1
        for _ in range(4):
            if cursor >= len(header):
                break
            value, following = read_number_7z(header, cursor)
            sizes.append(value)
            bounds.append((cursor, following))
            cursor = following
        if len(sizes) == 4 and sizes[3] == len(code):
            start, end = bounds[1]
            header = header[:start] + number_7z(call_stream_size) + header[end:]
            write_file(path, seven_zip_start(len(streams), header) + streams + header)
            return
    raise ValueError("no unpacked sizes of a BCJ2 folder in the plain header")


def make_decoder_memory(out):
    join = lambda name: os.path.join(out, name)
    readme = b"Props for the test package.\n"
    huge_zip = lzma_zip_with_dictionary("Content/readme.txt", readme, 0x9E000000)
    central = huge_zip.find(b"PK\x01\x02")

    # Zip: the 2.47 GiB LZMA entry read as a stream of local headers (no central directory), alone and inside a zip;
    # behind 4 KiB, as a self-extractor is; with a central record that says Stored. An XZ entry whose second block
    # asks for 4 GiB.
    write_file(join("zip-lzma-stream.zip"), huge_zip[:central])
    write_zip(join("nested-zip-lzma-stream.zip"), [("pack.zip", huge_zip[:central])])
    write_file(join("zip-lzma-prefixed.zip"), bytes(4096) + huge_zip)
    stored_in_central = bytearray(huge_zip)
    stored_in_central[central + 10:central + 12] = b"\x00\x00"
    write_file(join("zip-lzma-central-stored.zip"), bytes(stored_in_central))
    write_file(join("zip-xz-second-block.zip"), raw_zip("Content/readme.txt", 95, xz_stream([(readme, 16), (readme, 40)]),
                                                        readme * 2))

    # tar.xz: one block asking for 4 GiB; a second block asking for 768 MiB; the 4 GiB one inside gzip; tar.lzma
    # whose header asks for 3.75 GiB.
    tar = tar_bytes([("Content/readme.txt", tarfile.REGTYPE, readme)])
    huge_xz = xz_stream([(tar, 40)])
    write_file(join("tar-xz-huge-dict.tar.xz"), huge_xz)
    write_file(join("tar-xz-second-block.tar.xz"), xz_stream([(tar[:512], 16), (tar[512:], 35)]))
    write_file(join("tar-xz-in-gzip.tar.xz.gz"), gzip_bytes(huge_xz))
    huge_lzma = bytearray(lzma.compress(tar, format=lzma.FORMAT_ALONE, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": MIB}]))
    huge_lzma[1:5] = (0xF0000000).to_bytes(4, "little")
    write_file(join("tar-lzma-huge-dict.tar.lzma"), bytes(huge_lzma))

    # 7-Zip: the 4 GiB LZMA2 coder behind a 0x27000-byte program stub, split into two volumes, inside gzip; a
    # compressed header said to run 1 MiB past the end; a PPMd coder whose model is 3.75 GiB; a BCJ2 coder whose call
    # stream, decoded whole into memory, says it is 3 GiB.
    with open(join("7z-lzma2-huge-dict.7z"), "rb") as source:
        huge_7z = source.read()
    write_file(join("7z-stub-huge-dict.exe"), b"MZ" + bytes(0x27000 - 2) + huge_7z)
    write_file(join("7z-split-huge-dict.7z.001"), huge_7z[:len(huge_7z) // 2])
    write_file(join("7z-split-huge-dict.7z.002"), huge_7z[len(huge_7z) // 2:])
    write_file(join("7z-in-gzip.7z.gz"), gzip_bytes(huge_7z))
    with open(join("7z-header-lzma-huge-dict.7z"), "rb") as source:
        past_end = bytearray(source.read())
    next_size = struct.unpack("<Q", past_end[20:28])[0]
    past_end[20:28] = struct.pack("<Q", next_size + MIB)
    past_end[8:12] = struct.pack("<I", zlib.crc32(bytes(past_end[12:32])))
    write_file(join("7z-header-past-end.7z"), bytes(past_end))
    seven_zip_ppmd(join("7z-ppmd-huge-model.7z"), PROPS, 0xF0000000)
    seven_zip_bcj2(join("7z-bcj2-huge-call-stream.7z"), 3 * 1024 * MIB)

    # Real archives with the largest sizes real tools declare: a solid 7-Zip with a 64 MiB LZMA2 dictionary, PPMd at
    # 7-Zip's strongest preset (order 32, 192 MiB), BCJ2 as 7-Zip writes it for programs, zips that 7-Zip packs with XZ and with PPMd at its largest model
    # (256 MiB, the bound itself), tar.xz and tar.lzma at xz's strongest preset (64 MiB).
    seven_zip_with_lzma2_dictionary(join("7z-lzma2-64m.7z"), PROPS, 28)
    seven_zip_ppmd(join("7z-ppmd-192m.7z"), PROPS, 192 * MIB)
    seven_zip_bcj2(join("7z-bcj2.7z"))
    text = [("Content/readme.txt", readme * 64)]
    write_zip_7zz(join("zip-xz.zip"), text, ["-mm=XZ"])
    write_zip_7zz(join("zip-ppmd-256m.zip"), text, ["-mm=PPMd", "-mmem=256m", "-mo=8"])
    write_file(join("tar-xz-9.tar.xz"), lzma.compress(tar, format=lzma.FORMAT_XZ, preset=9))
    write_file(join("tar-lzma-9.tar.lzma"), lzma.compress(tar, format=lzma.FORMAT_ALONE, preset=9))

    make_folder_archives(join)
    make_seven_zip_framings(join)
    make_folder_itself(join)
    make_zip_reading(join)
    make_archives_people_make(join)
    make_later_methods(join)
    make_finder_archives(join)
    make_zip_two_makers(join)
    make_filters_behind_deflate(join)
    make_filters_behind_lzma(join)
    make_streamed_zip64(join)
    make_twins_beside(join)


# --- 7-Zip headers that a byte-for-byte look reads otherwise than libarchive --------------------------------------

def split_seven_zip(path):
    """A 7-Zip archive with a plain header, as its packed streams and its header."""
    with open(path, "rb") as source:
        content = source.read()
    next_offset, next_size = struct.unpack("<QQ", content[12:28])
    return content[32:32 + next_offset], content[32 + next_offset:32 + next_offset + next_size]


def patch_once(data, old, new):
    """data with the one occurrence of old replaced by new."""
    if data.count(old) != 1:
        raise ValueError(f"{old.hex()} is not in the header exactly once")
    return data.replace(old, new)


def write_seven_zip(path, streams, header, packed_header=False):
    """The archive of the given packed streams and plain header; packed_header packs the header with LZMA behind
    an encoded header, as 7-Zip writes it."""
    if not packed_header:
        write_file(path, seven_zip_start(len(streams), header) + streams + header)
        return
    packed = lzma.compress(header, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA1, "dict_size": MIB, "lc": 3, "lp": 0, "pb": 2}])
    encoded = b"".join([
        b"\x17",
        b"\x06", number_7z(len(streams)), number_7z(1), b"\x09", number_7z(len(packed)), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00",
        number_7z(1), b"\x23\x03\x01\x01", number_7z(5), b"\x5d", MIB.to_bytes(4, "little"),
        b"\x0C", number_7z(len(header)),
        b"\x0A", b"\x01", struct.pack("<I", zlib.crc32(header)),
        b"\x00",
        b"\x00",
    ])
    write_file(path, seven_zip_start(len(streams) + len(packed), encoded) + streams + packed + encoded)


def bcj2_unpack_sizes(header):
    """Where the unpacked sizes of 7zz's BCJ2 folder (four outputs) begin in its plain header."""
    at = header.find(b"\x02\x06\x01\x00\x0c")
    if at < 0:
        raise ValueError("no packed streams and unpacked sizes of a BCJ2 folder in the plain header")
    return at + 5


def replace_unpack_size(header, index, value):
    """header with the index-th of the BCJ2 folder's unpacked sizes replaced by value."""
    at = bcj2_unpack_sizes(header)
    for _ in range(index):
        _, at = read_number_7z(header, at)
    _, end = read_number_7z(header, at)
    return header[:at] + number_7z(value) + header[end:]


def copy_folder_header(pack_size, unpack_size, substreams, files, names):
    """A plain header of one pack stream and one Copy folder of the given sizes, whose sub-streams record splits
    it into substreams files, then a files record declaring files files and the given name bytes."""
    return b"".join([
        b"\x01", b"\x04",
        b"\x06", number_7z(0), number_7z(1), b"\x09", number_7z(pack_size), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00", number_7z(1), b"\x01\x00", b"\x0C", number_7z(unpack_size), b"\x00",
        b"\x08", b"\x0D", number_7z(substreams), b"\x00",
        b"\x00",
        b"\x05", number_7z(files), b"\x11", number_7z(len(names) + 1), b"\x00", names, b"\x00",
        b"\x00",
    ])


def make_seven_zip_framings(join):
    # The coder ids as libarchive reads them, a number, so leading zero bytes alias: LZMA written 00 03 01 01 with a
    # 3.75 GiB dictionary, in a plain header and in one packed by LZMA; LZMA2 written 00 21 asking for 4 GiB. PPMd
    # with six properties bytes (libarchive takes five or more) and a 3.75 GiB model.
    with tempfile.TemporaryDirectory() as scratch:
        scratch_path = os.path.join(scratch, "parts.7z")
        streams, header = seven_zip_parts(scratch_path, PROPS, ["-m0=LZMA", "-mx=5"])
        header = patch_once(bytes(header), b"\x23\x03\x01\x01\x05\x5d",
                            b"\x24\x00\x03\x01\x01\x05\x5d")
        at = header.find(b"\x24\x00\x03\x01\x01\x05\x5d") + 7
        header = header[:at] + (0xF0000000).to_bytes(4, "little") + header[at + 4:]
        write_seven_zip(join("7z-lzma-id-zero.7z"), streams, header)
        write_seven_zip(join("7z-lzma-id-zero-packed-header.7z"), streams, header, packed_header=True)
        # Nine id bytes whose first is not zero: the number libarchive makes of them keeps the last eight, LZMA.
        write_seven_zip(join("7z-lzma-id-long.7z"), streams, patch_once(header, b"\x24\x00\x03\x01\x01\x05",
                                                                        b"\x29\x01\x00\x00\x00\x00\x00\x03\x01\x01\x05"))

        streams, header = seven_zip_plain(scratch_path, PROPS, 40)
        write_seven_zip(join("7z-lzma2-id-zero.7z"), streams,
                        patch_once(header, b"\x01\x21\x21\x01\x28", b"\x01\x22\x00\x21\x01\x28"))

        streams, header = seven_zip_parts(scratch_path, PROPS, ["-m0=PPMd", "-mx=9"])
        at = header.find(b"\x23\x03\x04\x01\x05")
        if at < 0:
            raise ValueError("no PPMd coder in the plain header")
        header = bytes(header[:at]) + b"\x23\x03\x04\x01\x06" + bytes([32]) + (0xF0000000).to_bytes(4, "little") \
            + b"\x00" + bytes(header[at + 10:])
        write_seven_zip(join("7z-ppmd-six-props.7z"), streams, header)

        # BCJ2, which libarchive finds by its id alone and whose call and jump buffers it sizes from the folder's
        # second and first unpacked sizes: its id written with a leading zero; declared with three inputs beside an
        # LZMA coder declared with two, so that the folder still has the seven inputs libarchive looks for; and bind
        # pairs that tie the BCJ2 inputs to other outputs than libarchive takes. Each declares 3 GiB (1 GiB for the
        # last) in the second size.
        seven_zip_bcj2(scratch_path)
        streams, header = split_seven_zip(scratch_path)
        huge_call = replace_unpack_size(header, 1, 3 * 1024 * MIB)
        write_seven_zip(join("7z-bcj2-id-zero.7z"), streams,
                        patch_once(huge_call, b"\x14\x03\x03\x01\x1b\x04\x01", b"\x15\x00\x03\x03\x01\x1b\x04\x01"))
        lzma_coder = b"\x23\x03\x01\x01\x05\x5d\x00\x80\x00\x00"
        three_inputs = patch_once(huge_call, b"\x14\x03\x03\x01\x1b\x04\x01", b"\x14\x03\x03\x01\x1b\x03\x01")
        third = three_inputs.find(lzma_coder, three_inputs.find(lzma_coder, three_inputs.find(lzma_coder) + 1) + 1)
        three_inputs = three_inputs[:third] + b"\x33\x03\x01\x01\x02\x01" + three_inputs[third + 4:]
        write_seven_zip(join("7z-bcj2-three-inputs.7z"), streams, three_inputs)
        swapped = replace_unpack_size(header, 1, 1024 * MIB)
        write_seven_zip(join("7z-bcj2-swapped-pairs.7z"), streams,
                        patch_once(swapped, b"\x05\x00\x04\x01\x03\x02", b"\x05\x00\x04\x02\x03\x01"))

    # Counts that libarchive allocates for before it reads what they count: 10,000,000 files of one folder (it fails
    # on the first name, after 839 MiB); 60,000,000 pack sizes in a header that LZMA packs to a few kilobytes.
    write_seven_zip(join("7z-many-files.7z"), b"ok\n", copy_folder_header(3, 3, 10_000_000, 10_000_000,
                                                                        "ok".encode("utf-16-le") + b"\x00\x00"))
    # A pack position of 2**64 - 1: libarchive adds the pack sizes to it in 64 bits, so the end of the streams wraps
    # to below where the header begins and it reads on, to 10,000,000 folders it allocates for (about 1 GiB) before
    # it reads the first.
    wrapped = b"".join([
        b"\x01", b"\x04",
        b"\x06", number_7z(2**64 - 1), number_7z(1), b"\x09", number_7z(4), b"\x00",
        b"\x07", b"\x0B", number_7z(10_000_000), b"\x00", number_7z(1), b"\x01\x00",
        b"\x00",
        b"\x00",
    ])
    write_seven_zip(join("7z-pack-position-wraps.7z"), b"ok\n", wrapped)
    pack_count = 60_000_000
    many_packs = b"".join([
        b"\x01", b"\x04",
        b"\x06", number_7z(0), number_7z(pack_count), b"\x09", bytes(pack_count), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00", number_7z(1), b"\x01\x00", b"\x0C", number_7z(0), b"\x00",
        b"\x00",
        b"\x00",
    ])
    write_seven_zip(join("7z-many-pack-streams.7z"), b"", many_packs, packed_header=True)

    # One folder of 160,000 BCJ2 coders (libarchive takes at most four), their bind pairs and packed streams all
    # zeros, in a header that LZMA packs to about a kilobyte.
    coders = 160_000
    many_coders = b"".join([
        b"\x01", b"\x04",
        b"\x06", number_7z(0), number_7z(1), b"\x09", number_7z(3), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00", number_7z(coders), b"\x14\x03\x03\x01\x1b\x04\x01" * coders,
        b"\x00\x00" * (coders - 1), b"\x00" * (4 * coders - (coders - 1)),
        b"\x0C", b"\x00" * coders, b"\x00",
        b"\x00",
        b"\x00",
    ])
    write_seven_zip(join("7z-many-coders.7z"), b"ok\n", many_coders, packed_header=True)

    # What 7-Zip writes for a solid archive at -mx=9, split into 4 KiB volumes: a header packed by LZMA, with sub-streams,
    # digests, folders and an empty file, that every walk above reads through.
    solid = [(f"Content/Text/part{index:02d}.txt", seeded_bytes(300, index)) for index in range(40)]
    solid.append(("Content/Empty/empty.txt", b""))
    base = join("7z-solid-volumes.7z")
    for volume in range(1, 10):
        if os.path.exists(f"{base}.{volume:03d}"):
            os.remove(f"{base}.{volume:03d}")
    write_7z(base, solid, ["-m0=LZMA2", "-mx=9", "-ms=on", "-v4k"])

# --- folders: many made by deep paths, and data declared by a folder entry --------------------------------------

def deep_folder_files(count, depth, spell):
    """count empty files, each depth folders deep; spell(index) gives the folder names of one file's chain."""
    return [("/".join(spell(index)) + "/e.txt", tarfile.REGTYPE, b"") for index in range(count)]


def folder_data_tar_bz2(name, pieces):
    """A tar.bz2 whose one folder entry (GNU type 'D', a folder that carries a listing as data) declares pieces x
    40 MiB of data, all zeros: one bzip2 stream of 40 MiB of zeros (about 50 bytes) repeated, then a small file
    in the folder, so that the archive reads as whole."""
    piece = 40 * MIB
    info = tarfile.TarInfo(name)
    info.type = b"D"
    info.mtime = FIXED_TIME
    info.mode = 0o755
    info.size = pieces * piece
    header = info.tobuf(format=tarfile.GNU_FORMAT)
    tail = tar_bytes_gnu([(name + "/ok.txt", tarfile.REGTYPE, b"ok\n")])
    return bz2.compress(header, 9) + bz2.compress(bytes(piece), 9) * pieces + bz2.compress(tail, 9)


def make_folder_archives(join):
    # 1,000 empty files, each 400 folders deep: 400,000 folders from a few kilobytes, in paths short enough for any
    # destination. The same with the chains differing only in letter case (the first ten names are d or D by the
    # bits of the file's number), which a case-sensitive disk keeps apart; and the first inside a zip, as the
    # package's only file.
    depth = 400
    deep = tar_bytes_gnu(deep_folder_files(1000, depth, lambda index: [f"{index:03d}"] + ["d"] * (depth - 1)))
    write_file(join("deep-folders.tgz"), gzip_bytes(deep))
    write_file(join("deep-folders-case.tgz"), gzip_bytes(tar_bytes_gnu(deep_folder_files(1000, depth, lambda index:
        ["D" if index >> bit & 1 else "d" for bit in range(10)] + ["d"] * (depth - 10)))))
    write_zip(join("nested-deep-folders.zip"), [("pack.tgz", gzip_bytes(deep))])
    # 2,100 empty folder entries side by side: inside the 8,192 entries allowed at the 32 MiB floor, past its 2,048
    # folders.
    write_file(join("many-folders.tgz"), gzip_bytes(tar_bytes_gnu(
        [(f"f{index:04d}", tarfile.DIRTYPE, b"") for index in range(2100)])))
    # 5 such files: 2,000 folders and 5 entries, inside the 2,048 folders allowed at the 32 MiB floor.
    write_file(join("deep-folders-allowed.tgz"), gzip_bytes(tar_bytes_gnu(deep_folder_files(5, depth, lambda index:
        [f"{index:03d}"] + ["d"] * (depth - 1)))))

    # A folder entry declaring 1 GiB of data (26 x 40 MiB), alone and inside a zip as the package's only file; and
    # one declaring 64 GiB, too large to commit as it is (80 KB), kept in a zip beside a second file so that
    # extracting the zip leaves it on disk.
    folder_data = folder_data_tar_bz2("Content/Data", 26)
    write_file(join("folder-data.tar.bz2"), folder_data)
    write_zip(join("nested-folder-data.zip"), [("pack.tar.bz2", folder_data)])
    write_zip(join("folder-data-64g.zip"), [
        ("folder-data-64g.tar.bz2", folder_data_tar_bz2("Content/Data", 64 * 1024 // 40)),
        ("readme.txt", b"The archive beside this file is extracted by the test that cancels it.\n"),
    ])


# --- tar headers ---------------------------------------------------------------------------------------------
# libarchive reads the header records in front of a tar entry, and the entry's sparse map, whole inside its
# next-header call, with one allocation per sparse block whatever the count.

def tar_header_block(name, kind, size, gnu=False, extra=None):
    """One tar header block written by hand: kind is the type flag, size the body's or data's size; extra maps
    offsets to bytes placed before the checksum is taken."""
    header = bytearray(512)
    header[0:len(name)] = name.encode("utf-8")
    header[100:108] = b"0000644\x00"
    header[108:116] = b"0000000\x00"
    header[116:124] = b"0000000\x00"
    header[124:136] = b"%011o\x00" % size
    header[136:148] = b"%011o\x00" % FIXED_TIME
    header[156:157] = kind
    header[257:265] = b"ustar  \x00" if gnu else b"ustar\x0000"
    for offset, data in (extra or {}).items():
        header[offset:offset + len(data)] = data
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\x00 " % sum(header)
    return bytes(header)


def pad_block(data):
    return data + bytes(-len(data) % 512)


def pax_record(key, value):
    """A pax record "<length> key=value\\n", its length counting its own digits."""
    body = b" " + key.encode("utf-8") + b"=" + value + b"\n"
    length = len(body) + 1
    while len(str(length)) + len(body) != length:
        length += 1
    return str(length).encode("ascii") + body


def pax_header(records, name="PaxHeader"):
    body = b"".join(records)
    return tar_header_block(name, b"x", len(body)) + pad_block(body)


def gnu_sparse_10_tar(name, real_size, chunks, declared=None, map_lines=None):
    """A GNU 1.0 sparse entry: a pax record set naming the version, then the entry whose data starts with the map
    (the block count, then offset and size a line each) padded to a block, then the chunks' data. declared and
    map_lines replace the count and the lines the chunks give."""
    lines = map_lines if map_lines is not None else b"".join(b"%d\n%d\n" % (offset, len(data)) for offset, data in chunks)
    count = declared if declared is not None else len(chunks)
    sparse_map = pad_block(b"%d\n" % count + lines)
    stored = b"".join(data for _, data in chunks)
    pax = pax_header([
        pax_record("GNU.sparse.major", b"1"),
        pax_record("GNU.sparse.minor", b"0"),
        pax_record("GNU.sparse.name", name.encode("utf-8")),
        pax_record("GNU.sparse.realsize", str(real_size).encode("ascii")),
    ])
    entry = tar_header_block("GNUSparseFile.0/" + name.rsplit("/", 1)[-1], b"0", len(sparse_map) + len(stored))
    return pax + entry + sparse_map + pad_block(stored) + bytes(1024)


def gnu_sparse_old_extended_tar(name, extension_blocks):
    """An old GNU sparse entry ('S') whose header holds 4 empty sparse blocks and says that extension blocks
    follow, each holding 21 more, the last one saying none follows."""
    empty = b"00000000000\x0000000000000\x00"
    header = tar_header_block(name, b"S", 0, gnu=True, extra={386: empty * 4, 482: b"\x01", 483: b"00000000000\x00"})
    blocks = []
    for index in range(extension_blocks):
        block = bytearray(512)
        block[0:21 * 24] = empty * 21
        block[504] = 1 if index + 1 < extension_blocks else 0
        blocks.append(bytes(block))
    return header + b"".join(blocks) + bytes(1024)


def make_tar_headers(out):
    join = lambda name: os.path.join(out, name)
    readme = b"Props for the test package.\n"
    entry = tar_header_block("Content/readme.txt", b"0", len(readme)) + pad_block(readme)

    # Refused: a 1.0 sparse map of 20,000,000 blocks (80 MB of map, 78 KB packed); one block past the bound; a map
    # with a comment line; an old GNU map of 65,545 blocks (3,121 extension blocks); a pax record of 300 KiB; 17 long
    # name records in front of one entry.
    blocks = 20000000
    write_file(join("tar-sparse-map-huge.tgz"), gzip_bytes(gnu_sparse_10_tar("Content/sparse.bin", 0, [], blocks,
                                                                               b"0\n0\n" * blocks)))
    write_file(join("tar-sparse-map-over.tgz"), gzip_bytes(gnu_sparse_10_tar("Content/sparse.bin", 0, [], 65537,
                                                                               b"0\n0\n" * 65537)))
    write_file(join("tar-sparse-map-comment.tar"), gnu_sparse_10_tar("Content/sparse.bin", 4096, [], 1,
                                                                     b"#\n0\n4096\n"))
    write_file(join("tar-sparse-old-extended.tgz"), gzip_bytes(gnu_sparse_old_extended_tar("Content/sparse.bin", 3121)))
    write_file(join("tar-pax-huge.tgz"), gzip_bytes(pax_header([pax_record("comment", b"a" * 300 * 1024)]) + entry
                                                    + bytes(1024)))
    long_name = "Content/" + "n" * 120 + ".txt"
    records = b"".join(tar_header_block("././@LongLink", b"L", len(long_name) + 1, gnu=True)
                       + pad_block(long_name.encode("ascii") + b"\x00") for _ in range(17))
    write_file(join("tar-records-many.tgz"), gzip_bytes(records + entry + bytes(1024)))

    # Kept: a 1.0 sparse file of 1 MiB with two 4 KiB chunks; pax records for long and non-ASCII names; GNU long names.
    write_file(join("tar-sparse-map.tgz"), gzip_bytes(gnu_sparse_10_tar("Content/sparse.bin", MIB, [
        (0, b"a" * 4096), (MIB - 4096, b"b" * 4096)])))
    names = [("Content/" + "p" * 150 + "/readme.txt", tarfile.REGTYPE, readme), ("Content/设计稿.txt", tarfile.REGTYPE, readme)]
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for member in names:
            info, stream = tar_member(*member)
            archive.addfile(info, stream)
    write_file(join("tar-pax-names.tgz"), gzip_bytes(buffer.getvalue()))
    write_file(join("tar-gnu-long-names.tgz"), gzip_bytes(tar_bytes_gnu([(long_name, tarfile.REGTYPE, readme)])))


def gnu_tar_sparse(tar_format):
    """GNU tar's archive of a 3 MiB sparse file with 4 KiB of data at each end, written with --sparse: a 1.0 map in
    the entry's data for "posix", an old GNU map in the header for "gnu"."""
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "Content"))
        with open(os.path.join(tree, "Content", "sparse.bin"), "wb") as out:
            out.write(b"a" * 4096)
            out.seek(3 * MIB)
            out.write(b"b" * 4096)
        command = ["tar", "--create", "--file=-", "--sparse", f"--format={tar_format}", "--sort=name",
                   f"--mtime=@{FIXED_TIME}", "--owner=0", "--group=0", "--numeric-owner"]
        if tar_format == "posix":
            command.append("--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime")
        command += ["-C", tree, "Content/sparse.bin"]
        archive = bytearray(subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout)
    # GNU tar names the 1.0 entry after its process id: the name is fixed here, and the header's checksum with it.
    for at in range(0, len(archive), 512):
        if archive[at:at + 100].find(b"GNUSparseFile.") >= 0:
            archive[at:at + 100] = b"Content/GNUSparseFile.0/sparse.bin".ljust(100, b"\x00")
            archive[at + 148:at + 156] = b" " * 8
            archive[at + 148:at + 156] = b"%06o\x00 " % sum(archive[at:at + 512])
    return bytes(archive)


def make_gnu_sparse(out):
    write_file(os.path.join(out, "tar-gnu-sparse-posix.tgz"), gzip_bytes(gnu_tar_sparse("posix")))
    write_file(os.path.join(out, "tar-gnu-sparse-old.tgz"), gzip_bytes(gnu_tar_sparse("gnu")))


def write_zip_raw_name_after(path, first, placeholder, raw_name, data):
    """A zip whose first entry is the file first (name, data) and whose second name is stored as raw bytes."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(zip_info(first[0]), first[1], compresslevel=9)
        archive.writestr(zip_info(placeholder), data, compresslevel=9)
    content = buffer.getvalue()
    if content.count(placeholder.encode("ascii")) != 2 or len(placeholder.encode("ascii")) != len(raw_name):
        raise ValueError("placeholder is not unique or differs in length")
    write_file(path, content.replace(placeholder.encode("ascii"), raw_name))


def make_unreadable_name_after_file(out):
    # The unreadable name comes second, so that its description reads the first entry's data again.
    write_zip_raw_name_after(os.path.join(out, "zip-bad-name-second.zip"), ("Content/readme.txt", bytes(70000)),
                             "badXY.txt", b"bad\xff\xfe.txt", b"unreadable name\n")

# --- archives made from a folder's contents ------------------------------------------------------------------------
# "tar -cf pack.tar -C pack ." and its kin begin with the entry "./", the folder itself: GNU tar and bsdtar, tar
# compressed every way libarchive reads, pax, and the zip and 7-Zip bsdtar writes (Windows' own tar is bsdtar).

FOLDER_FILE = "Content/Props/readme.txt"
# A name past ustar's 100 characters, so that the pax archive carries an extended header.
PAX_FILE = "Content/Props/" + "long-name-" * 10 + "readme.txt"


def gnu_tar_of_folder(files, tar_format):
    """GNU tar over a tree made from files, run as "tar -cf - -C tree .", with fixed owners, times and order."""
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree, files)
        command = ["tar", "--create", "--file=-", f"--format={tar_format}", "--blocking-factor=1", "--sort=name",
                   f"--mtime=@{FIXED_TIME}", "--owner=0", "--group=0", "--numeric-owner"]
        if tar_format == "pax":
            command.append("--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime")
        command += ["-C", tree, "."]
        return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout


def mtree_name(name):
    """A name as an mtree line writes it: bytes other than printable ASCII, and the backslash, as octal escapes."""
    return "".join(chr(byte) if 33 <= byte < 127 and byte != ord("\\") else f"\\{byte:03o}" for byte in name.encode("utf-8"))


def bsdtar_of_folder(path, files, bsdtar_format):
    """bsdtar's archive of a folder's contents, from an mtree description that fixes every time, owner and mode."""
    with tempfile.TemporaryDirectory() as scratch:
        lines = ["#mtree", f"./ type=dir mode=0755 uid=0 gid=0 time={FIXED_TIME}.0"]
        folders = sorted({"/".join(name.split("/")[:depth]) for name, _ in files for depth in range(1, name.count("/") + 1)})
        for folder in folders:
            lines.append(f"./{mtree_name(folder)} type=dir mode=0755 uid=0 gid=0 time={FIXED_TIME}.0")
        for index, (name, data) in enumerate(files):
            source = os.path.join(scratch, f"file{index}")
            write_file(source, data)
            lines.append(f"./{mtree_name(name)} type=file mode=0644 uid=0 gid=0 time={FIXED_TIME}.0 contents={source}")
        mtree = os.path.join(scratch, "tree.mtree")
        write_file(mtree, ("\n".join(lines) + "\n").encode("utf-8"))
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["bsdtar", "--format", bsdtar_format, "-cf", os.path.abspath(path), "@" + mtree], check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))


def make_folder_itself(join):
    files = [(FOLDER_FILE, PROPS[0][1])]
    gnu = gnu_tar_of_folder(files, "gnu")
    write_file(join("folder-gnu.tar"), gnu)
    write_file(join("folder-gnu.tgz"), gzip_bytes(gnu))
    write_file(join("folder-gnu.tar.bz2"), bz2.compress(gnu, 9))
    write_file(join("folder-gnu.tar.xz"), lzma.compress(gnu, format=lzma.FORMAT_XZ, preset=6))
    write_file(join("folder-gnu.tar.lzma"), lzma.compress(gnu, format=lzma.FORMAT_ALONE, preset=6))
    write_file(join("folder-pax.tar"), gnu_tar_of_folder([(PAX_FILE, PROPS[0][1])], "pax"))
    bsdtar_of_folder(join("folder-bsdtar.tar"), files, "ustar")
    bsdtar_of_folder(join("folder-bsdtar.zip"), files, "zip")
    bsdtar_of_folder(join("folder-bsdtar.7z"), files, "7zip")
    # Folder entries that name the folder itself in other spellings, then a file; and a file named ".", still refused.
    write_file(join("folder-spellings.tar"), tar_bytes([
        (".", tarfile.DIRTYPE), (".//", tarfile.DIRTYPE), ("./.", tarfile.DIRTYPE), (".\\", tarfile.DIRTYPE),
        ("./Content/ok.txt", tarfile.REGTYPE, b"ok\n"),
    ]))
    write_file(join("file-dot.tar"), tar_bytes([(".", tarfile.REGTYPE, b"not a folder\n")]))


# --- zips as libarchive reads them ---------------------------------------------------------------------------------
# The check of a zip's decoders must read every field libarchive reads the way libarchive reads it, or refuse what no
# writer makes. Ordinary zips that libarchive reads as a stream, and zips that lead libarchive to another local header
# than a careless reading would: each hides an LZMA coder that asks for 3.75 GiB.

HUGE_DICTIONARY = 0xF0000000


def lzma_zip_data(data, dictionary):
    """The data of a zip LZMA entry (version, properties size, properties, stream) whose properties declare the given
    dictionary; the stream is packed with a 1 MiB one, which decodes the same."""
    packed = lzma.compress(data, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA1, "dict_size": MIB, "lc": 3, "lp": 0, "pb": 2}])
    return b"\x10\x02\x05\x00" + bytes([0x5D]) + dictionary.to_bytes(4, "little") + packed


def zip_local(name, method, packed, plain, flags=0, extra=b""):
    name_bytes = name.encode("utf-8")
    dos_date = (2024 - 1980) << 9 | 1 << 5 | 1
    return b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 63, flags, method, 0, dos_date, zlib.crc32(plain), len(packed),
                                       len(plain), len(name_bytes), len(extra)) + name_bytes + extra


def zip_central(name, method, packed, plain, offset, flags=0, extra=b"", mode=0o100644, sizes=None):
    """A central record; sizes, when given, replaces the (compressed, uncompressed) fields."""
    name_bytes = name.encode("utf-8")
    dos_date = (2024 - 1980) << 9 | 1 << 5 | 1
    compressed, uncompressed = sizes if sizes is not None else (len(packed), len(plain))
    return b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", 0x033F, 63, flags, method, 0, dos_date, zlib.crc32(plain),
                                       compressed, uncompressed, len(name_bytes), len(extra), 0, 0, 0, mode << 16,
                                       offset) + name_bytes + extra


def zip_end(records, size, offset, comment=b""):
    return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, records, records, size, offset, len(comment)) + comment


def zip64_end(records, size, offset):
    return b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, records, records, size, offset)


def zip64_locator(end_offset, disk=0, disks=1):
    return b"PK\x06\x07" + struct.pack("<IQI", disk, end_offset, disks)


def two_headers_one_data(readme):
    """A stored local header whose extra field holds a second, LZMA, local header: both headers' data begin at the
    same byte, where LZMA properties declaring 3.75 GiB lie. Returns the bytes, the two headers' offsets, and the
    stored header's (packed, plain) and the LZMA one's."""
    data = lzma_zip_data(readme, HUGE_DICTIONARY)
    inner = zip_local("Content/readme.txt", 14, data, readme)
    outer = zip_local("Content/stored.bin", 0, data, data, extra=struct.pack("<HH", 0xCAFE, len(inner)) + inner)
    inner_offset = len(outer) - len(inner)
    return outer + data, 0, inner_offset, data


def xz_block_header(packed_size):
    """A block header with a packed size and one LZMA2 filter (4 KiB dictionary), padded to 12 bytes with its CRC32."""
    fields = bytes([0x40]) + xz_number(packed_size) + b"\x21\x01\x00"
    body = bytes([2]) + fields
    body += bytes(8 - len(body))
    return body + struct.pack("<I", zlib.crc32(body))


def zip_xz_shared_blocks(entries, chain):
    """A zip of XZ entries (stream without a check) whose first block's packed size reaches a chain of blocks that
    every entry shares, followed by an empty index and a footer. Each entry takes 56 bytes: a local header with a
    one-letter name, the stream header and the first block header."""
    stride = 56
    chain_start = entries * stride + 3
    stream_header = b"\xFD7zXZ\x00\x00\x00" + struct.pack("<I", zlib.crc32(b"\x00\x00"))
    body = bytearray()
    for index in range(entries):
        start = len(body)
        data_start = start + 31
        packed = chain_start - data_start - 24
        block = stream_header + xz_block_header(packed)
        body += b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 63, 0, 95, 0, 33, 0, packed + 24, 0, 1, 0) + b"e" + block
        body += bytes(stride - (len(body) - start))
    body += bytes(chain_start - len(body))
    for _ in range(chain):
        body += xz_block_header(4) + bytes(4)
    index = pad_four(b"\x00\x00")
    body += index + struct.pack("<I", zlib.crc32(index))
    footer_fields = struct.pack("<I", len(index) // 4 - 1) + b"\x00\x00"
    body += struct.pack("<I", zlib.crc32(footer_fields)) + footer_fields + b"YZ"
    central = b"".join(b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", 0x033F, 63, 0, 95, 0, 33, 0,
                                                    chain_start - index * stride - 31, 0, 1, 0, 0, 0, 0, 0o100644 << 16,
                                                    index * stride) + b"e" for index in range(entries))
    return bytes(body) + central + zip_end(entries, len(central), len(body))


def make_zip_reading(join):
    readme = b"Props for the test package.\n"

    # Ordinary zips: an empty one (the end record alone, as Python's zipfile and bsdtar write it) beside an empty tar,
    # and one whose 20,000-byte comment pushes the end record out of the 16 KiB libarchive searches, so that it reads
    # the zip as a stream of local headers.
    with zipfile.ZipFile(join("zip-empty.zip"), "w"):
        pass
    write_file(join("tar-empty.tar"), bytes(1024))
    with zipfile.ZipFile(join("zip-long-comment.zip"), "w") as archive:
        archive.writestr(zip_info("Content/readme.txt"), readme * 64, compresslevel=9)
        archive.comment = b"c" * 20000

    # A zip whose central directory is encrypted (strong encryption, as PKWARE's tools write it): the local header
    # is masked and flagged, and no end record libarchive accepts leads past it, so it reads the zip as a stream.
    masked = bytes(range(48))
    write_file(join("zip-central-encrypted.zip"),
               zip_local("00000001", 0, masked, masked, flags=0x2041) + masked
               + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))

    # The method field written 0x010E: libarchive keeps the low byte, 14, and decodes LZMA.
    data = lzma_zip_data(readme, HUGE_DICTIONARY)
    local = zip_local("Content/readme.txt", 0x010E, data, readme)
    central = zip_central("Content/readme.txt", 0x010E, data, readme, 0)
    write_file(join("zip-method-high-byte.zip"), local + data + central + zip_end(1, len(central), len(local + data)))
    # The same for XZ, 0x015F, whose block asks for 4 GiB (a fuzzed zip found it with another high byte).
    write_file(join("zip-xz-method-high-byte.zip"), raw_zip("Content/readme.txt", 0x015F, xz_stream([(readme, 40)]), readme))

    # A central record with two zip64 fields: libarchive reads the second with the sizes the first gave, so it takes
    # the local header offset from the second field's first eight bytes, the LZMA header; read afresh, the record's
    # saturated size would skip those bytes and name the stored header, whose data begins at the same byte.
    body, stored_offset, lzma_offset, data = two_headers_one_data(readme)
    extra = (struct.pack("<HHQQ", 1, 16, len(readme), 0xFFFFFFFF)
             + struct.pack("<HHQQ", 1, 16, lzma_offset, stored_offset))
    central = zip_central("Content/readme.txt", 14, data, readme, 0xFFFFFFFF, extra=extra,
                          sizes=(len(data), 0xFFFFFFFF))
    write_file(join("zip-zip64-twice.zip"), body + central + zip_end(1, len(central), len(body)))

    # A zip64 end locator whose disk field is 1: libarchive passes over it and reads the end record's directory,
    # which names the LZMA header; the zip64 end record the locator names leads to a directory naming the stored one.
    body, stored_offset, lzma_offset, data = two_headers_one_data(readme)
    plain_directory = zip_central("Content/readme.txt", 14, data, readme, lzma_offset)
    first_end64_at = len(body) + len(plain_directory)
    first_end64 = zip64_end(1, 0, 0)
    other_directory_at = first_end64_at + len(first_end64)
    other_directory = zip_central("Content/stored.bin", 0, data, data, stored_offset)
    end64_at = other_directory_at + len(other_directory)
    tail = (first_end64 + other_directory + zip64_end(1, len(other_directory), other_directory_at)
            + zip64_locator(end64_at, disk=1))
    directory_size = len(plain_directory) + len(tail)
    write_file(join("zip-locator-other-disk.zip"),
               body + plain_directory + tail + zip_end(1, directory_size, len(body)))

    # An LZMA symbolic link flagged as encrypted: libarchive decodes a link's target inside the header read, password
    # or not, from the bytes as stored.
    data = lzma_zip_data(b"/tmp", HUGE_DICTIONARY)
    local = zip_local("Content/link", 14, data, b"/tmp", flags=0x0001)
    central = zip_central("Content/link", 14, data, b"/tmp", 0, flags=0x0001, mode=0o120777)
    write_file(join("zip-lzma-link-encrypted.zip"), local + data + central + zip_end(1, len(central), len(local + data)))

    # 200 XZ entries whose first blocks all lead into one chain of 200 small blocks: each stream on its own is
    # walked in a step a byte, but walked one after another they would take 200 x 200 steps from 24 KB. Real entries
    # lie apart.
    write_file(join("zip-xz-shared-blocks.zip"), zip_xz_shared_blocks(200, 200))

    # Real zips keep extracting: BZip2 as 7-Zip writes it, and a zip behind a program stub whose offsets were not
    # moved, as "cat stub.exe pack.zip" makes a self-extractor.
    write_zip_7zz(join("zip-bzip2.zip"), [("Content/readme.txt", readme * 64)], ["-mm=BZip2"])
    with open(join("zip.zip"), "rb") as source:
        write_file(join("zip-prefixed.zip"), b"MZ" + bytes(4094) + source.read())



# --- archives as people make them -------------------------------------------------------------------------------
# Signatures looked for only where a format can start, zip names in UTF-8 without the flag, methods this build cannot
# decode, and the same small tree with non-ASCII names packed by every archiver on the machine.

NAMED_TREE = [
    ("Pack/Content/Café/Chair.uasset", b"chair\n"),
    ("Pack/Content/Ünïcødé 日本語/Readme.txt", b"readme\n" * 4),
    ("Pack/设计稿.txt", b"draft\n"),
]


def run_in_tree(files, command, env=None):
    """Runs command in a tree made from files; its standard output is the result."""
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree, files)
        run_env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", **(env or {}))
        return subprocess.run(command, cwd=tree, stdout=subprocess.PIPE, check=True, env=run_env).stdout


def gnu_tar_of(files, tar_format, top):
    """GNU tar of the named top entries of a tree made from files, fixed owners, times and order."""
    pax = ["--pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime"] if tar_format == "pax" else []
    return run_in_tree(files, ["tar", "--create", "--file=-", f"--format={tar_format}", "--blocking-factor=1",
                               "--sort=name", f"--mtime=@{FIXED_TIME}", "--owner=0", "--group=0", "--numeric-owner"]
                       + pax + top)


def info_zip_of(path, files, top):
    """Info-ZIP's zip of a tree made from files, without the extra fields that hold owners and times."""
    if os.path.exists(path):
        os.remove(path)
    run_in_tree(files, ["zip", "-q", "-X", "-r", os.path.abspath(path)] + top)


def python_tar_of(files, tar_format):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tar_format) as archive:
        folders = sorted({"/".join(name.split("/")[:depth]) for name, _ in files for depth in range(1, name.count("/") + 1)})
        for member in [(folder, tarfile.DIRTYPE) for folder in folders] + [(name, tarfile.REGTYPE, data) for name, data in files]:
            archive.addfile(*tar_member(*member))
    return buffer.getvalue()


def pe_stub(size):
    """The smallest header a Windows loader takes as a program: MZ, then the pointer at 0x3C to "PE\\0\\0" at 0x40."""
    stub = bytearray(size)
    stub[0:2] = b"MZ"
    stub[0x3C:0x40] = struct.pack("<I", 0x40)
    stub[0x40:0x44] = b"PE\0\0"
    return bytes(stub)


def make_archives_people_make(join):
    readme = b"Props for the test package.\n"
    # A tar's first bytes are its first entry's name: "PK001_Rocks/" reads like a zip stream, "MZ_Pack/" like a program
    # with a 7-Zip archive behind it, placed past 0x27000 where libarchive's search for one begins.
    rocks = [("PK001_Rocks/Content/readme.txt", readme)]
    rocks_tar = gnu_tar_of(rocks, "gnu", ["PK001_Rocks"])
    write_file(join("tar-pk-first.tar"), rocks_tar)
    write_file(join("tar-pk-first.tgz"), gzip_bytes(rocks_tar))
    write_file(join("tar-pk-first.tar.bz2"), bz2.compress(rocks_tar, 9))
    write_file(join("tar-pk-first.tar.xz"), lzma.compress(rocks_tar, format=lzma.FORMAT_XZ, preset=6))
    with open(join("7z-lzma2.7z"), "rb") as source:
        inner_7z = source.read()
    mz = [("MZ_Pack/Content/A_filler.bin", bytes(0x28000)), ("MZ_Pack/Content/Pack.7z", inner_7z)]
    mz_tar = gnu_tar_of(mz, "gnu", ["MZ_Pack"])
    if mz_tar.find(inner_7z[:6]) < 0x27000:
        raise ValueError("the 7-Zip archive must lie past libarchive's stub search start")
    write_file(join("tar-mz-first.tar"), mz_tar)
    write_file(join("tar-mz-first.tgz"), gzip_bytes(mz_tar))
    # A program (a valid header) with a 7-Zip archive behind its stub stays refused as a self-extractor.
    write_file(join("7z-stub-program.exe"), pe_stub(0x27000) + inner_7z)

    # Zip names in UTF-8 without the flag, as Info-ZIP on Linux and macOS' archiver write them; a code page 437 name
    # that is no UTF-8 (refused, as no GBK name either).
    info_zip_of(join("zip-utf8-no-flag.zip"), NAMED_TREE, ["Pack"])
    info_zip_of(join("zip-utf8-cafe.zip"), NAMED_TREE[:1], ["Pack"])
    write_zip_with_raw_name(join("zip-cp437-name.zip"), "Pack/Cafe/x.txt", b"Pack/Caf\x82/x.txt", readme)
    make_zip_code_pages(join)

    # Methods this build of libarchive cannot decode.
    program = [("Content/lib.so", bytes(range(256)) * 16)]
    write_7z(join("7z-arm64.7z"), program, ["-m0=ARM64", "-m1=LZMA2"])
    write_7z(join("7z-riscv.7z"), program, ["-m0=RISCV", "-m1=LZMA2"])
    write_7z(join("7z-deflate64.7z"), program, ["-m0=Deflate64"])
    write_7z(join("7z-arm-bzip2.7z"), program, ["-m0=ARM", "-m1=BZip2"])
    write_zip_7zz(join("zip-deflate64.zip"), [("Content/readme.txt", readme * 64)], ["-mm=Deflate64"])
    with zipfile.ZipFile(join("zip-lzma-empty.zip"), "w") as archive:
        archive.writestr(zipfile.ZipInfo("Content/empty.txt", date_time=FIXED_DATE), b"", compress_type=zipfile.ZIP_LZMA)
        archive.writestr(zipfile.ZipInfo("Content/readme.txt", date_time=FIXED_DATE), readme, compress_type=zipfile.ZIP_LZMA)
    with open(join("7z-arm64.7z"), "rb") as source:
        write_zip(join("nested-7z-arm64.zip"), [("Pack.7z", source.read())])

    # The same tree with non-ASCII names, by every archiver here, of a top folder and of a folder's contents.
    contents = [(name[len("Pack/"):], data) for name, data in NAMED_TREE]
    write_7z(join("made-7zz.7z"), NAMED_TREE, [])
    write_zip_7zz(join("made-7zz.zip"), NAMED_TREE, [])
    for fmt in ("ustar", "pax", "gnutar", "v7tar", "zip", "7zip", "shar"):
        extension = {"zip": "zip", "7zip": "7z", "shar": "shar"}.get(fmt, "tar")
        bsdtar_of_folder(join(f"made-bsdtar-{fmt}.{extension}"), contents, fmt)
    for fmt in ("gnu", "pax", "ustar", "v7"):
        write_file(join(f"made-gnu-{fmt}.tar"), gnu_tar_of(contents, fmt, ["."]))
    write_file(join("made-gnu-pax.tgz"), gzip_bytes(gnu_tar_of(NAMED_TREE, "pax", ["Pack"])))
    info_zip_of(join("made-info-zip-dot.zip"), contents, ["."])
    # As ditto writes a folder whose files carry no extended attributes: UTF-8 names without the flag, made on Unix.
    write_file(join("made-macos-style.zip"), ditto_zip([(name, 0o40755 if data is None else 0o100644, data)
                                                        for name, data in folder_entries(NAMED_TREE)]))
    write_file(join("made-python-pax.tar"), python_tar_of(NAMED_TREE, tarfile.PAX_FORMAT))
    write_file(join("made-python-gnu.tar"), python_tar_of(NAMED_TREE, tarfile.GNU_FORMAT))
    write_zip(join("made-python.zip"), NAMED_TREE)


# --- zip names decided once per archive ------------------------------------------------------------------------------
# Windows archivers store names in the code page of the system (GBK on Chinese Windows) without the UTF-8 flag, and
# name themselves in "version made by" with host 0 (FAT). The GBK bytes of many Chinese words are also valid UTF-8:
# 石头 (CA AF CD B7) and 沙漠 (C9 B3 C4 AE) are, 岩石 (D1 D2 CA AF) is not. 7zz on Linux sets the UTF-8 flag even when
# asked for code page 936, so these are written here, header by header, in the layouts of the Windows tools named.

GBK_TREE = [
    ("Pack/Content/石头/Rock.uasset", b"rock\n"),
    ("Pack/Content/石头/岩石.uasset", b"stone\n"),
    ("Pack/Content/沙漠/Dune.uasset", b"dune\n"),
]

FILETIME_OF_FIXED_TIME = (FIXED_TIME + 11644473600) * 10 ** 7


def folder_entries(files):
    """A folder as archivers walk it: each folder (with a trailing "/") before what it holds, by name."""
    folders = {tuple(name.split("/")[:depth]) for name, _ in files for depth in range(1, name.count("/") + 1)}
    entries = [(parts, None) for parts in folders] + [(tuple(name.split("/")), data) for name, data in files]
    return [("/".join(parts) + ("/" if data is None else ""), data) for parts, data in sorted(entries, key=lambda e: e[0])]


def unicode_path_field(stored, name):
    """Info-ZIP's Unicode Path field: version 1, the CRC-32 of the stored name, the name in UTF-8."""
    utf8 = name.encode("utf-8")
    return struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(stored)) + utf8


def windows_zip_records(entries, tool, code_page, body, place):
    """The local headers with their data after body, and the central records, of entries (name, data or None for a
    folder, in the order written) in the layout of tool (see windows_zip); place gives a body offset's disk and offset
    on it. Returns the body, the central records and their count."""
    central = b""
    count = 0
    time, date = dos_time_date(FIXED_DATE)
    for name, data in entries:
        stored = name.encode(code_page)
        plain = b"" if data is None else data
        crc = zlib.crc32(plain)
        if tool == "7-Zip":
            made_by, needed, internal = 0x003F, 0x0014 if data is None else 0x000A, 0
            local_extra = b""
            central_extra = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, FILETIME_OF_FIXED_TIME, 0, 0)
        else:
            made_by, needed, internal = 0x001E, 0x000A, 1 if data is not None and data.isascii() else 0
            local_extra = central_extra = b"" if name.isascii() else unicode_path_field(stored, name)
        attributes = 0x10 if data is None else 0x20
        disk, offset = place(len(body))
        body += b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", needed, 0, 0, time, date, crc, len(plain), len(plain),
                                              len(stored), len(local_extra)) + stored + local_extra + plain
        central += b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", made_by, needed, 0, 0, time, date, crc, len(plain),
                                                 len(plain), len(stored), len(central_extra), 0, disk, internal,
                                                 attributes, offset) + stored + central_extra
        count += 1
    return body, central, count


def windows_zip(path, files, tool, code_page="gbk", split=None):
    """Stored entries in the layout of tool: "7-Zip", 7-Zip on Windows (the headers 7zz 26 writes on Linux, with what
    its Windows build writes instead: "version made by" 6.3 on FAT, version needed 2.0 for a folder and 1.0 for a
    stored file, the NTFS time field in the central directory only); or "Info-ZIP", Info-ZIP's zip 3.0 for Windows
    run as "zip -0 -r -X" ("version made by" 3.0 on FAT, version needed 1.0, text files marked as text, the Unicode
    Path field in both headers of every name beyond ASCII). Both write
    names in the code page of the system without the UTF-8 flag, and the DOS attributes: 0x10 for a folder, 0x20
    (archive) for a file. With split (a volume size), Info-ZIP's split set ("zip -s"): the split marker "PK\7\8"
    first, each record's disk and offset on it, the last volume path itself and the ones before it .z01, .z02..."""
    place = (lambda offset: (0, offset)) if split is None else (lambda offset: divmod(offset, split))
    body, central, count = windows_zip_records(folder_entries(files), tool, code_page,
                                               b"" if split is None else b"PK\x07\x08", place)
    central_disk, central_offset = place(len(body))
    last_disk = place(len(body) + len(central))[0]
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", last_disk, central_disk, count, count, len(central), central_offset, 0)
    whole = body + central + end
    if split is None:
        write_file(path, whole)
        return
    if place(len(whole) - 1)[0] != last_disk or central_disk != last_disk:
        raise ValueError("the central directory and the end record must lie whole in the last volume")
    stem = path[:-len(".zip")]
    for disk in range(last_disk):
        write_file(f"{stem}.z{disk + 1:02d}", whole[disk * split:(disk + 1) * split])
    write_file(path, whole[last_disk * split:])


def make_zip_code_pages(join):
    # GBK names, some of them valid UTF-8 too, as 7-Zip writes them on Chinese Windows; the same as Info-ZIP's zip
    # writes them there, with the Unicode Path field; and the 7-Zip one inside another zip, opened as a nested archive.
    windows_zip(join("zip-gbk-7zip.zip"), GBK_TREE, "7-Zip")
    windows_zip(join("zip-gbk-unicode-path.zip"), GBK_TREE, "Info-ZIP")
    # A split set by Info-ZIP's zip for Windows on a system in code page 437 ("Café" stored as "Caf\x82"), read as a
    # stream, where a folder is a folder by the "/" its name ends in: only the Unicode Path field names its folders.
    windows_zip(join("zip-split-cp437-unicode-path.zip"), [("Pack/Content/Café/A.uasset", seeded_bytes(70000, 43))],
                "Info-ZIP", code_page="cp437", split=64 * 1024)
    with open(join("zip-gbk-7zip.zip"), "rb") as source:
        write_zip(join("nested-zip-gbk.zip"), [("Pack.zip", source.read())])
    # A split set by Info-ZIP on Linux ("zip -s 64k": UTF-8 names without the flag, host Unix), which libarchive reads
    # as one stream of local headers, its first volume starting with the split marker "PK\7\8".
    split = [("Pack/Content/日本語/A.uasset", seeded_bytes(70000, 41))]
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree, split)
        for stale in ("zip-split-utf8.zip", "zip-split-utf8.z01"):
            if os.path.exists(join(stale)):
                os.remove(join(stale))
        subprocess.run(["zip", "-q", "-X", "-r", "-s", "64k", os.path.abspath(join("zip-split-utf8.zip")), "Pack"],
                       cwd=tree, check=True, env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"))
    if not os.path.exists(join("zip-split-utf8.z01")) or os.path.exists(join("zip-split-utf8.z02")):
        raise ValueError("the split set must have exactly two volumes")



# --- zip names read by the maker of each record --------------------------------------------------------------------
# A pack zipped on Linux or macOS by Info-ZIP (host Unix, UTF-8 names without the flag), to which a tool on Chinese
# Windows added entries later in 7-Zip's layout (host FAT, GBK names without the flag). 森林's UTF-8 bytes are no CP936
# text; the GBK bytes of 石头, the folder both tools wrote, are valid UTF-8.

TWO_MAKERS_TREE = [
    ("Pack/Content/Café/Chair.uasset", b"chair\n"),
    ("Pack/Content/森林/Tree.uasset", b"tree\n"),
    ("Pack/Content/石头/Rock.uasset", b"rock\n"),
]

TWO_MAKERS_ADDED = [
    ("Pack/Content/石头/", None),
    ("Pack/Content/石头/岩石.uasset", b"stone\n"),
    ("Pack/说明.txt", b"readme\n"),
]


def append_windows_zip(path, entries, tool="7-Zip"):
    """Adds entries (name, data or None for a folder) to the zip at path as tool on Chinese Windows adds them: the
    entries there keep their headers, data and central records; the new ones follow in tool's layout (see windows_zip),
    their records after the old ones, and a new end record. The zip must have no comment and one disk."""
    with open(path, "rb") as source:
        whole = source.read()
    end = whole[-22:]
    if end[:4] != b"PK\x05\x06" or struct.unpack("<H", end[20:22])[0] != 0:
        raise ValueError("the zip must end in an end record without a comment")
    _, _, _, old_count, _, central_size, central_offset, _ = struct.unpack("<IHHHHIIH", end)
    old_central = whole[central_offset:central_offset + central_size]
    body, central, count = windows_zip_records(entries, tool, "gbk", whole[:central_offset], lambda offset: (0, offset))
    central = old_central + central
    count += old_count
    write_file(path, body + central + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central), len(body), 0))


def make_zip_two_makers(join):
    info_zip_of(join("zip-two-makers.zip"), TWO_MAKERS_TREE, ["Pack"])
    append_windows_zip(join("zip-two-makers.zip"), TWO_MAKERS_ADDED)
    with open(join("zip-two-makers.zip"), "rb") as source:
        two_makers = source.read()
    # The same zip inside a 7z and inside a gzip-compressed tar, each opened as the nested archive.
    write_7z(join("nested-7z-two-makers.7z"), [("Pack.zip", two_makers)], [])
    write_file(join("nested-tgz-two-makers.tgz"), gzip_bytes(gnu_tar_of([("Pack.zip", two_makers)], "gnu", ["Pack.zip"])))
    # Split by Info-ZIP afterwards ("zip -s 64k --out"), which libarchive reads as a stream of local headers; it needs a
    # file larger than a volume.
    with tempfile.TemporaryDirectory() as work:
        whole = os.path.join(work, "whole.zip")
        info_zip_of(whole, TWO_MAKERS_TREE + [("Pack/Content/森林/Big.uasset", seeded_bytes(70000, 47))], ["Pack"])
        append_windows_zip(whole, TWO_MAKERS_ADDED)
        for stale in ("zip-two-makers-split.zip", "zip-two-makers-split.z01"):
            if os.path.exists(join(stale)):
                os.remove(join(stale))
        subprocess.run(["zip", "-q", "-s", "64k", whole, "--out", os.path.abspath(join("zip-two-makers-split.zip"))],
                       cwd=work, check=True, env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"))
    if not os.path.exists(join("zip-two-makers-split.z01")) or os.path.exists(join("zip-two-makers-split.z02")):
        raise ValueError("the split set must have exactly two volumes")

# --- methods later libarchive versions decode; the advice for one this one does not -------------------------------

def zstd_raw_frame(data):
    """A Zstandard frame of one raw (stored) block: the smallest frame any zstd decoder takes, made without zstd."""
    if len(data) > 255:
        raise ValueError("one single-segment frame with a one-byte content size")
    block = 1 | (len(data) << 3)
    return struct.pack("<I", 0xFD2FB528) + b"\x20" + bytes([len(data)]) + block.to_bytes(3, "little") + data


def seven_zip_zstd(path, name, data):
    """A 7-Zip archive of one file in one folder of the Zstandard coder (04 F7 11 01, as 7-Zip's zstd fork writes it,
    with its five properties bytes: zstd 1.5, level 3)."""
    packed = zstd_raw_frame(data)
    names = name.encode("utf-16-le") + b"\x00\x00"
    header = b"".join([
        b"\x01", b"\x04",
        b"\x06", number_7z(0), number_7z(1), b"\x09", number_7z(len(packed)), b"\x00",
        b"\x07", b"\x0B", number_7z(1), b"\x00",
        number_7z(1), b"\x24\x04\xF7\x11\x01", number_7z(5), b"\x01\x05\x03\x00\x00",
        b"\x0C", number_7z(len(data)), b"\x00",
        b"\x08", b"\x0A", b"\x01", struct.pack("<I", zlib.crc32(data)), b"\x00",
        b"\x00",
        b"\x05", number_7z(1), b"\x11", number_7z(len(names) + 1), b"\x00", names, b"\x00",
        b"\x00",
    ])
    write_seven_zip(path, packed, header)


def make_later_methods(join):
    seven_zip_zstd(join("7z-zstd.7z"), "Content/readme.txt", b"Props for the test package.\n")
    # zip-lzma-empty.zip's members packed as the advice for it says: plain Deflate, an empty member included.
    with zipfile.ZipFile(join("zip-deflate-empty.zip"), "w") as archive:
        archive.writestr(zipfile.ZipInfo("Content/empty.txt", date_time=FIXED_DATE), b"", compress_type=zipfile.ZIP_DEFLATED)
        archive.writestr(zipfile.ZipInfo("Content/readme.txt", date_time=FIXED_DATE), b"Props for the test package.\n",
                         compress_type=zipfile.ZIP_DEFLATED)


# --- a pack compressed by macOS Finder --------------------------------------------------------------------------
# Finder's "Compress" runs ditto -c -k --sequesterRsrc --keepParent: every file and folder that has extended
# attributes (a downloaded one always has com.apple.quarantine) gets an AppleDouble twin in a __MACOSX/ mirror of the
# tree, written right after its own entry; the mirror's folders (mode 0775) are written just before the first twin
# in them. Every entry is made by "Unix" zip 2.1 (version made by 0x0315) with the old Info-ZIP Unix extra field
# (0x5855: times, and owner 501:20 in the local header only); folders are stored, files deflated behind a data
# descriptor, with the sizes and CRC zero in the local header. The DOS attribute byte is zero.

MAC_UID = 501
MAC_GID = 20
QUARANTINE = b"0083;65920e00;Safari;6F3A2B1C-4D5E-4F60-8172-93A4B5C6D7E8"


def apple_double(attributes):
    """An AppleDouble file as macOS' copyfile writes it: the Finder info entry (32 bytes of Finder info, then the
    extended attributes behind an ATTR header) and an empty resource fork entry; big-endian throughout."""
    entries = b""
    data = b""
    first_data = 0x54 + 36 + sum((11 + len(name) + 1 + 3) // 4 * 4 for name, _ in attributes)
    for name, value in attributes:
        record = struct.pack(">IIHB", first_data + len(data), len(value), 0, len(name) + 1) + name + b"\x00"
        entries += record + bytes(-len(record) % 4)
        data += value
    total = first_data + len(data)
    header = b"\x00\x05\x16\x07" + b"\x00\x02\x00\x00" + b"Mac OS X        " + struct.pack(">H", 2)
    header += struct.pack(">III", 9, 0x32, total - 0x32) + struct.pack(">III", 2, total, 0)
    attr_header = b"ATTR" + struct.pack(">IIII", 0, total, first_data, len(data)) + bytes(12)
    attr_header += struct.pack(">HH", 0, len(attributes))
    return header + bytes(32) + bytes(2) + attr_header + entries + data


def dos_time_date(date_time):
    year, month, day, hour, minute, second = date_time
    return (hour << 11) | (minute << 5) | (second // 2), ((year - 1980) << 9) | (month << 5) | day


def ditto_zip(entries):
    """entries: (name, mode, data or None for a folder), in the order ditto writes them."""
    body = b""
    central = b""
    time, date = dos_time_date(FIXED_DATE)
    for name, mode, data in entries:
        encoded = name.encode("utf-8")
        folder = data is None
        plain = b"" if folder else data
        packed = b"" if folder else zlib.compress(plain, 6)[2:-4]
        crc = 0 if folder else zlib.crc32(plain)
        needed, flags, method = (10, 0, 0) if folder else (20, 8, 8)
        local_extra = struct.pack("<HHIIHH", 0x5855, 12, FIXED_TIME, FIXED_TIME, MAC_UID, MAC_GID)
        central_extra = struct.pack("<HHII", 0x5855, 8, FIXED_TIME, FIXED_TIME)
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, needed, flags, method, time, date, 0, 0, 0, len(encoded),
                            len(local_extra)) + encoded + local_extra + packed
        if not folder:
            body += struct.pack("<IIII", 0x08074B50, crc, len(packed), len(plain))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0315, needed, flags, method, time, date, crc,
                               len(packed), len(plain), len(encoded), len(central_extra), 0, 0, 0, mode << 16,
                               offset) + encoded + central_extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    return body + central + end


def finder_compress(top, files):
    """What Finder's Compress writes for the folder top holding files (paths under it), each file and folder
    carrying a quarantine attribute."""
    return ditto_zip(finder_entries([top], files))


def finder_entries(tops, files, sequester=True):
    """ditto's entries for the items tops (folders holding files, or files of files), in that order, each file and
    folder carrying a quarantine attribute. With sequester (--sequesterRsrc, as Finder runs it) each twin lies in the
    __MACOSX mirror of the tree, else beside what it describes."""
    twin = apple_double([(b"com.apple.quarantine", QUARANTINE)])
    entries = []
    mirrored = set()

    def add_twin(path):
        parent, _, name = path.rpartition("/")
        if not sequester:
            entries.append(((parent + "/" if parent else "") + "._" + name, 0o100644, twin))
            return
        mirror = "__MACOSX/" + parent if parent else "__MACOSX"
        parts = mirror.split("/")
        for depth in range(1, len(parts) + 1):
            folder = "/".join(parts[:depth])
            if folder not in mirrored:
                mirrored.add(folder)
                entries.append((folder + "/", 0o40775, None))
        entries.append((mirror + "/._" + name, 0o100644, twin))

    def add_item(path):
        # A file of files, or a folder: the folder first, then what it holds in name order.
        data = next((data for name, data in files if name == path), None)
        if data is not None:
            entries.append((path, 0o100644, data))
            add_twin(path)
            return
        entries.append((path + "/", 0o40755, None))
        add_twin(path)
        below = sorted({name[len(path) + 1:].split("/")[0] for name, _ in files if name.startswith(path + "/")})
        for child in below:
            add_item(path + "/" + child)

    for top in tops:
        add_item(top)
    return entries


def make_finder_archives(join):
    # One pack compressed by Finder, and the same folder zipped elsewhere (Info-ZIP): both install alike.
    pack = [
        ("Pack/Content/Rocks/Rock.uasset", b"rock\n"),
        ("Pack/Content/Rocks/Rock.uexp", b"rock data\n"),
        ("Pack/Content/Sand/Dune.uasset", b"dune\n"),
        ("Pack/README.txt", b"Rocks and sand for the test package.\n"),
    ]
    write_file(join("made-finder.zip"), finder_compress("Pack", pack))
    info_zip_of(join("made-finder-plain.zip"), pack, ["Pack"])
    make_finder_plugin_archives(join)


# --- a plugin's own items compressed by Finder ------------------------------------------------------------------
# Finder's "Compress 3 items" over a plugin's MyPlugin.uplugin, Content and Resources copies them into a folder of its
# own and runs ditto -c -k --sequesterRsrc on that folder without --keepParent: the items lie at the top of the zip,
# and so does the __MACOSX mirror of their twins, which then lands inside the plugin's folder. The same zip expanded
# on Windows into the plugin's folder (Explorer writes the twins as the ordinary files they are there) and that
# folder added to a zip by 7-Zip for Windows carries the mirror inside the plugin's folder too.

def make_finder_plugin_archives(join):
    descriptor = b'{\n\t"FileVersion": 3,\n\t"Version": 1,\n\t"VersionName": "1.0",\n\t"FriendlyName": "MyPlugin"\n}\n'
    plugin = [
        ("Content/Rock.uasset", b"rock\n"),
        ("MyPlugin.uplugin", descriptor),
        ("Resources/Icon128.png", png_bytes()),
    ]
    entries = finder_entries(["Content", "MyPlugin.uplugin", "Resources"], plugin)
    write_file(join("made-finder-items.zip"), ditto_zip(entries))
    expanded = [("MyPlugin/" + name, data) for name, _, data in entries if data is not None]
    windows_zip(join("made-finder-items-7zip.zip"), expanded, "7-Zip")


# --- twins beside their files ---------------------------------------------------------------------------------------
# The tools a Mac author packs with by default put each AppleDouble twin ("._" and the name) beside what it describes:
# - macOS tar (bsdtar with copyfile) reads each file's and folder's extended attributes into an AppleDouble blob, and
#   its pax writer puts it in an entry of its own right before the entry it belongs to: the path with "._" before the
#   last name ("MyPlugin/" gives "._MyPlugin", "./MyPlugin/" gives "./._MyPlugin"), a regular file with the mode,
#   time and owners of that entry. The attributes also go into the entry's pax header (LIBARCHIVE.xattr and
#   SCHILY.xattr). The same pax writer is libarchive's here: bsdtar rewrites a tar that holds the entries as macOS
#   tar hands them over, so every header is the real writer's. The walk is in name order, as on HFS+.
# - ditto -c -k --keepParent without --sequesterRsrc: Finder's layout, each twin right after its item in its folder.
# - A Mac's copy of a folder onto an exFAT stick keeps each twin as an ordinary file beside its file; 7-Zip for
#   Windows then zips the folder as it finds it.

MAC_TAR_OWNER = ("dev", "staff")


def mac_tar(path, top, files, gzip_it):
    """What "tar -cf path top" (with gzip_it, "tar -czf") on macOS writes for the folder top holding files (paths
    under it, top included), each file and folder carrying a quarantine attribute."""
    twin = apple_double([(b"com.apple.quarantine", QUARANTINE)])
    stem = top[:-len("/")] if top.endswith("/") else top
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        def add(name, data, mode):
            info = tarfile.TarInfo(name)
            info.mtime, info.uid, info.gid = FIXED_TIME, MAC_UID, MAC_GID
            info.uname, info.gname = MAC_TAR_OWNER
            info.mode = mode
            if data is None:
                info.type = tarfile.DIRTYPE
            else:
                info.size = len(data)
            return info

        def add_entry(name, data):
            folder = data is None
            mode = 0o755 if folder else 0o644
            parent, _, last = name.rstrip("/").rpartition("/")
            archive.addfile(add((parent + "/" if parent else "") + "._" + last, twin, mode), io.BytesIO(twin))
            info = add(name, data, mode)
            info.pax_headers = {"SCHILY.xattr.com.apple.quarantine": QUARANTINE.decode("ascii")}
            archive.addfile(info, None if folder else io.BytesIO(data))

        def walk(path):
            add_entry(path + "/", None)
            below = sorted({name[len(path) + 1:].split("/")[0] for name, _ in files if name.startswith(path + "/")})
            for child in below:
                data = next((data for name, data in files if name == path + "/" + child), None)
                if data is None:
                    walk(path + "/" + child)
                else:
                    add_entry(path + "/" + child, data)

        walk(stem)
    with tempfile.TemporaryDirectory() as scratch:
        handed = os.path.join(scratch, "handed.tar")
        write_file(handed, buffer.getvalue())
        if os.path.exists(path):
            os.remove(path)
        command = ["bsdtar", "-cf", os.path.abspath(path)]
        if gzip_it:
            command += ["-z", "--options", "gzip:!timestamp"]
        subprocess.run(command + ["@" + handed], check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))


def make_twins_beside(join):
    descriptor = b'{\n\t"FileVersion": 3,\n\t"Version": 1,\n\t"VersionName": "1.0",\n\t"FriendlyName": "MyPlugin"\n}\n'
    plugin = [
        ("MyPlugin/Content/Rock.uasset", b"rock\n"),
        ("MyPlugin/MyPlugin.uplugin", descriptor),
        ("MyPlugin/Resources/Icon128.png", png_bytes()),
    ]
    mac_tar(join("made-mac-tar.tar.gz"), "MyPlugin", plugin, True)
    mac_tar(join("made-mac-tar-dot.tar"), "./MyPlugin", [("./" + name, data) for name, data in plugin], False)
    pack = [
        ("Pack/Content/Rocks/Rock.uasset", b"rock\n"),
        ("Pack/Content/Rocks/Rock.uexp", b"rock data\n"),
        ("Pack/Content/Sand/Dune.uasset", b"dune\n"),
        ("Pack/README.txt", b"Rocks and sand for the test package.\n"),
    ]
    write_file(join("made-ditto-beside.zip"), ditto_zip(finder_entries(["Pack"], pack, sequester=False)))
    # The stick after the copy: each file and folder of the plugin with its twin beside it.
    on_stick = [(name, data) for name, _, data in finder_entries(["MyPlugin"], plugin, sequester=False)
                if data is not None and name.startswith("MyPlugin/")]
    windows_zip(join("made-exfat-7zip.zip"), on_stick, "7-Zip")


# --- branch filters behind Deflate ------------------------------------------------------------------------------
# 7-Zip 26 packs ARM64 programs with Deflate behind its ARM64 filter. libarchive runs the filters behind a coder other
# than LZMA or LZMA2 itself; its ARM64 one loses the bytes held for look-ahead where a buffer ends short of a whole
# instruction, so the entry must be larger than libarchive's buffers and end off a multiple of four within the folder.

def arm64_code(size, seed):
    """Code-like bytes: a 4 KiB block of seeded ORR words and one BL, repeated. The filter turns each BL's offset
    into an address that differs from block to block and leaves the rest, so Deflate still keeps it small."""
    words = bytearray(seeded_bytes(4096, seed))
    for at in range(3, len(words), 4):
        words[at] = 0xAA
    words[4095] = 0x94
    return (bytes(words) * (size // len(words) + 1))[:size]


def make_filters_behind_deflate(join):
    program = [
        ("Pack/Binaries/Win64/UnrealEditor-Pack.dll", arm64_code(MIB + 3, 64)),
        ("Pack/Pack.uplugin", b'{"FileVersion":3,"FriendlyName":"Pack"}\n'),
    ]
    write_7z(join("7z-arm64-deflate.7z"), program, ["-m0=ARM64", "-m1=Deflate"])
    write_7z(join("7z-x86-deflate.7z"), program, ["-m0=BCJ", "-m1=Deflate"])


# --- branch filters behind LZMA ---------------------------------------------------------------------------------
# 7-Zip writes LZMA (not LZMA2) without an end marker. libarchive hands the filters behind it to liblzma's raw decoder,
# which keeps the bytes that wait for look-ahead until a stream end that never comes: ARM, PowerPC and SPARC lose them
# in a folder off a multiple of four, IA64 off a multiple of sixteen, ARM Thumb at nearly every size. Later releases
# also run their own ARM and ARM64 (3.7), PowerPC and SPARC (3.8) converters over liblzma's output. The folders of
# one program and its descriptor are 1,067 bytes (off both multiples) or 1,072 (on both).

def filters_program(size):
    return [
        ("Pack/Binaries/Linux/libPack.so", arm64_code(size, 65)),
        ("Pack/Pack.uplugin", b'{"FileVersion":3,"FriendlyName":"Pack"}\n'),
    ]


def make_filters_behind_lzma(join):
    off = filters_program(1027)
    on = filters_program(1032)
    for stem, method in (("arm", "ARM"), ("armt", "ARMT"), ("arm64", "ARM64"), ("ppc", "PPC"), ("sparc", "SPARC"),
                         ("ia64", "IA64"), ("x86", "BCJ")):
        write_7z(join("7z-%s-lzma.7z" % stem), off, ["-m0=" + method, "-m1=LZMA"])
    for stem, method in (("arm", "ARM"), ("ppc", "PPC"), ("ia64", "IA64")):
        write_7z(join("7z-%s-lzma-aligned.7z" % stem), on, ["-m0=" + method, "-m1=LZMA"])


# --- a zip64 read as a stream -------------------------------------------------------------------------------------
# Info-ZIP writes zip64 records ("-fz", as it does for large packs). A long archive comment puts the end record beyond
# libarchive's 16 KiB search, so it reads the local headers as a stream; the zip64 end record and its locator lie
# between the central directory and the end record.

def make_streamed_zip64(join):
    path = join("zip64-comment-utf8.zip")
    if os.path.exists(path):
        os.remove(path)
    comment = b"".join(b"Pack release notes, line %03d: the chair and the tree, as drawn.\n" % line for line in range(300))
    with tempfile.TemporaryDirectory() as tree:
        make_tree(tree, TWO_MAKERS_TREE[:2])
        subprocess.run(["zip", "-q", "-X", "-r", "-fz", "-z", os.path.abspath(path), "Pack"], cwd=tree, input=comment, check=True,
                       env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(here, "Archives")
    os.makedirs(out, exist_ok=True)
    make_all(out)


if __name__ == "__main__":
    main()
