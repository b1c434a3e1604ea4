#!/usr/bin/env python3
"""The layout check reports what it is there for, on a small tree that has each fault once,
and finds nothing in a tree that has none."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_layout.py')
FIXTURE = os.path.join(HERE, 'fixture')


def run(root, folders):
    result = subprocess.run([sys.executable, CHECK, root, folders], capture_output=True,
                            text=True)
    return result.returncode, result.stdout.splitlines()


class LayoutCheck(unittest.TestCase):
    def test_each_fault_of_the_fixture_is_reported(self):
        code, lines = run(FIXTURE, os.path.join(FIXTURE, 'folders.txt'))
        self.assertEqual(code, 1)
        self.assertIn('low/low.h:3 includes high/high.h: low does not stand on high', lines)
        self.assertIn('high/calls_linux.cpp:2 includes <unistd.h>: only host/ (and tools/) '
                      'may call Linux', lines)
        self.assertIn('include circle between folders: high -> low -> high', lines)
        self.assertIn('include circle between files: cycle/first.h -> cycle/second.h -> '
                      'cycle/first.h', lines)
        self.assertIn('include circle between files: high/high.h -> low/low.h -> high/high.h',
                      lines)
        self.assertEqual(len(lines), 5, lines)

    def test_folders_that_stand_on_each_other_are_refused(self):
        with tempfile.TemporaryDirectory() as root:
            folders = os.path.join(root, 'folders.txt')
            with open(folders, 'w') as f:
                f.write('a b\nb a\n')
            code, lines = run(root, folders)
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 1)
        self.assertIn('stand on each other in a circle', lines[0])

    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'low'))
            os.makedirs(os.path.join(root, 'high'))
            with open(os.path.join(root, 'low', 'low.h'), 'w') as f:
                f.write('#pragma once\n#include <cstdint>\n')
            with open(os.path.join(root, 'high', 'high.cpp'), 'w') as f:
                f.write('#include "low/low.h"\n#include "high.h"\n')
            with open(os.path.join(root, 'high', 'high.h'), 'w') as f:
                f.write('#pragma once\n#include "low/low.h"\n')
            folders = os.path.join(root, 'folders.txt')
            with open(folders, 'w') as f:
                f.write('low\nhigh low\n')
            self.assertEqual(run(root, folders), (0, []))


if __name__ == '__main__':
    unittest.main()
