#!/usr/bin/env python3
"""Refuses a command id written as a bare number where the id has a name, and a number with two names, so that a
renumbered id cannot leave a menu, a message map or a switch behind. Run at build time by vexo/CMakeLists.txt.

    check_command_ids.py [--stamp FILE] FILE...

Names are the "#define ID_NAME number" and "constexpr TYPE ID_NAME = number" lines of the files given, with a
number in the command range (0x8000 to 0xFFFF: below it a number is as likely a size or a count as an id). A name
defined by another name (a span's bound, such as ID_FIRST_COMMAND) is no second name. Every other decimal or
hexadecimal number outside comments and texts whose value has a name is refused, and so is a sum or difference of
numbers and names that comes to a named id (`32768 + 102`, `WM_APP + 102`, `ID_SORT_NAME + 1`): write the name.
A message map's ON_COMMAND_RANGE or ON_UPDATE_COMMAND_UI_RANGE routes by number: an id renumbered out of it would
lose its handler without a word, so a range is refused unless its two bounds are one id, or both are a span's
bounds. In a resource script, the number that opens a statement is a resource's own id whatever its range: it is
refused where a resource name (IDB_, IDR_, IDD_, IDI_ ...) has its value. Two IDR_ names (menus, soft-key bars,
accelerators) with one number are refused as a command id's are.

String-table ids have one name each, "#define IDS_NAME number", in TextIds.h alone: a name defined elsewhere or
twice, or a number with two IDS_ names, is refused. Their numbers are small and shared with sizes, HTTP statuses and
resource ids, so a text id's number is refused only where a text is meant: a string-table entry (which must have a
name), an argument of the functions that load texts or fill lists from them, a soft key's TEXT, a UINT constant or
TEXT_ enumerator other than an ID..._ name, a table row that names an id, and a line that names a text. On success
the stamp file is written.
"""
import argparse
import functools
import os
import re
import sys

COMMAND_FIRST, COMMAND_LAST = 0x8000, 0xFFFF

NUMBER = r'(0[xX][0-9a-fA-F]+|[0-9]+)[uUlL]*'
DEFINITION = re.compile(r'^\s*(?:#\s*define\s+(ID_\w+)\s+' + NUMBER + r'\s*(?://.*|/\*.*)?$'
                        r'|(?:inline\s+)?(?:static\s+)?constexpr\s+[\w:]+\s+(ID_\w+)\s*=\s*' + NUMBER + r'\s*;)')
DIGIT = re.compile(r'\d')
LITERAL = re.compile(r'(?<![\w.])' + NUMBER + r'(?![\w.])')
RESOURCE_DEFINITION = re.compile(r'^\s*(?:#\s*define\s+(ID[A-Z]_\w+)\s+' + NUMBER + r'\s*(?://.*|/\*.*)?$'
                                 r'|(?:inline\s+)?(?:static\s+)?constexpr\s+[\w:]+\s+(ID[A-Z]_\w+)\s*=\s*' + NUMBER +
                                 r'\s*;)')
# "130 BITMAP ...", "103 SHMENUBAR": a statement of a resource script that names its resource by number.
RESOURCE_STATEMENT = re.compile(r'^\s*' + NUMBER + r'\s+[A-Za-z_]')


# The layer's message bases, which a command id must not be counted from.
KNOWN_BASES = {'WM_APP': 0x8000, 'WM_USER': 0x0400}
# "ID_A, ID_B" of a message map's range.
RANGE = re.compile(r'\bON_(?:COMMAND|UPDATE_COMMAND_UI)_RANGE\s*\(\s*(\w+)\s*,\s*(\w+)\s*,')
# "#define ID_FIRST_COMMAND ID_NEW_DOWNLOAD": a name that stands for another name.
SPAN_BOUND = re.compile(r'^\s*#\s*define\s+(ID_\w+)\s+(ID_\w+)\s*(?://.*|/\*.*)?$')
OPERAND = r'(0[xX][0-9a-fA-F]+|[0-9]+|[A-Za-z_]\w*)[uUlL]*'
SUM = re.compile(r'(?<![\w.])' + OPERAND + r'\s*([-+])\s*' + OPERAND + r'(?![\w.(])')


def value_of(text):
    return int(text, 16) if text[:2].lower() == '0x' else int(text)


# Comments, texts and characters, in the order the compiler meets them.
HIDDEN = re.compile(r'//[^\n]*|/\*.*?(?:\*/|$)|"(?:\\.|[^"\\\n])*"?|\'(?:\\.|[^\'\\\n])*\'?', re.DOTALL)


@functools.lru_cache(maxsize=None)
def code_lines(path):
    """The file's lines with comments and the insides of texts and characters blanked out; line numbers kept."""
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    return HIDDEN.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text).split('\n')


def collect_definitions(files, pattern, wanted, named=lambda name: True):
    """number -> [(name, where)] for the definitions in the files that match pattern with a value and name wanted."""
    names = {}
    for path in files:
        for number, line in enumerate(code_lines(path), 1):
            m = pattern.match(line)
            if not m:
                continue
            name, literal = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
            value = value_of(literal)
            if wanted(value) and named(name):
                names.setdefault(value, []).append((name, f'{path}:{number}'))
    return names


def collect_names(files):
    """number -> [(name, where)] for the command-range definitions in the files."""
    return collect_definitions(files, DEFINITION, lambda value: COMMAND_FIRST <= value <= COMMAND_LAST)


def resource_script_faults(files):
    """Resource scripts' statements that open with a number a resource name stands for."""
    resources = collect_definitions(files, RESOURCE_DEFINITION, lambda value: True)
    faults = []
    for path in (p for p in files if p.endswith('.rc')):
        for number, line in enumerate(code_lines(path), 1):
            m = RESOURCE_STATEMENT.match(line)
            if m and value_of(m.group(1)) in resources:
                faults.append(f'{path}:{number}: {m.group(1)} is {resources[value_of(m.group(1))][0][0]}: '
                              'write the name')
    return faults


def second_names(names, what='names'):
    faults = []
    for value, defined in sorted(names.items()):
        distinct = sorted({name for name, _ in defined})
        if len(distinct) > 1:
            where = ', '.join(f'{name} ({place})' for name, place in defined)
            faults.append(f'{value} has {len(distinct)} {what}: {where}; keep one')
    return faults


def span_bounds(files):
    """The names that stand for another name: the bounds of a span of ids."""
    bounds = set()
    for path in files:
        for line in code_lines(path):
            m = SPAN_BOUND.match(line)
            if m:
                bounds.add(m.group(1))
    return bounds


def range_faults(files, bounds):
    """Message-map ranges that route by number."""
    faults = []
    for path in files:
        for number, line in enumerate(code_lines(path), 1):
            for m in RANGE.finditer(line):
                first, last = m.group(1), m.group(2)
                if first == last or (first in bounds and last in bounds):
                    continue
                faults.append(f'{path}:{number}: the range {first} to {last} routes by number, and an id numbered '
                              'outside it loses its handler: list each id')
    return faults


def operand_value(text, values):
    if text[0].isdigit():
        return value_of(text)
    return values.get(text)


def sum_faults(files, names):
    """Sums and differences that come to a named id."""
    values = dict(KNOWN_BASES)
    for value, defined in names.items():
        for name, _ in defined:
            values[name] = value
    faults = []
    for path in files:
        for number, line in enumerate(code_lines(path), 1):
            for m in SUM.finditer(line):
                left, sign, right = m.group(1), m.group(2), m.group(3)
                a, b = operand_value(left, values), operand_value(right, values)
                if a is None or b is None or (left in values and right in values):
                    continue
                total = a + b if sign == '+' else a - b
                if total in names:
                    faults.append(f'{path}:{number}: {left} {sign} {right} is {names[total][0][0]}: write the name')
    return faults

# String-table ids: each has one name, IDS_..., defined in the one header below and written by that name.
TEXT_HEADER = 'TextIds.h'
TEXT_DEFINITION = re.compile(r'^\s*(?:#\s*define\s+(IDS_\w+)\s+' + NUMBER + r'\s*(?://.*|/\*.*)?$'
                             r'|(?:inline\s+)?(?:static\s+)?constexpr\s+[\w:]+\s+(IDS_\w+)\s*=\s*' + NUMBER + r'\s*;)')
# Places whose number is a text id whatever its value's other meanings: the functions that load a text or fill a
# list from texts, a string-table entry, and a soft key's text in a resource script.
TEXT_CALL = re.compile(r'\b(?:LoadText|LoadPlainText|LoadString|loadText|loadString|plainText|ResourceText|'
                       r'FillCombo|fillCombo)\s*\(')
TABLE_ENTRY = re.compile(r'(?:^\s*(?:PLAT_STRING_TABLE\s*\(\s*)?\{|\bVEXO_ENCODED_TEXT\s*\()\s*' + NUMBER + r'\s*,')
SOFT_KEY_TEXT = re.compile(r'\bTEXT\s+' + NUMBER + r'\b')
# A constant that gives a text id a second name: "constexpr UINT kInvalidUrl = 6248;", "#define TEXT_X 10001",
# "TEXT_X = 10001," or a list of them. Names of resources, commands and controls (ID..._) share numbers with
# texts by right.
TEXT_CONSTANT = re.compile(r'^\s*(?:(?:inline\s+)?(?:static\s+)?constexpr\s+UINT\s+(\w+)\s*(\[\w*\])?\s*=|'
                           r'#\s*define\s+(\w+)\s+(?=\d)|(TEXT_\w+)\s*=)')
# "{<number>, ID_...}": a row of a menu or option table whose text is written by number.
ROW = re.compile(r'\{[^{}]*\}')


def text_names(files):
    """number -> [(name, where)] and name -> [where] of the IDS_ definitions in the files."""
    by_number, by_name = {}, {}
    for path in files:
        for number, line in enumerate(code_lines(path), 1):
            m = TEXT_DEFINITION.match(line)
            if not m:
                continue
            name, literal = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
            by_number.setdefault(value_of(literal), []).append((name, f'{path}:{number}'))
            by_name.setdefault(name, []).append(f'{path}:{number}')
    return by_number, by_name


def text_definition_faults(by_number, by_name):
    faults = []
    for name, places in sorted(by_name.items()):
        for place in places:
            if os.path.basename(place.rsplit(':', 1)[0]) != TEXT_HEADER:
                faults.append(f'{place}: {name} is a string-table id: define it in {TEXT_HEADER} alone')
        if len(places) > 1:
            faults.append(f'{name} is defined {len(places)} times ({", ".join(places)}): keep one')
    return faults + second_names(by_number, 'text names')


def call_spans(line):
    """The argument text of each text-loading call on the line (to its closing parenthesis or the line's end)."""
    for m in TEXT_CALL.finditer(line):
        depth, start = 1, m.end()
        for i in range(start, len(line)):
            depth += {'(': 1, ')': -1}.get(line[i], 0)
            if depth == 0:
                yield line[start:i]
                break
        else:
            yield line[start:]


def text_number_faults(files, by_number):
    """Text ids written by number where the place or the line says a text is meant."""
    found = {}

    def refuse(path, number, literal, why):
        value = value_of(literal)
        if value in by_number and (path, number, literal) not in found:
            found[(path, number, literal)] = (f'{path}:{number}: {literal} is {by_number[value][0][0]}{why}: '
                                              'write the name')

    for path in files:
        if os.path.basename(path) == TEXT_HEADER:
            continue
        string_table = any('PLAT_STRING_TABLE' in line for line in code_lines(path))
        for number, line in enumerate(code_lines(path), 1):
            if not DIGIT.search(line) or TEXT_DEFINITION.match(line):
                continue
            for m in TABLE_ENTRY.finditer(line) if string_table else ():
                if value_of(m.group(1)) not in by_number:
                    found[(path, number, m.group(1))] = (f'{path}:{number}: string-table id {m.group(1)} has no name: '
                                                         f'give it one in {TEXT_HEADER}')
                refuse(path, number, m.group(1), ' (a string-table entry)')
            if path.endswith('.rc'):
                for m in SOFT_KEY_TEXT.finditer(line):
                    refuse(path, number, m.group(1), ' (a soft key\'s text)')
                continue
            for span in call_spans(line):
                for m in LITERAL.finditer(span):
                    refuse(path, number, m.group(1), '')
            constant = TEXT_CONSTANT.match(line)
            if constant and not (constant.group(1) or constant.group(3) or '').startswith('ID'):
                for m in LITERAL.finditer(line[constant.end():]):
                    refuse(path, number, m.group(1), ' (a second name for a text)')
            for row in ROW.finditer(line):
                if re.search(r'\bIDS?_\w', row.group(0)):
                    for m in LITERAL.finditer(row.group(0)):
                        refuse(path, number, m.group(1), '')
            if re.search(r'\bIDS_\w', line):
                for m in LITERAL.finditer(line):
                    refuse(path, number, m.group(1), ' beside a text name')
    return list(found.values())


def text_faults(files):
    by_number, by_name = text_names(files)
    return text_definition_faults(by_number, by_name) + text_number_faults(files, by_number)


def check(files):
    names = collect_names(files)
    faults = second_names(names)
    faults += second_names(collect_definitions(files, RESOURCE_DEFINITION, lambda value: True,
                                               lambda name: name.startswith('IDR_')))
    for path in files:
        for number, line in enumerate(code_lines(path), 1):
            if not DIGIT.search(line) or DEFINITION.match(line):
                continue
            for m in LITERAL.finditer(line):
                value = value_of(m.group(1))
                if value in names:
                    faults.append(f'{path}:{number}: {m.group(1)} is {names[value][0][0]}: write the name')
    faults += range_faults(files, span_bounds(files))
    faults += sum_faults(files, names)
    return faults + resource_script_faults(files) + text_faults(files)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--stamp')
    parser.add_argument('files', nargs='+')
    args = parser.parse_args()
    faults = check(args.files)
    for fault in faults:
        print(f'error: {fault}', file=sys.stderr)
    if faults:
        return 1
    if args.stamp:
        with open(args.stamp, 'w', encoding='utf-8') as f:
            f.write('command ids by name\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
