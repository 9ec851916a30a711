"""The layering of the native side, held to its one list (cmake/layers.txt).

cmake/Layers.cmake refuses, at configuration, every link the list does not allow and writes
the links in use and each folder's include directories to layers_in_use.txt. This test adds
what the configuration cannot see:
- every `#include "..."` of every C++ file names a header of the file's own folder or of a
  folder the list lets that folder reach (the tests of a folder may also include testing/);
- every use the list allows is in use (a link or an include), so the list names no stale edge;
- README.md draws exactly the list.

    python3 testing/layers_test.py SOURCE_DIR BUILD_DIR/layers_in_use.txt
"""

import os
import re
import sys
import tempfile
import unittest

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def read_layers(list_path):
    """The list as (folder, [folders it uses]) pairs, in its order."""
    layers = []
    with open(list_path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            folder, _, uses = line.partition(":")
            layers.append((folder.strip(), uses.split()))
    return layers


def reach(uses, folder):
    """Every folder that `folder` reaches along the list, itself excluded."""
    seen, todo = set(), list(uses.get(folder, []))
    while todo:
        next_folder = todo.pop()
        if next_folder not in seen:
            seen.add(next_folder)
            todo.extend(uses.get(next_folder, []))
    return seen


def read_in_use(in_use_path):
    """The links between folders and each folder's include directories, as configured."""
    links, include_dirs = set(), []
    with open(in_use_path, encoding="utf-8") as f:
        for line in f:
            kind, _, rest = line.strip().partition(" ")
            if kind == "link":
                links.add(tuple(rest.split()))
            elif kind == "include_dir":
                include_dirs.append(tuple(rest.split(" ", 1)))
    return links, include_dirs


def source_files(root, folders):
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = [d for d in dirnames if d != "node_modules"]
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, name)


def folder_of(root, path):
    """The first part of `path` below `root` and whether `path` lies in a tests folder; None
    for a path outside `root`."""
    rel = os.path.relpath(os.path.realpath(path), os.path.realpath(root))
    if rel.startswith(".."):
        return None, False
    parts = rel.split(os.sep)
    return parts[0], "tests" in parts[:-1]


def folder_of_include(root, including, name, include_dirs):
    """The folder of the header an include names, found as the compiler finds it: beside the
    including file first, then in the include directories (a folder's generated headers count
    as its own); None for a header of the system."""
    if os.path.isfile(os.path.join(os.path.dirname(including), name)):
        return folder_of(root, including)[0]
    for folder, base in include_dirs:
        if os.path.isfile(os.path.join(base, name)):
            return folder
    return None


def check(root, list_path, in_use_path):
    """The faults of the tree against the list, one text each."""
    layers = read_layers(list_path)
    uses = dict(layers)
    links, include_dirs = read_in_use(in_use_path)
    used = set(links)
    faults = []
    for path in source_files(root, uses):
        folder, is_test = folder_of(root, path)
        allowed = {folder} | reach(uses, folder) | ({"testing"} if is_test else set())
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = folder_of_include(root, path, match.group(1), include_dirs)
                if target is None or target == folder:
                    continue
                if not is_test:
                    used.add((folder, target))
                if target not in allowed:
                    who = f"the tests of {folder}/" if is_test else f"{folder}/"
                    faults.append(
                        f"{os.path.relpath(path, root)}:{number} includes {match.group(1)} "
                        f"({target}/), a use that {os.path.relpath(list_path, root)} does not "
                        f"allow: {who} may use {' '.join(sorted(allowed - {folder})) or 'nothing'}")
    for folder, folder_uses in layers:
        for target in folder_uses:
            if (folder, target) not in used:
                faults.append(f"{os.path.relpath(list_path, root)} lets {folder}/ use {target}/, "
                              "which no link and no include does: drop it from the list")
    return faults


def drawing(layers):
    """The README's picture of the list: one line per folder that uses others."""
    width = max(len(folder) for folder, _ in layers)
    return "".join(f"    {folder:<{width}} -> {', '.join(folder_uses)}\n"
                   for folder, folder_uses in layers if folder_uses)


def check_readme(readme_path, layers):
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    expected = drawing(layers)
    drawn = [line for line in readme.splitlines(keepends=True)
             if re.match(r"    \w+ +-> ", line)]
    if expected in readme and len(drawn) == expected.count("\n"):
        return []
    return [f"{readme_path} does not draw the list of allowed uses; its drawing should read:\n"
            + expected]


class TheTree(unittest.TestCase):
    def test_includes_keep_to_the_list_and_the_list_names_only_uses(self):
        faults = check(SOURCE_DIR, LIST, IN_USE)
        self.assertEqual(faults, [], "\n".join(faults))

    def test_readme_draws_the_list(self):
        faults = check_readme(os.path.join(SOURCE_DIR, "README.md"), read_layers(LIST))
        self.assertEqual(faults, [], "\n".join(faults))


class TheCheck(unittest.TestCase):
    """The checks themselves, over a small tree: high/ and beside/ above low/."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("layers.txt", "high: low\nbeside: low\nlow:\n")
        self.write("low/src/low/low.h", "#pragma once\n")
        self.write("high/src/high/high.h", '#include "low/low.h"\n')
        self.write("beside/src/beside/beside.h", '#include "low/low.h"\n#include <vector>\n')
        self.write("high/tests/high_test.cpp",
                   '#include "high/high.h"\n#include "helper.h"\n#include "build_config.h"\n')
        self.write("high/tests/helper.h", "")
        self.write("in_use.txt", "".join(
            f"include_dir {f} {self.root}/{f}/src\n" for f in ("high", "beside", "low")))

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def faults(self):
        return check(self.root, os.path.join(self.root, "layers.txt"),
                     os.path.join(self.root, "in_use.txt"))

    def test_a_tree_that_keeps_to_the_list_passes(self):
        self.assertEqual(self.faults(), [])

    def test_an_include_sideways_upwards_or_from_a_test_is_refused(self):
        cases = [
            ("beside/src/beside/more.cpp", '#include "high/high.h"\n',
             "beside/src/beside/more.cpp:1 includes high/high.h (high/), a use that layers.txt "
             "does not allow: beside/ may use low"),
            ("low/src/low/up.cpp", '// why\n#include "beside/beside.h"\n',
             "low/src/low/up.cpp:2 includes beside/beside.h (beside/), a use that layers.txt "
             "does not allow: low/ may use nothing"),
            ("high/tests/beside_test.cpp", '#include "beside/beside.h"\n',
             "high/tests/beside_test.cpp:1 includes beside/beside.h (beside/), a use that "
             "layers.txt does not allow: the tests of high/ may use low testing"),
        ]
        for rel, text, fault in cases:
            with self.subTest(rel):
                self.write(rel, text)
                self.assertEqual(self.faults(), [fault])
                os.remove(os.path.join(self.root, rel))

    def test_an_allowed_use_that_nothing_makes_is_named(self):
        self.write("layers.txt", "high: beside low\nbeside: low\nlow:\n")
        self.assertEqual(self.faults(), [
            "layers.txt lets high/ use beside/, which no link and no include does: drop it "
            "from the list"])
        with open(os.path.join(self.root, "in_use.txt"), "a", encoding="utf-8") as f:
            f.write("link high beside\n")
        self.assertEqual(self.faults(), [])

    def test_the_readme_must_draw_every_line_and_no_other(self):
        layers = read_layers(os.path.join(self.root, "layers.txt"))
        right = "Layers:\n\n" + drawing(layers) + "\nMore.\n"
        self.assertEqual(drawing(layers), "    high   -> low\n    beside -> low\n")
        for text, ok in [(right, True),
                         (right.replace("beside -> low", "beside -> low, high"), False),
                         (right.replace("    beside -> low\n", ""), False),
                         (right + "\n    tools  -> high\n", False)]:
            self.write("README.md", text)
            faults = check_readme(os.path.join(self.root, "README.md"), layers)
            self.assertEqual(faults == [], ok, text)


if __name__ == "__main__":
    SOURCE_DIR, IN_USE = sys.argv[1], sys.argv[2]
    LIST = os.path.join(SOURCE_DIR, "cmake", "layers.txt")
    unittest.main(argv=sys.argv[:1], verbosity=2)
