#!/usr/bin/env python3
"""Checks the #include lines of the source tree against the folder layering.

usage: check_layout.py ROOT FOLDERS_TXT

FOLDERS_TXT has one line a folder: its name, then the folders it stands on (the build writes
it from the one place the layering is written down). Reported, each on a line of its own:
- an include of a folder that the including folder does not stand on (directly or through
  the folders it stands on): an upward or sideways arrow;
- an include circle between files, and one between folders;
- a Linux system header included above the host (only host/ and the command-line programs in
  tools/ may call Linux).
A program's entry (NAME_main.cpp) stands above everything its program links: only the circles
are checked for it.
Exit status 1 when anything was reported, 0 otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Headers of the operating system rather than of C++: what only the host may reach for.
LINUX_HEADERS = re.compile(
    r'^(unistd|fcntl|poll|termios|signal|csignal|dirent|langinfo|pwd|pty|dlfcn|spawn|'
    r'curses|ncurses|term|termkey|strings|sched|pthread)\.h$|^(csignal)$|^(sys|linux|arpa|netinet)/')
MAY_CALL_LINUX = {'host', 'tools'}


def read_graph(path):
    graph = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if words:
                graph[words[0]] = words[1:]
    return graph


def stands_on(graph):
    below = {}

    def visit(folder, path):
        if folder in below:
            return below[folder]
        if folder in path:
            raise ValueError(' -> '.join(path + [folder]))
        result = set()
        for dependency in graph.get(folder, []):
            result.add(dependency)
            result |= visit(dependency, path + [folder])
        below[folder] = result
        return result

    for folder in graph:
        visit(folder, [])
    return below


def sources(root, folders):
    for folder in sorted(folders):
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            if name.endswith(('.h', '.cpp')):
                yield folder + '/' + name


def includes(root, source):
    with open(os.path.join(root, source), encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def find_circles(edges):
    """The strongly connected parts of more than one node (or a node on itself), each as a
    list of nodes in a circle, by Tarjan's algorithm."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    circles = []
    counter = [0]

    def connect(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                connect(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            part = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.append(member)
                if member == node:
                    break
            if len(part) > 1 or node in edges.get(node, ()):
                circles.append(circle_through(sorted(part), edges))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            connect(node)
    return circles


def circle_through(part, edges):
    """One circle inside a strongly connected part, starting at its first node."""
    members = set(part)
    start = part[0]
    path = [start]
    seen = {start}
    while True:
        nexts = sorted(t for t in edges.get(path[-1], ()) if t in members)
        if start in nexts and len(path) > 1 or nexts == [start]:
            return path + [start]
        unseen = [t for t in nexts if t not in seen]
        target = unseen[0] if unseen else start
        if target == start:
            return path + [start]
        path.append(target)
        seen.add(target)


def check(root, graph):
    problems = []
    try:
        below = stands_on(graph)
    except ValueError as circle:
        return ['folders.txt: the folders stand on each other in a circle: %s' % circle]
    file_edges = {}
    folder_edges = {}
    for source in sources(root, graph):
        folder = source.split('/')[0]
        file_edges.setdefault(source, set())
        for number, kind, name in includes(root, source):
            where = '%s:%d' % (source, number)
            if kind == '<':
                if folder not in MAY_CALL_LINUX and LINUX_HEADERS.search(name):
                    problems.append('%s includes <%s>: only host/ (and tools/) may call Linux'
                                    % (where, name))
                continue
            target_folder = name.split('/')[0] if '/' in name else folder
            target = name if '/' in name else folder + '/' + name
            if target_folder not in graph:
                continue
            entry = source.endswith('_main.cpp')
            if not entry and target_folder != folder and target_folder not in below[folder]:
                problems.append('%s includes %s: %s does not stand on %s'
                                % (where, name, folder, target_folder))
            if os.path.exists(os.path.join(root, target)):
                file_edges[source].add(target)
            if target_folder != folder and not entry:
                folder_edges.setdefault(folder, set()).add(target_folder)
    for circle in find_circles(folder_edges):
        problems.append('include circle between folders: ' + ' -> '.join(circle))
    for circle in find_circles(file_edges):
        problems.append('include circle between files: ' + ' -> '.join(circle))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root, folders = sys.argv[1], sys.argv[2]
    problems = check(root, read_graph(folders))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
