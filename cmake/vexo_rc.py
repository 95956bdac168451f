#!/usr/bin/env python3
"""Compiles a resource script (a readable text form of menus, dialogs, accelerators, soft-key bars, version blocks,
string tables, bitmaps, icons, cursors and raw files) into a C++ source that registers the resources with the
layer (plat/Resources.h). Run by vexo_add_resource_script (cmake/VexoResources.cmake).

    vexo_rc.py SCRIPT OUTPUT.cpp DEPFILE IMAGE_ID_BASE [--header FILE]...

The headers given with --header and every file the script #includes contribute their "#define NAME value" lines,
so styles, flags and ids are written by name as the C++ code writes them. The binary layouts written here are
the ones the layer's parsers read (platform/gui/src/res/).

Statements (BEGIN/END or braces; // and /* */ comments; texts in double quotes with C escapes):
    #include "ids.h"                      #define NAME value
    ID MENU      BEGIN POPUP "text" [, GRAYED|CHECKED|...] BEGIN ... END
                       MENUITEM "text", command [, CHECKED, GRAYED, INACTIVE, MENUBREAK, MENUBARBREAK, HELP]
                       MENUITEM SEPARATOR END
    ID DIALOGEX x, y, cx, cy   [STYLE s] [EXSTYLE e] [CAPTION "t"] [FONT size, "face"[, weight, italic, charset]]
                               [MENU id] [CLASS name]
       BEGIN CONTROL "text"|icon-id, id, class, style, x, y, cx, cy [, exstyle]
             LTEXT|CTEXT|RTEXT|ICON|PUSHBUTTON|DEFPUSHBUTTON|CHECKBOX|AUTOCHECKBOX|RADIOBUTTON|AUTORADIOBUTTON|
             AUTO3STATE|GROUPBOX "text", id, x, y, cx, cy [, style [, exstyle]]
             EDITTEXT|COMBOBOX|LISTBOX id, x, y, cx, cy [, style [, exstyle]]            END
       (styles join with |; NOT s takes s out of a statement's default style)
    ID ACCELERATORS BEGIN "c"|"^c"|key, command [, VIRTKEY, CONTROL, SHIFT, ALT, NOINVERT, ASCII] END
    ID SHMENUBAR BEGIN MENU id
                       BUTTON command, IMAGE i|I_IMAGENONE, STATE s, STYLE s, TEXT string-id, POPUP n|NOMENU END
    ID VERSIONINFO FILEVERSION a,b,c,d PRODUCTVERSION a,b,c,d FILEFLAGSMASK m FILEFLAGS f FILEOS o FILETYPE t
                   FILESUBTYPE s BEGIN BLOCK "key" BEGIN VALUE "key", "text" | number, ... END END
    STRINGTABLE BEGIN id, "text" END
    ID BITMAP "picture.png"        ID ICON "16.png", "32.png"        ID CURSOR "picture.png" [HOTSPOT x, y]
    ID TYPE "file"                 (raw bytes; TYPE a number, RCDATA, HTML ... or a name of the program's own)
"""
import os
import re
import struct
import sys


class ScriptError(Exception):
    pass


# Resource types by number.
RT = {'CURSOR': 1, 'BITMAP': 2, 'ICON': 3, 'MENU': 4, 'DIALOG': 5, 'STRING': 6, 'ACCELERATOR': 9, 'RCDATA': 10,
      'GROUP_CURSOR': 12, 'GROUP_ICON': 14, 'VERSION': 16, 'HTML': 23}

# Menu item flags of the template.
MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP = 0x01, 0x02, 0x08, 0x10
MF_MENUBARBREAK, MF_MENUBREAK, MF_END, MF_HELP = 0x20, 0x40, 0x80, 0x4000
MENU_OPTIONS = {'GRAYED': MF_GRAYED, 'INACTIVE': MF_DISABLED, 'CHECKED': MF_CHECKED,
                'MENUBARBREAK': MF_MENUBARBREAK, 'MENUBREAK': MF_MENUBREAK, 'HELP': MF_HELP}

# Accelerator flags; the last entry of a table is marked.
ACCEL_OPTIONS = {'VIRTKEY': 0x01, 'NOINVERT': 0x02, 'SHIFT': 0x04, 'CONTROL': 0x08, 'ALT': 0x10, 'ASCII': 0}
ACCEL_LAST = 0x80

# Window and dialog styles that the statements themselves imply; every other name comes from the headers.
WS_VISIBLE, WS_CHILD, WS_BORDER, WS_GROUP, WS_TABSTOP = 0x10000000, 0x40000000, 0x00800000, 0x00020000, 0x00010000
WS_POPUP, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x00C00000, 0x00080000
DS_SETFONT = 0x40

# Predefined control classes by atom.
CLASS_ATOMS = {'BUTTON': 0x80, 'EDIT': 0x81, 'STATIC': 0x82, 'LISTBOX': 0x83, 'SCROLLBAR': 0x84, 'COMBOBOX': 0x85}

# The short control statements: class and default style (with WS_CHILD | WS_VISIBLE). "text" says whether the
# statement starts with a text (EDITTEXT, COMBOBOX and LISTBOX have none).
SHORT_CONTROLS = {
    'LTEXT': ('STATIC', 0x0 | WS_GROUP, True),          # left-aligned text
    'CTEXT': ('STATIC', 0x1 | WS_GROUP, True),          # centred text
    'RTEXT': ('STATIC', 0x2 | WS_GROUP, True),          # right-aligned text
    'ICON': ('STATIC', 0x3, True),                      # an icon by resource id
    'PUSHBUTTON': ('BUTTON', 0x0 | WS_TABSTOP, True),
    'DEFPUSHBUTTON': ('BUTTON', 0x1 | WS_TABSTOP, True),
    'CHECKBOX': ('BUTTON', 0x2 | WS_TABSTOP, True),
    'AUTOCHECKBOX': ('BUTTON', 0x3 | WS_TABSTOP, True),
    'RADIOBUTTON': ('BUTTON', 0x4, True),
    'AUTO3STATE': ('BUTTON', 0x6 | WS_TABSTOP, True),
    'GROUPBOX': ('BUTTON', 0x7, True),
    'AUTORADIOBUTTON': ('BUTTON', 0x9, True),
    'EDITTEXT': ('EDIT', WS_BORDER | WS_TABSTOP, False),
    'COMBOBOX': ('COMBOBOX', 0x1 | WS_TABSTOP, False),  # a simple combo box unless the style says otherwise
    'LISTBOX': ('LISTBOX', 0x1 | WS_BORDER, False),     # notifying
}

# Soft-key bar values.
SHMENUBAR_WORDS = {'I_IMAGENONE': -2, 'NOMENU': 0xFFFF}

VS_FIXED_SIGNATURE, VS_FIXED_VERSION = 0xFEEF04BD, 0x00010000


# ---------------------------------------------------------------------------------------------------------------
# Tokens

TOKEN = re.compile(r'''
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>L?"(?:[^"\\\n]|\\.|"")*")
  | (?P<number>0[xX][0-9A-Fa-f]+[uUlL]*|[0-9]+[uUlL]*)
  | (?P<name>[A-Za-z_][A-Za-z0-9_.]*)
  | (?P<punct>[,|()~+\-&{}])
''', re.VERBOSE | re.DOTALL)

ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '0': '\0', '\\': '\\', '"': '"', 'a': '\a'}


def unquote(text, where):
    body = text[2:-1] if text.startswith('L') else text[1:-1]
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == '"':  # "" inside a string
            out.append('"')
            i += 2
        elif c == '\\':
            nxt = body[i + 1]
            if nxt == 'x':
                digits = re.match(r'[0-9A-Fa-f]{1,4}', body[i + 2:])
                if not digits:
                    raise ScriptError(f'{where}: bad \\x escape')
                out.append(chr(int(digits.group(0), 16)))
                i += 2 + len(digits.group(0))
                continue
            if nxt not in ESCAPES:
                raise ScriptError(f'{where}: unknown escape \\{nxt}')
            out.append(ESCAPES[nxt])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


class Token:
    def __init__(self, kind, text, where):
        self.kind, self.text, self.where = kind, text, where

    def __repr__(self):
        return self.text


def tokenize(text, file):
    tokens, pos, line = [], 0, 1
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ScriptError(f'{file}:{line}: unexpected {text[pos]!r}')
        kind = m.lastgroup
        if kind != 'space':
            tokens.append(Token(kind, m.group(0), f'{file}:{line}'))
        line += m.group(0).count('\n')
        pos = m.end()
    return tokens


# ---------------------------------------------------------------------------------------------------------------
# Names and expressions


class Symbols:
    def __init__(self):
        self.values = {}

    def read_header(self, path):
        """Takes every "#define NAME expression" whose expression evaluates; others (macros, casts) are skipped."""
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                m = re.match(r'\s*#\s*define\s+([A-Za-z_]\w*)\s+(.+?)\s*(//.*)?$', line)
                if not m:
                    continue
                try:
                    tokens = tokenize(m.group(2), f'{path}:{number}')
                    stream = Stream(tokens, self)
                    value = stream.expression()
                    if stream.at_end():
                        self.values.setdefault(m.group(1), value)
                except (ScriptError, IndexError):
                    pass

    def define(self, name, value):
        self.values[name] = value


class Stream:
    def __init__(self, tokens, symbols):
        self.tokens, self.pos, self.symbols = tokens, 0, symbols

    def at_end(self):
        return self.pos >= len(self.tokens)

    def peek(self, offset=0):
        i = self.pos + offset
        return self.tokens[i] if i < len(self.tokens) else None

    def where(self):
        t = self.peek() or (self.tokens[-1] if self.tokens else None)
        return t.where if t else 'end of script'

    def next(self):
        t = self.peek()
        if t is None:
            raise ScriptError('unexpected end of script')
        self.pos += 1
        return t

    def accept(self, text):
        t = self.peek()
        if t is not None and t.kind != 'string' and t.text.upper() == text:
            self.pos += 1
            return True
        return False

    def expect(self, text):
        if not self.accept(text):
            raise ScriptError(f'{self.where()}: expected {text}, found {self.peek()}')

    def comma(self):
        self.accept(',')

    def string(self):
        t = self.next()
        if t.kind != 'string':
            raise ScriptError(f'{t.where}: expected a text in quotes, found {t.text}')
        return unquote(t.text, t.where)

    def begin(self):
        if not (self.accept('BEGIN') or self.accept('{')):
            raise ScriptError(f'{self.where()}: expected BEGIN, found {self.peek()}')

    def at_block_end(self):
        return self.accept('END') or self.accept('}')

    def flags(self):
        """A style list joined by |: (bits set, bits cleared by NOT)."""
        value, cleared = 0, 0
        while True:
            if self.accept('NOT'):
                bits = self.term()
                cleared |= bits
                value &= ~bits
            else:
                value |= self.term()
            if not self.accept('|'):
                return value, cleared

    def expression(self):
        value = self.term()
        while True:
            if self.accept('|'):
                value |= self.term()
            elif self.accept('+'):
                value += self.term()
            elif self.accept('-'):
                value -= self.term()
            elif self.accept('&'):
                value &= self.term()
            else:
                return value

    def term(self):
        t = self.next()
        if t.text == '(':
            value = self.expression()
            self.expect(')')
            return value
        if t.text == '~':
            return ~self.term()
        if t.text == '-':
            return -self.term()
        if t.kind == 'number':
            return int(t.text.rstrip('uUlL'), 0)
        if t.kind == 'name' and t.text in self.symbols.values:
            return self.symbols.values[t.text]
        raise ScriptError(f'{t.where}: unknown name or no number: {t.text}')

    def key(self):
        """A resource name or type: a number, a defined name, or else the name itself."""
        t = self.peek()
        if t.kind == 'name' and t.text not in self.symbols.values:
            self.pos += 1
            return t.text
        if t.kind == 'string':
            return self.string()
        value = self.expression()
        if not 0 <= value <= 0xFFFF:
            raise ScriptError(f'{t.where}: resource number {value} out of range')
        return value

    def number(self, low, high, what):
        where = self.where()
        value = self.expression()
        if not low <= value <= high:
            raise ScriptError(f'{where}: {what} {value} out of range')
        return value


# ---------------------------------------------------------------------------------------------------------------
# Binary helpers


def utf16z(text):
    return text.encode('utf-16-le') + b'\0\0'


def align4(data):
    return data + b'\0' * (-len(data) % 4)


def name_or_ordinal(value):
    if value is None:
        return b'\0\0'
    if isinstance(value, int):
        return struct.pack('<HH', 0xFFFF, value)
    return utf16z(value)


def u16(value):
    return value & 0xFFFF


def u32(value):
    return value & 0xFFFFFFFF


# ---------------------------------------------------------------------------------------------------------------
# Statements


def menu_items(s, depth=0):
    """Items up to END; the last item at each level carries MF_END."""
    s.begin()
    items = []
    while not s.at_block_end():
        if s.accept('POPUP'):
            text = s.string()
            flags = MF_POPUP | menu_options(s)
            items.append((flags, None, text, menu_items(s, depth + 1)))
        elif s.accept('MENUITEM'):
            if s.accept('SEPARATOR'):
                items.append((0, 0, '', None))
                continue
            text = s.string()
            s.comma()
            command = s.number(0, 0xFFFF, 'command id')
            items.append((menu_options(s), command, text, None))
        else:
            raise ScriptError(f'{s.where()}: expected MENUITEM, POPUP or END, found {s.peek()}')
    if not items:
        raise ScriptError(f'{s.where()}: a menu or popup needs at least one item')
    return items


def menu_options(s):
    flags = 0
    while s.accept(','):
        word = s.next().text.upper()
        if word not in MENU_OPTIONS:
            raise ScriptError(f'{s.where()}: unknown menu option {word}')
        flags |= MENU_OPTIONS[word]
    return flags


def menu_bytes(items):
    out = b''
    for i, (flags, command, text, children) in enumerate(items):
        if i == len(items) - 1:
            flags |= MF_END
        out += struct.pack('<H', flags)
        if children is None:
            out += struct.pack('<H', command)
        out += utf16z(text)
        if children is not None:
            out += menu_bytes(children)
    return out


def compile_menu(s):
    return struct.pack('<HH', 0, 0) + menu_bytes(menu_items(s))


def control_class(s):
    t = s.peek()
    if t.kind == 'string':
        name = s.string()
        return CLASS_ATOMS.get(name.upper(), name)
    if t.kind == 'name' and t.text.upper() in CLASS_ATOMS:
        s.pos += 1
        return CLASS_ATOMS[t.text.upper()]
    return s.number(0, 0xFFFF, 'class atom')


def control_text(s):
    """A text, or an icon's resource id."""
    t = s.peek()
    if t.kind == 'string':
        return s.string()
    return s.number(0, 0xFFFF, 'resource id')


def rectangle(s):
    values = []
    for i in range(4):
        if i:
            s.comma()
        values.append(s.number(-32768, 32767, 'position or size'))
    return values


def control(s, word):
    """One control: (text, id, class, style, exstyle, x, y, cx, cy)."""
    base = WS_CHILD | WS_VISIBLE
    if word == 'CONTROL':
        text = control_text(s)
        s.comma()
        ident = s.number(-1, 0xFFFFFFFF, 'control id')
        s.comma()
        cls = control_class(s)
        s.comma()
        style, cleared = s.flags()
        s.comma()
        x, y, cx, cy = rectangle(s)
        exstyle = s.expression() if s.accept(',') else 0
        return text, ident, cls, (base | style) & ~cleared, exstyle, x, y, cx, cy
    cls, default, has_text = SHORT_CONTROLS[word]
    text = ''
    if has_text:
        text = control_text(s)
        s.comma()
    ident = s.number(-1, 0xFFFFFFFF, 'control id')
    s.comma()
    x, y, cx, cy = rectangle(s)
    style, cleared, exstyle = 0, 0, 0
    if s.accept(','):
        style, cleared = s.flags()
        if s.accept(','):
            exstyle = s.expression()
    return text, ident, CLASS_ATOMS[cls], (base | default | style) & ~cleared, exstyle, x, y, cx, cy


def compile_dialog(s):
    x, y, cx, cy = rectangle(s)
    style, exstyle, caption, font, menu, cls = WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, '', None, None, None
    style_given = False
    while True:
        if s.accept('STYLE'):
            value, cleared = s.flags()
            style, style_given = value & ~cleared, True
        elif s.accept('EXSTYLE'):
            exstyle = s.expression()
        elif s.accept('CAPTION'):
            caption = s.string()
        elif s.accept('MENU'):
            menu = s.key()
        elif s.accept('CLASS'):
            cls = s.key()
        elif s.accept('FONT'):
            size = s.number(0, 0xFFFF, 'font size')
            s.comma()
            face = s.string()
            weight = italic = 0
            charset = 1
            if s.accept(','):
                weight = s.number(0, 1000, 'font weight')
                if s.accept(','):
                    italic = s.number(0, 1, 'italic')
                    if s.accept(','):
                        charset = s.number(0, 255, 'character set')
            font = (size, weight, italic, charset, face)
        else:
            break
    if font:
        style |= DS_SETFONT
    elif style_given and style & DS_SETFONT:
        raise ScriptError(f'{s.where()}: DS_SETFONT without a FONT line')
    s.begin()
    controls = []
    while not s.at_block_end():
        word = s.next().text.upper()
        if word != 'CONTROL' and word not in SHORT_CONTROLS:
            raise ScriptError(f'{s.where()}: unknown control statement {word}')
        controls.append(control(s, word))

    out = struct.pack('<HHIIIHhhhh', 1, 0xFFFF, 0, u32(exstyle), u32(style), len(controls), x, y, cx, cy)
    out += name_or_ordinal(menu) + name_or_ordinal(cls) + utf16z(caption)
    if font:
        size, weight, italic, charset, face = font
        out += struct.pack('<HHBB', size, weight, italic, charset) + utf16z(face)
    for text, ident, cls, cstyle, cexstyle, x, y, cx, cy in controls:
        out = align4(out)
        out += struct.pack('<IIIhhhhI', 0, u32(cexstyle), u32(cstyle), x, y, cx, cy, u32(ident))
        out += name_or_ordinal(cls) + name_or_ordinal(text) + struct.pack('<H', 0)
    return out


def compile_accelerators(s):
    s.begin()
    entries = []
    while not s.at_block_end():
        t = s.peek()
        options_start = None
        if t.kind == 'string':
            text = s.string()
            if len(text) == 2 and text[0] == '^':
                key, flags = ord(text[1].upper()) - 0x40, 0
            elif len(text) == 1:
                key, flags = ord(text), 0
            else:
                raise ScriptError(f'{t.where}: an accelerator key is one character or ^ and a letter')
        else:
            key, flags = s.number(0, 0xFFFF, 'key'), 0
        s.comma()
        command = s.number(0, 0xFFFF, 'command id')
        while s.accept(','):
            word = s.next().text.upper()
            if word not in ACCEL_OPTIONS:
                raise ScriptError(f'{s.where()}: unknown accelerator option {word}')
            flags |= ACCEL_OPTIONS[word]
        if t.kind == 'string' and flags & ACCEL_OPTIONS['VIRTKEY'] and 'a' <= chr(key) <= 'z':
            key = ord(chr(key).upper())
        entries.append([flags, key, command])
    if not entries:
        raise ScriptError(f'{s.where()}: an accelerator table needs at least one entry')
    entries[-1][0] |= ACCEL_LAST
    return b''.join(struct.pack('<HHHH', f, k, c, 0) for f, k, c in entries)


def shmenubar_value(s, what, low, high):
    t = s.peek()
    if t.kind == 'name' and t.text in SHMENUBAR_WORDS and t.text not in s.symbols.values:
        s.pos += 1
        return SHMENUBAR_WORDS[t.text]
    return s.number(low, high, what)


def compile_shmenubar(s):
    """MENU id, then one BUTTON line per soft key:
       BUTTON command, IMAGE i, STATE flags, STYLE flags, TEXT string-id, POPUP index-or-NOMENU"""
    s.begin()
    s.expect('MENU')
    menu = s.number(0, 0xFFFF, 'menu id')
    buttons = []
    while not s.at_block_end():
        s.expect('BUTTON')
        command = s.number(0, 0xFFFF, 'command id')
        fields = {'IMAGE': -2, 'STATE': 0, 'STYLE': 0, 'TEXT': 0, 'POPUP': 0xFFFF}
        while s.accept(','):
            word = s.next().text.upper()
            if word == 'IMAGE':
                fields[word] = shmenubar_value(s, 'image', -2, 0x7FFF)
            elif word in ('STATE', 'STYLE'):
                fields[word] = s.number(0, 0xFF, word.lower())
            elif word == 'TEXT':
                fields[word] = s.number(0, 0xFFFF, 'string id')
            elif word == 'POPUP':
                fields[word] = shmenubar_value(s, 'popup index', 0, 0xFFFF)
            else:
                raise ScriptError(f'{s.where()}: unknown button field {word}')
        buttons.append((fields['IMAGE'], command, fields['STATE'], fields['STYLE'], fields['TEXT'], fields['POPUP']))
    out = struct.pack('<HH', menu, len(buttons))
    for image, command, state, style, text, popup in buttons:
        out += struct.pack('<hHBBHH', image, command, state, style, text, popup)
    return out


def version_words(s):
    parts = [s.number(0, 0xFFFF, 'version part')]
    while s.accept(','):
        parts.append(s.number(0, 0xFFFF, 'version part'))
    parts = (parts + [0, 0, 0, 0])[:4]
    return (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])


def version_node(key, value, value_length, kind, children):
    """One block: length, value length, type, key, padding, value, padding, children."""
    body = struct.pack('<HHH', 0, value_length, kind) + utf16z(key)
    body = align4(body)
    if value:
        body = align4(body + value)
    for child in children:
        body = align4(body) + child
    return struct.pack('<H', len(body)) + body[2:]


def version_block(s):
    s.begin()
    nodes = []
    while not s.at_block_end():
        if s.accept('BLOCK'):
            key = s.string()
            nodes.append(version_node(key, b'', 0, 1, version_block(s)))
        elif s.accept('VALUE'):
            key = s.string()
            s.comma()
            if s.peek().kind == 'string':
                text = s.string()
                nodes.append(version_node(key, utf16z(text), len(text) + 1, 1, []))
            else:
                words = [s.number(0, 0xFFFF, 'value')]
                while s.accept(','):
                    words.append(s.number(0, 0xFFFF, 'value'))
                data = struct.pack(f'<{len(words)}H', *words)
                nodes.append(version_node(key, data, len(data), 0, []))
        else:
            raise ScriptError(f'{s.where()}: expected BLOCK, VALUE or END, found {s.peek()}')
    return nodes


def compile_version(s):
    fixed = {'FILEVERSION': (0, 0), 'PRODUCTVERSION': (0, 0), 'FILEFLAGSMASK': 0, 'FILEFLAGS': 0, 'FILEOS': 0,
             'FILETYPE': 0, 'FILESUBTYPE': 0}
    while True:
        t = s.peek()
        word = t.text.upper() if t is not None and t.kind == 'name' else None
        if word in ('FILEVERSION', 'PRODUCTVERSION'):
            s.pos += 1
            fixed[word] = version_words(s)
        elif word in fixed:
            s.pos += 1
            fixed[word] = u32(s.expression())
        else:
            break
    info = struct.pack('<13I', VS_FIXED_SIGNATURE, VS_FIXED_VERSION, *fixed['FILEVERSION'],
                       *fixed['PRODUCTVERSION'], fixed['FILEFLAGSMASK'], fixed['FILEFLAGS'], fixed['FILEOS'],
                       fixed['FILETYPE'], fixed['FILESUBTYPE'], 0, 0)
    return version_node('VS_VERSION_INFO', info, len(info), 0, version_block(s))


def png_size(data, path):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        raise ScriptError(f'{path}: not a PNG file')
    return struct.unpack('>II', data[16:24])


# ---------------------------------------------------------------------------------------------------------------
# The script


class Compiler:
    def __init__(self, script, image_id_base, headers):
        self.script = os.path.abspath(script)
        self.folder = os.path.dirname(self.script)
        self.symbols = Symbols()
        self.inputs = [self.script]
        for header in headers:
            self.symbols.read_header(header)
            self.inputs.append(os.path.abspath(header))
        self.resources = []  # (type, name, bytes)
        self.strings = {}
        self.next_image_id = image_id_base

    def path(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.isfile(path):
            raise ScriptError(f'{self.script}: no file {path}')
        self.inputs.append(os.path.abspath(path))
        return path

    def read(self, name):
        with open(self.path(name), 'rb') as f:
            return f.read()

    def lines(self, text, file):
        """Preprocessor lines are handled here; the rest becomes tokens."""
        kept = []
        for number, line in enumerate(text.split('\n'), 1):
            m = re.match(r'\s*#\s*(\w+)\s*(.*)$', line)
            if not m:
                kept.append(line)
                continue
            kept.append('')
            word, rest = m.group(1), m.group(2).strip()
            if word == 'include':
                name = rest.strip('"<>')
                self.symbols.read_header(self.path(name))
            elif word == 'define':
                d = re.match(r'([A-Za-z_]\w*)\s+(.+)$', rest)
                if not d:
                    raise ScriptError(f'{file}:{number}: #define needs a name and a value')
                stream = Stream(tokenize(d.group(2), f'{file}:{number}'), self.symbols)
                self.symbols.define(d.group(1), stream.expression())
            else:
                raise ScriptError(f'{file}:{number}: unknown directive #{word}')
        return '\n'.join(kept)

    def add(self, rtype, name, data):
        for t, n, _ in self.resources:
            if t == rtype and n == name:
                raise ScriptError(f'{self.script}: resource {name} of type {rtype} given twice')
        self.resources.append((rtype, name, data))

    def image_group(self, s, name, cursor):
        files = [s.string()]
        while s.accept(','):
            if s.peek().kind != 'string':
                s.pos -= 1
                break
            files.append(s.string())
        hotspot = (0, 0)
        if cursor and s.accept('HOTSPOT'):
            hx = s.number(0, 0xFFFF, 'hot spot')
            s.comma()
            hotspot = (hx, s.number(0, 0xFFFF, 'hot spot'))
        entries = b''
        for file in files:
            data = self.read(file)
            width, height = png_size(data, file)
            if width > 256 or height > 256:
                raise ScriptError(f'{file}: icons and cursors are at most 256 pixels square')
            ident = self.next_image_id
            self.next_image_id += 1
            if cursor:
                data = struct.pack('<HH', *hotspot) + data
            self.add(RT['CURSOR' if cursor else 'ICON'], ident, data)
            entries += struct.pack('<BBBBHHIH', width & 0xFF, height & 0xFF, 0, 0, 1, 32, len(data), ident)
        header = struct.pack('<HHH', 0, 2 if cursor else 1, len(files))
        self.add(RT['GROUP_CURSOR' if cursor else 'GROUP_ICON'], name, header + entries)

    def statement(self, s):
        if s.accept('STRINGTABLE'):
            s.begin()
            while not s.at_block_end():
                ident = s.number(0, 0xFFFF, 'string id')
                s.comma()
                if ident in self.strings:
                    raise ScriptError(f'{s.where()}: string {ident} given twice')
                self.strings[ident] = s.string()
            return
        name = s.key()
        t = s.next()
        word = t.text.upper() if t.kind == 'name' else None
        if word == 'MENU':
            self.add(RT['MENU'], name, compile_menu(s))
        elif word in ('DIALOG', 'DIALOGEX'):
            self.add(RT['DIALOG'], name, compile_dialog(s))
        elif word == 'ACCELERATORS':
            self.add(RT['ACCELERATOR'], name, compile_accelerators(s))
        elif word == 'SHMENUBAR':
            self.add(RT['RCDATA'], name, compile_shmenubar(s))
        elif word == 'VERSIONINFO':
            self.add(RT['VERSION'], name, compile_version(s))
        elif word == 'BITMAP':
            file = s.string()
            data = self.read(file)
            png_size(data, file)
            self.add(RT['BITMAP'], name, data)
        elif word in ('ICON', 'CURSOR'):
            self.image_group(s, name, word == 'CURSOR')
        else:
            s.pos -= 1
            rtype = s.key()
            if isinstance(rtype, str) and rtype.upper() in RT:
                rtype = RT[rtype.upper()]
            self.add(rtype, name, self.read(s.string()))

    def run(self):
        with open(self.script, encoding='utf-8') as f:
            text = self.lines(f.read(), self.script)
        s = Stream(tokenize(text, self.script), self.symbols)
        while not s.at_end():
            self.statement(s)


# ---------------------------------------------------------------------------------------------------------------
# Output


def cpp_key(value):
    if isinstance(value, int):
        return str(value)
    return 'u"' + value.replace('\\', '\\\\').replace('"', '\\"') + '"'


def cpp_utf16(text):
    out = []
    for unit in struct.unpack(f'<{len(text.encode("utf-16-le")) // 2}H', text.encode('utf-16-le')):
        out.append(chr(unit) if 0x20 <= unit < 0x7F and chr(unit) not in '\\"?' else f'\\x{unit:04X}""')
    return 'u"' + ''.join(out) + '"'


def write_source(compiler, output, script_name):
    lines = [f'// Resources of {script_name}, generated by vexo_rc.py. Do not edit.',
             '#include "plat/Resources.h"', '', 'namespace {', '']
    for i, (_, _, data) in enumerate(compiler.resources):
        body = ','.join(str(b) for b in data) if data else '0'
        lines.append(f'alignas(4) const unsigned char kResource{i}[] = {{{body}}};')
    lines += ['', '}  // namespace', '']
    if compiler.resources:
        entries = [f'    {{{cpp_key(t)}, {cpp_key(n)}, kResource{i}, {len(d)}}}'
                   for i, (t, n, d) in enumerate(compiler.resources)]
        lines.append('PLAT_RESOURCES(\n' + ',\n'.join(entries) + ');')
    if compiler.strings:
        entries = [f'    {{{ident}, {cpp_utf16(text)}}}' for ident, text in sorted(compiler.strings.items())]
        lines.append('PLAT_STRING_TABLE(\n' + ',\n'.join(entries) + ');')
    text = '\n'.join(lines) + '\n'
    if os.path.exists(output):
        with open(output, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    script, output, depfile, base = argv[1:5]
    headers = []
    rest = argv[5:]
    while rest:
        if rest[0] != '--header' or len(rest) < 2:
            print(f'vexo_rc.py: unexpected argument {rest[0]}', file=sys.stderr)
            return 2
        headers.append(rest[1])
        rest = rest[2:]
    compiler = Compiler(script, int(base), headers)
    try:
        compiler.run()
    except ScriptError as e:
        print(f'error: {e}', file=sys.stderr)
        return 1
    write_source(compiler, output, os.path.basename(script))
    with open(depfile, 'w', encoding='utf-8') as f:
        f.write(output.replace(' ', '\\ ') + ': ' + ' '.join(p.replace(' ', '\\ ') for p in compiler.inputs) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
