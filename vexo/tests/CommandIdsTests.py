#!/usr/bin/env python3
"""The build's id check: Vexo's sources pass it, and a number planted where a command or text name belongs, or a
second name for a number, makes it fail and name the place.

    CommandIdsTests.py CHECKER VEXO_SOURCE_FOLDER
"""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile
import types
import unittest

CHECKER, SOURCES = sys.argv[1], sys.argv[2]

# The checker loaded once: the planted cases call its main in this process, so the files they share are read once.
_spec = importlib.util.spec_from_file_location('check_command_ids', CHECKER)
checker = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(checker)


def product_files(root):
    """The files the build checks: headers, sources and resource scripts outside the tests' folders."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [name for name in subfolders if name != 'tests']
        found += [os.path.join(folder, name) for name in files if name.endswith(('.h', '.cpp', '.rc'))]
    return sorted(found)


def run_check(files):
    """The check as the build runs it: its exit code and what it wrote on stderr."""
    errors = io.StringIO()
    saved, sys.argv = sys.argv, [CHECKER] + files
    try:
        with contextlib.redirect_stderr(errors):
            code = checker.main()
    finally:
        sys.argv = saved
    return types.SimpleNamespace(returncode=code, stderr=errors.getvalue())


def with_planted(folder, file, old, new):
    """The checked files with one of them replaced by a copy in the folder where old became new."""
    with open(os.path.join(SOURCES, file), encoding='utf-8') as f:
        text = f.read()
    if old not in text:
        raise AssertionError(f'{file} no longer holds {old!r}')
    copy = os.path.join(folder, os.path.basename(file))
    with open(copy, 'w', encoding='utf-8') as f:
        f.write(text.replace(old, new, 1))
    original = os.path.join(SOURCES, file)
    return [copy if path == original else path for path in product_files(SOURCES)]


def assert_each_refused_once(test, cases):
    """Each (what, file, old, new, message) planted alone fails the check with one line that matches message."""
    for what, file, old, new, message in cases:
        with test.subTest(what), tempfile.TemporaryDirectory(prefix='ids-') as folder:
            result = run_check(with_planted(folder, file, old, new))
            test.assertEqual(result.returncode, 1, result.stderr)
            test.assertRegex(result.stderr, message)
            test.assertEqual(len(result.stderr.strip().split('\n')), 1, result.stderr)


def assert_passes(test, file, old, new):
    with tempfile.TemporaryDirectory(prefix='ids-') as folder:
        result = run_check(with_planted(folder, file, old, new))
        test.assertEqual(result.returncode, 0, result.stderr)


class CommandIdCheck(unittest.TestCase):
    def test_sources_pass(self):
        result = subprocess.run([sys.executable, CHECKER] + product_files(SOURCES), capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_planted_numbers_are_refused_by_place_and_name(self):
        cases = [
            ('the scheduler page\'s switch', 'mainwnd/src/PageCommands.cpp', 'case ID_SCHEDULE_DELETE:', 'case 32870:',
             r'PageCommands\.cpp:\d+: 32870 is ID_SCHEDULE_DELETE'),
            ('a message-map entry', 'mainwnd/src/ViewMessages.cpp', 'ON_COMMAND(ID_EXIT,', 'ON_COMMAND(32784,',
             r'ViewMessages\.cpp:\d+: 32784 is ID_EXIT'),
            ('a range of the view\'s message map', 'mainwnd/src/ViewMessages.cpp',
             'ON_COMMAND_RANGE(ID_SORT_NAME, ID_SORT_NAME,', 'ON_COMMAND_RANGE(ID_SORT_NAME, ID_SORT_DATE,',
             r'ViewMessages\.cpp:\d+: the range ID_SORT_NAME to ID_SORT_DATE routes by number'),
            ('a range of the Add Download dialog', 'dialogs/src/AddNewDownload.cpp',
             'ON_COMMAND_RANGE(ID_SETTINGS_PROTOCOL, ID_SETTINGS_PROTOCOL,',
             'ON_COMMAND_RANGE(ID_SETTINGS_PROTOCOL, ID_SETTINGS_INTEGRITY,',
             r'AddNewDownload\.cpp:\d+: the range ID_SETTINGS_PROTOCOL to ID_SETTINGS_INTEGRITY routes by number'),
            ('a sum of numbers', 'mainwnd/src/PageCommands.cpp', 'case ID_SCHEDULE_DELETE:', 'case 32768 + 102:',
             r'PageCommands\.cpp:\d+: 32768 \+ 102 is ID_SCHEDULE_DELETE'),
            ('a sum on the messages\' base', 'mainwnd/src/PageCommands.cpp', 'case ID_SCHEDULE_DELETE:',
             'case WM_APP + 102:', r'PageCommands\.cpp:\d+: WM_APP \+ 102 is ID_SCHEDULE_DELETE'),
            ('a sum on another id, in hexadecimal', 'mainwnd/src/PageCommands.cpp', 'case ID_SCHEDULE_DELETE:',
             'case ID_SCHEDULE_SET_ACTIVE + 0x2:',
             r'PageCommands\.cpp:\d+: ID_SCHEDULE_SET_ACTIVE \+ 0x2 is ID_SCHEDULE_DELETE'),
            ('a difference', 'mainwnd/src/PageCommands.cpp', 'case ID_SCHEDULE_DELETE:', 'case ID_SCHEDULE_PROPERTIES - 1:',
             r'PageCommands\.cpp:\d+: ID_SCHEDULE_PROPERTIES - 1 is ID_SCHEDULE_DELETE'),
            ('a context menu, in hexadecimal', 'mainwnd/src/DownloadListInput.cpp',
             '{IDS_DOWNLOAD_DELETE, ID_DOWNLOAD_DELETE}', '{IDS_DOWNLOAD_DELETE, 0x8011}',
             r'DownloadListInput\.cpp:\d+: 0x8011 is ID_DOWNLOAD_DELETE'),
            ('the menu script', 'mainwnd/res/vexo.rc', '"Start All", ID_GROUP_START_ALL', '"Start All", 32817',
             r'vexo\.rc:\d+: 32817 is ID_GROUP_START_ALL'),
            ('a dialog\'s resource script', 'dialogs/res/frames.rc', 'BUTTON ID_WIZARD_NEXT,', 'BUTTON 32776,',
             r'frames\.rc:\d+: 32776 is ID_WIZARD_NEXT'),
            ('a bitmap of the toolkit, below the command range', 'uikit/art/icons.rc', 'IDB_ICONS22 BITMAP',
             '131 BITMAP', r'icons\.rc:\d+: 131 is IDB_ICONS22'),
            ('a second name of a soft-key bar', 'mainwnd/include/CommandIds.h', '#define IDD_ABOUTBOX 100\n',
             '#define IDD_ABOUTBOX 100\n#define IDR_ABOUT_SOFTKEYS 103\n',
             r'103 has 2 names: (?=.*IDR_ABOUT_SOFTKEYS \(.*CommandIds\.h:\d+\))(?=.*IDR_OK_CANCEL_SOFTKEYS)'),
            ('a second name', 'dialogs/include/AddDownloadIds.h', '#define ID_ADD_SCHEDULER 32833\n',
             '#define ID_ADD_SCHEDULER 32833\n#define ID_ADD_PROTOCOL 32836\n',
             r'32836 has 2 names: (?=.*ID_ADD_PROTOCOL \(.*AddDownloadIds\.h:\d+\))(?=.*ID_SETTINGS_PROTOCOL)'),
        ]
        assert_each_refused_once(self, cases)

    def test_numbers_in_comments_and_texts_are_no_ids(self):
        assert_passes(self, 'mainwnd/src/PageCommands.cpp', 'case ID_SCHEDULE_DELETE:',
                      '/* 32870 */ case ID_SCHEDULE_DELETE:  // 32870\n        (void)u"32870"; (void)\'"\';')


class TextIdCheck(unittest.TestCase):
    """String-table ids: one name each, in TextIds.h, written by that name."""

    def test_planted_text_numbers_and_names_are_refused_by_place_and_name(self):
        header = 'res/include/TextIds.h'
        url = '#define IDS_INVALID_URL 6248\n'
        cases = [
            ('a second name in the header', header, url, url + '#define IDS_BAD_URL 6248\n',
             r'6248 has 2 text names: (?=.*IDS_INVALID_URL \(.*TextIds\.h:\d+\))(?=.*IDS_BAD_URL)'),
            ('a name defined twice', header, url, url + url, r'IDS_INVALID_URL is defined 2 times'),
            ('a name defined outside the header', 'dialogs/src/AddUrlDlg.cpp', '#include "TextIds.h"\n',
             '#include "TextIds.h"\n#define IDS_URL_HINT 6400\n',
             r'AddUrlDlg\.cpp:\d+: IDS_URL_HINT is a string-table id: define it in TextIds\.h'),
            ('a file\'s own constant for a text', 'dialogs/src/AddUrlDlg.cpp', '#include "TextIds.h"\n',
             '#include "TextIds.h"\nconstexpr UINT kInvalidUrl = 6248;\n',
             r'AddUrlDlg\.cpp:\d+: 6248 is IDS_INVALID_URL \(a second name for a text\)'),
            ('an enumeration of texts', 'engine/include/EngineEvents.h', '#include "TextIds.h"\n',
             '#include "TextIds.h"\nenum EngineText : UINT {\n    TEXT_RETRY_IN = 10001,\n};\n',
             r'EngineEvents\.h:\d+: 10001 is IDS_RETRY_IN \(a second name for a text\)'),
            ('a list of texts', 'dialogs/src/SchedulePages.cpp', 'kUnitTexts[] = {IDS_MINUTES,',
             'kUnitTexts[] = {6232,', r'SchedulePages\.cpp:\d+: 6232 is IDS_MINUTES'),
            ('a menu text', 'mainwnd/src/GroupsPane.cpp', 'LoadText(IDS_GROUP_ADD)', 'LoadText(3013)',
             r'GroupsPane\.cpp:\d+: 3013 is IDS_GROUP_ADD'),
            ('one side of a choice', 'mainwnd/src/GroupsPane.cpp', ': IDS_GROUP_PROPERTIES_MENU)', ': 3014)',
             r'GroupsPane\.cpp:\d+: 3014 is IDS_GROUP_PROPERTIES_MENU'),
            ('a message loaded plain', 'manager/src/DeletedList.cpp', 'LoadString(IDS_CANT_DELETE_FILE)',
             'LoadString(10051)', r'DeletedList\.cpp:\d+: 10051 is IDS_CANT_DELETE_FILE'),
            ('a combo box\'s texts', 'dialogs/src/DownloadsHashDlg.cpp', '{IDS_CHOICE_ASK, IDS_CHOICE_RESTART,',
             '{6275, IDS_CHOICE_RESTART,', r'DownloadsHashDlg\.cpp:\d+: 6275 is IDS_CHOICE_ASK'),
            ('a context menu\'s row', 'mainwnd/src/DownloadListInput.cpp', '{IDS_DOWNLOAD_DELETE, ID_DOWNLOAD_DELETE}',
             '{3001, ID_DOWNLOAD_DELETE}', r'DownloadListInput\.cpp:\d+: 3001 is IDS_DOWNLOAD_DELETE'),
            ('an option\'s description', 'mainwnd/src/OptionsPane.cpp', 'IDS_OPTION_HELP_DESCRIPTION, ID_HELP_CONTENTS',
             '5002, ID_HELP_CONTENTS', r'OptionsPane\.cpp:\d+: 5002 is IDS_OPTION_HELP_DESCRIPTION'),
            ('a result\'s text', 'core/src/ResultCodes.cpp', '{INET_TIMEOUT, IDS_INET_TIMEOUT}', '{INET_TIMEOUT, 7008}',
             r'ResultCodes\.cpp:\d+: 7008 is IDS_INET_TIMEOUT'),
            ('a string-table entry', 'res/src/StringTable.cpp', '{IDS_INVALID_URL, u"', '{6248, u"',
             r'StringTable\.cpp:\d+: 6248 is IDS_INVALID_URL \(a string-table entry\)'),
            ('an encoded string-table entry', 'res/src/StringTable.cpp', 'VEXO_ENCODED_TEXT(IDS_GROUP_ADD,',
             'VEXO_ENCODED_TEXT(3013,', r'StringTable\.cpp:\d+: 3013 is IDS_GROUP_ADD \(a string-table entry\)'),
            ('a string-table entry with no name', 'res/src/StringTable.cpp', '{IDS_INVALID_URL, u"',
             '{6250, u"Invalid port"},\n    {IDS_INVALID_URL, u"',
             r'StringTable\.cpp:\d+: string-table id 6250 has no name: give it one in TextIds\.h'),
            ('a soft key\'s text', 'dialogs/res/groups.rc', 'TEXT IDS_OK,', 'TEXT 6202,',
             r'groups\.rc:\d+: 6202 is IDS_OK \(a soft key\'s text\)'),
        ]
        assert_each_refused_once(self, cases)

    def test_numbers_that_are_no_texts_pass(self):
        # An HTTP status, a size and a resource's own id may share a number with a text.
        assert_passes(self, 'mainwnd/src/GroupsPane.cpp', '#include "TextIds.h"\n',
                      '#include "TextIds.h"\nconstexpr int kRowHeight = 110;\nconstexpr UINT IDD_SPARE = 6248;\n'
                      'const int kStatus[] = {301, 302};  // LoadText(3013)\n')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
