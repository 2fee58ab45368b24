#!/usr/bin/env python3
"""Runs the await scanner on shapes.txt and checks that it lists exactly the lines marked
"listed: <finding>" there, each with its finding, and none marked "clean"."""
import os, re, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
scanner = os.path.join(here, '..', '..', 'scripts', 'await-scan.py')
sample = os.path.join(here, 'shapes.txt')
out = subprocess.run([sys.executable, scanner, sample], capture_output=True, text=True).stdout
listed = {}
for line in out.splitlines():
    m = re.match(r'.*:(\d+): \[([^\]]*)\]', line)
    if m:
        listed.setdefault(int(m.group(1)), []).append(m.group(2))
failures = []
for no, text in enumerate(open(sample, encoding='utf-8').read().split('\n'), 1):
    want = re.search(r'// listed: (.*)$', text)
    found = ' '.join(listed.get(no, []))
    if want and want.group(1).strip() not in found:
        failures.append(f'line {no}: expected "{want.group(1).strip()}", scanner said "{found}"')
    if text.rstrip().endswith('// clean') and found:
        failures.append(f'line {no}: expected clean, scanner said "{found}"')
print('\n'.join(failures) or 'every shape listed, every clean line left alone')
sys.exit(1 if failures else 0)
