#!/usr/bin/env python3
"""The generated seeds: fuzz_make_seeds writes them with the program's writers as they are now, each for a fuzz
target that exists, and none of them is also kept in the tree, where it would fall behind the writers.

    SeedsTests.py FUZZ_MAKE_SEEDS FUZZ_SOURCE_FOLDER
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR, FUZZ = sys.argv[1], sys.argv[2]


def fuzz_targets():
    with open(os.path.join(FUZZ, 'CMakeLists.txt'), encoding='utf-8') as f:
        return set(re.findall(r'^vexo_add_fuzzer\((\w+) ', f.read(), re.MULTILINE))


class GeneratedSeeds(unittest.TestCase):
    def test_every_seed_is_made_for_a_target_and_kept_nowhere_else(self):
        with tempfile.TemporaryDirectory(prefix='fuzz-seeds-') as folder:
            result = subprocess.run([GENERATOR, folder], capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            made = sorted(os.listdir(folder))
            self.assertNotEqual(made, [])
            self.assertEqual(sorted(set(made) - fuzz_targets()), [], 'seeds for targets that do not exist')
            for target in made:
                for name in os.listdir(os.path.join(folder, target)):
                    kept = os.path.join(FUZZ, 'corpus', target, name)
                    self.assertFalse(os.path.exists(kept), f'{kept} is generated: the generator is its only source')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
