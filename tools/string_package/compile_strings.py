#!/usr/bin/env python3
"""Compiles the system's string sources (strings/*.uni) into an HII package list.

Source format (UTF-8), one string per line:
    language <tag>                 first non-comment line: the RFC 4646 tag of the file
    STR_NAME [id] "text"           the id only in the primary (English) file
    # comment
Inside the quotes: \\n \\r \\t \\" \\\\ and \\uXXXX. Every language defines every name.

Ids: a number in the primary file fixes the id (other parts of the firmware refer to it);
names without one get ids from AUTO_ID_BASE upward in the primary file's order, so an id
only changes when a string is inserted before it.

Outputs: the package list (one UCS-2 string package per language, then the end package),
a C++ header with the ids and the build's default language, and optionally a C++ source
that embeds the package list bytes.
"""
import argparse
import re
import struct
import sys
import uuid

AUTO_ID_BASE = 0x1000
LANGUAGE_NAME_ID = 1

SIBT_END = 0x00
SIBT_STRING_UCS2 = 0x14
SIBT_SKIP2 = 0x21
SIBT_SKIP1 = 0x22
PACKAGE_STRINGS = 0x04
PACKAGE_END = 0xDF

LINE = re.compile(r'^(STR_[A-Z0-9_]+)\s+(?:(0x[0-9A-Fa-f]+|\d+)\s+)?"((?:[^"\\]|\\.)*)"\s*$')


class SourceError(Exception):
    pass


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != '\\':
            out.append(c)
            i += 1
            continue
        if i + 1 >= len(text):
            raise SourceError(f"{where}: backslash at the end")
        e = text[i + 1]
        if e in 'nrt"\\':
            out.append({'n': '\n', 'r': '\r', 't': '\t', '"': '"', '\\': '\\'}[e])
            i += 2
        elif e == 'u' and re.fullmatch(r'[0-9A-Fa-f]{4}', text[i + 2:i + 6] or ''):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            raise SourceError(f"{where}: unknown escape \\{e}")
    return ''.join(out)


def read_source(path):
    language = None
    entries = []  # (name, id or None, text)
    names = set()
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            where = f"{path}:{number}"
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            if language is None:
                m = re.fullmatch(r'language\s+([A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*)', line)
                if not m:
                    raise SourceError(f"{where}: expected 'language <tag>' first")
                language = m.group(1)
                continue
            m = LINE.match(line)
            if not m:
                raise SourceError(f"{where}: cannot read this line")
            name, number_text, text = m.groups()
            if name in names:
                raise SourceError(f"{where}: {name} defined twice")
            names.add(name)
            text = unescape(text, where)
            if any(ord(c) > 0xFFFF for c in text) or '\0' in text:
                raise SourceError(f"{where}: {name} has a character outside UCS-2")
            entries.append((name, int(number_text, 0) if number_text else None, text))
    if language is None:
        raise SourceError(f"{path}: no language line")
    return language, entries


def assign_ids(primary_entries):
    ids = {}
    used = {}
    for name, number, _ in primary_entries:
        if number is None:
            continue
        if not 1 <= number < AUTO_ID_BASE:
            raise SourceError(f"{name}: fixed id {number} must lie in 1..{AUTO_ID_BASE - 1}")
        if number in used:
            raise SourceError(f"{name}: id {number} already belongs to {used[number]}")
        ids[name] = number
        used[number] = name
    next_id = AUTO_ID_BASE
    for name, number, _ in primary_entries:
        if number is None:
            ids[name] = next_id
            next_id += 1
    if next_id > 0xFFFF:
        raise SourceError("too many strings")
    return ids


def string_package(language, strings):
    """strings: {id: text}. UCS-2 blocks in id order, gaps as skip blocks."""
    blocks = bytearray()
    current = 1
    for string_id in sorted(strings):
        gap = string_id - current
        while gap > 0:
            step = min(gap, 0xFFFF)
            if step < 256:
                blocks += struct.pack('<BB', SIBT_SKIP1, step)
            else:
                blocks += struct.pack('<BH', SIBT_SKIP2, step)
            gap -= step
        blocks += bytes([SIBT_STRING_UCS2]) + strings[string_id].encode('utf-16-le') + b'\0\0'
        current = string_id + 1
    blocks += bytes([SIBT_END])
    language_bytes = language.encode('ascii') + b'\0'
    header_size = 46 + len(language_bytes)
    length = header_size + len(blocks)
    header = struct.pack('<III', length | (PACKAGE_STRINGS << 24), header_size, header_size)
    header += b'\0' * 32  # language window
    header += struct.pack('<H', LANGUAGE_NAME_ID)
    return header + language_bytes + bytes(blocks)


def package_list(guid, packages):
    body = b''.join(packages) + struct.pack('<I', 4 | (PACKAGE_END << 24))
    return guid.bytes_le + struct.pack('<I', 20 + len(body)) + body


def read_guid(header_path):
    with open(header_path, encoding='utf-8') as f:
        m = re.search(r'#define SETUP_DRIVER_FILE_GUID_TEXT "([0-9a-fA-F-]{36})"', f.read())
    if not m:
        raise SourceError(f"{header_path}: no SETUP_DRIVER_FILE_GUID_TEXT")
    return uuid.UUID(m.group(1))


def ids_header(ids, default_language, languages):
    lines = [
        "// Generated by tools/string_package/compile_strings.py from strings/*.uni: do not edit.",
        "#pragma once",
        "",
        '#include "uefi/hii.h"',
        "",
    ]
    for name, string_id in sorted(ids.items(), key=lambda item: item[1]):
        lines.append(f"constexpr EFI_STRING_ID {name} = {string_id};")
    lines += [
        "",
        "// The build's default language: the string getter's fallback after \"PlatformLang\".",
        f'constexpr const CHAR8 kBuildDefaultLanguage[] = "{default_language}";',
        f'constexpr const CHAR16 kBuildDefaultLanguage16[] = u"{default_language}";',
        f"constexpr UINTN kSystemLanguageCount = {len(languages)};",
        "",
    ]
    return '\n'.join(lines)


def data_source(blob, symbol):
    lines = [
        "// Generated by tools/string_package/compile_strings.py: the system's package list.",
        "#include <cstddef>",
        "",
        f"alignas(8) extern const unsigned char {symbol}[] = {{",
    ]
    for i in range(0, len(blob), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in blob[i:i + 16]) + ",")
    lines += ["};", f"extern const size_t {symbol}Size = {len(blob)};", ""]
    return '\n'.join(lines)


def write_if_changed(path, data):
    mode = 'wb' if isinstance(data, bytes) else 'w'
    try:
        with open(path, 'rb' if mode == 'wb' else 'r', **({} if mode == 'wb' else {'encoding': 'utf-8'})) as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path, mode, **({} if mode == 'wb' else {'encoding': 'utf-8'})) as f:
        f.write(data)


def compile_sources(sources, guid, default_language):
    parsed = [read_source(path) for path in sources]
    primary_language, primary_entries = parsed[0]
    ids = assign_ids(primary_entries)
    languages = []
    packages = []
    for (language, entries), path in zip(parsed, sources):
        if language.lower() in (l.lower() for l in languages):
            raise SourceError(f"{path}: language {language} appears twice")
        languages.append(language)
        texts = {}
        for name, number, text in entries:
            if name not in ids:
                raise SourceError(f"{path}: {name} is not in the primary file")
            if number is not None and path != sources[0] and number != ids[name]:
                raise SourceError(f"{path}: {name} has id {number}, the primary file says {ids[name]}")
            texts[ids[name]] = text
        missing = sorted(set(ids) - {name for name, _, _ in entries})
        if missing:
            raise SourceError(f"{path}: missing {', '.join(missing)}")
        packages.append(string_package(language, texts))
    if default_language.lower() not in (l.lower() for l in languages):
        raise SourceError(f"default language {default_language} has no source")
    return ids, languages, package_list(guid, packages)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('sources', nargs='+', help='string sources, the primary (English) one first')
    parser.add_argument('--package-list', required=True, help='package list output')
    parser.add_argument('--ids-header', required=True, help='C++ header output with the string ids')
    parser.add_argument('--data-source', help='C++ source output embedding the package list')
    parser.add_argument('--symbol', default='kSystemPackageList')
    parser.add_argument('--guid-header', help='header defining SETUP_DRIVER_FILE_GUID_TEXT (package list GUID)')
    parser.add_argument('--guid', help='package list GUID (instead of --guid-header)')
    parser.add_argument('--default-language', default='en-US')
    args = parser.parse_args(argv)
    try:
        if args.guid:
            guid = uuid.UUID(args.guid)
        elif args.guid_header:
            guid = read_guid(args.guid_header)
        else:
            raise SourceError("give --guid or --guid-header")
        ids, languages, blob = compile_sources(args.sources, guid, args.default_language)
    except (SourceError, OSError) as error:
        print(f"compile_strings: {error}", file=sys.stderr)
        return 1
    write_if_changed(args.package_list, blob)
    write_if_changed(args.ids_header, ids_header(ids, args.default_language, languages))
    if args.data_source:
        write_if_changed(args.data_source, data_source(blob, args.symbol))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
