"""The layering of the native side, held to its one list (cmake/layers.txt).

cmake/Layers.cmake refuses, at configuration, every link the list does not allow and writes
the links in use and each folder's include directories to layers_in_use.txt. This test adds
what the configuration cannot see:
- every `#include "..."` and `#include <...>` of every C++ file names a header of the file's
  own folder or of a folder the list lets that folder reach (the tests of a folder may also
  include testing/). Each include is resolved to the file the compiler would read: beside the
  including file (for "..." only), then along the include directories of the build's
  compile_commands.json and layers_in_use.txt; the folder judged is the one that file lies
  in, whatever path led there. Headers of the system (found nowhere in the tree) are fine;
- every use the list allows is in use (a link or an include), so the list names no stale edge;
- README.md draws exactly the list.

    python3 testing/layers_test.py SOURCE_DIR BUILD_DIR/layers_in_use.txt

compile_commands.json is read from beside layers_in_use.txt (the build exports it).
"""

import json
import os
import re
import shlex
import sys
import tempfile
import unittest

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
# The compiler options that add an include directory, in the order the compiler searches them.
INCLUDE_OPTIONS = ("-iquote", "-I", "-isystem", "-idirafter")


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


def include_options(arguments, directory):
    """The include directories one compile command adds, in the order the compiler searches
    them (-iquote, -I, -isystem, -idirafter), as (directory, for "..." includes only) pairs."""
    found = {option: [] for option in INCLUDE_OPTIONS}
    at = 0
    while at < len(arguments):
        argument = arguments[at]
        at += 1
        # The longest option first: "-isystem..." is not "-I" with "system...".
        for option in sorted(INCLUDE_OPTIONS, key=len, reverse=True):
            if argument == option and at < len(arguments):
                value = arguments[at]
                at += 1
            elif argument.startswith(option) and argument != option:
                value = argument[len(option):]
            else:
                continue
            found[option].append(os.path.realpath(os.path.join(directory, value)))
            break
    return [(d, option == "-iquote") for option in INCLUDE_OPTIONS for d in found[option]]


def read_compile_commands(path):
    """Each compiled file's include directories (see include_options), by its real path."""
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    by_file = {}
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        directory = entry.get("directory", ".")
        source = os.path.realpath(os.path.join(directory, entry["file"]))
        by_file.setdefault(source, []).extend(include_options(arguments, directory))
    return by_file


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
    if rel == ".." or rel.startswith(".." + os.sep):
        return None, False
    parts = rel.split(os.sep)
    return parts[0], "tests" in parts[:-1]


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


class Includes:
    """Finds the file an include names as the compiler does, and the folder that file is
    part of."""

    def __init__(self, root, folders, include_dirs, compile_commands):
        self.root = os.path.realpath(root)
        self.folders = set(folders)
        # A directory a folder declares for its users outside the source folders (the build
        # tree's generated headers): what lies there is that folder's own.
        self.declared = []
        for folder, base in include_dirs:
            base = os.path.realpath(base)
            if folder_of(self.root, base)[0] not in self.folders:
                self.declared.append((base, folder))
        self.by_file = compile_commands
        # A file no compile command names (a header, a target of another build) is searched
        # for along the directories of its own folder's compiled files, then of every other.
        by_folder = {}
        for source, dirs in compile_commands.items():
            folder, is_test = folder_of(self.root, source)
            by_folder.setdefault((folder, is_test), []).extend(dirs)
            by_folder.setdefault((folder, None), []).extend(dirs)
            by_folder.setdefault((None, None), []).extend(dirs)
        by_folder.setdefault((None, None), []).extend(
            (os.path.realpath(base), False) for _, base in include_dirs)
        self.by_folder = by_folder
        self.last = (None, [])

    def search_dirs(self, including):
        real = os.path.realpath(including)
        folder, is_test = folder_of(self.root, real)
        dirs = list(self.by_file.get(real, []))
        for key in ((folder, is_test), (folder, None), (None, None)):
            dirs.extend(self.by_folder.get(key, []))
        return list(dict.fromkeys(dirs))

    def resolve(self, including, name, quoted):
        """The real path of the file `#include "name"` (or <name>) in `including` reads, or
        None when the tree has no such file (a header of the system)."""
        if self.last[0] != including:  # the includes of one file come one after another
            self.last = (including, self.search_dirs(including))
        candidates = []
        if quoted:
            candidates.append(os.path.dirname(os.path.realpath(including)))
        candidates.extend(d for d, quoted_only in self.last[1] if quoted or not quoted_only)
        for base in candidates:
            path = os.path.join(base, name)
            if os.path.isfile(path):
                return os.path.realpath(path)
        return None

    def folder(self, path):
        """The folder of the tree a found file is part of; None outside the tree."""
        for base, folder in self.declared:
            if inside(path, base):
                return folder
        return folder_of(self.root, path)[0]


def check(root, list_path, in_use_path, compile_commands_path=None):
    """The faults of the tree against the list, one text each."""
    layers = read_layers(list_path)
    uses = dict(layers)
    links, include_dirs = read_in_use(in_use_path)
    compile_commands = read_compile_commands(compile_commands_path) \
        if compile_commands_path else {}
    includes = Includes(root, uses, include_dirs, compile_commands)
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
                quoted = match.group(1) is not None
                name = match.group(1) if quoted else match.group(2)
                found = includes.resolve(path, name, quoted)
                target = includes.folder(found) if found else None
                if target is None or target == folder:
                    continue
                if not is_test:
                    used.add((folder, target))
                if target not in allowed:
                    who = f"the tests of {folder}/" if is_test else f"{folder}/"
                    faults.append(
                        f"{os.path.relpath(path, root)}:{number} includes {name} "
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
        faults = check(SOURCE_DIR, LIST, IN_USE, COMPILE_COMMANDS)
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
        self.write("low/src/low/low.cpp", '#include "low/low.h"\n#include <string>\n')
        self.write("high/src/high/high.h", '#include "low/low.h"\n#include <build_config.h>\n')
        self.write("high/src/high/high.cpp", '#include "high/high.h"\n')
        self.write("beside/src/beside/beside.h", '#include "low/low.h"\n#include <vector>\n')
        self.write("high/tests/high_test.cpp",
                   '#include "high/high.h"\n#include "helper.h"\n#include "build_config.h"\n')
        self.write("high/tests/helper.h", "")
        # A header the build generates, which low/ declares for its users.
        self.write("build/generated/build_config.h", "")
        self.write("build/in_use.txt", "".join(
            f"include_dir {f} {self.root}/{f}/src\n" for f in ("high", "beside", "low"))
            + f"include_dir low {self.root}/build/generated\n")
        # Each compiled file with the include directories its target gives it, in the two
        # forms a compile database takes (one command line, or its arguments).
        src = {f: os.path.join(self.root, f, "src") for f in ("high", "beside", "low")}
        generated = os.path.join(self.root, "build/generated")
        self.commands = [
            {"directory": os.path.join(self.root, "build"), "file": "../low/src/low/low.cpp",
             "command": f"c++ -I{src['low']} -isystem {generated} -c ../low/src/low/low.cpp"},
            {"directory": os.path.join(self.root, "build"), "file": "../high/src/high/high.cpp",
             "arguments": ["c++", "-I", src["high"], f"-I{src['low']}",
                           f"-isystem{generated}", "-c", "../high/src/high/high.cpp"]},
            {"directory": os.path.join(self.root, "build"),
             "file": os.path.join(self.root, "high/tests/high_test.cpp"),
             "arguments": ["c++", "-iquote", os.path.join(self.root, "high/tests"),
                           "-I", src["high"], "-I", src["low"], "-isystem", generated, "-c",
                           os.path.join(self.root, "high/tests/high_test.cpp")]},
        ]
        self.write_commands()

    def write_commands(self):
        self.write("build/compile_commands.json", json.dumps(self.commands))

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def faults(self):
        return check(self.root, os.path.join(self.root, "layers.txt"),
                     os.path.join(self.root, "build/in_use.txt"),
                     os.path.join(self.root, "build/compile_commands.json"))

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

    def test_an_include_is_judged_by_the_file_it_reads_however_it_is_named(self):
        low_may = "a use that layers.txt does not allow: low/ may use nothing"
        cases = [
            # A path that climbs out of the folder, from beside the including file.
            ({"low/src/low/climb.cpp": '#include "../../../high/src/high/high.h"\n'},
             f"low/src/low/climb.cpp:1 includes ../../../high/src/high/high.h (high/), {low_may}"),
            # Angle brackets, found along the include directories: in a compiled file, and in
            # a header no compile command names.
            ({"low/src/low/low.cpp": '#include "low/low.h"\n#include <high/high.h>\n'},
             f"low/src/low/low.cpp:2 includes high/high.h (high/), {low_may}"),
            ({"low/src/low/angle.h": '#pragma once\n#include <beside/beside.h>\n'},
             f"low/src/low/angle.h:2 includes beside/beside.h (beside/), {low_may}"),
            # Angle brackets with a path that climbs out of an include directory.
            ({"low/src/low/low.cpp": '#include <low/../../../high/tests/helper.h>\n'},
             f"low/src/low/low.cpp:1 includes low/../../../high/tests/helper.h (high/), "
             f"{low_may}"),
            # A link beside the including file to another folder's header.
            ({"low/src/low/alias.h": ("symlink", "../../../high/src/high/high.h"),
              "low/src/low/user.h": '#include "alias.h"\n'},
             f"low/src/low/user.h:1 includes alias.h (high/), {low_may}"),
        ]
        for files, fault in cases:
            with self.subTest(fault):
                saved = {}
                for rel, text in files.items():
                    path = os.path.join(self.root, rel)
                    if os.path.exists(path):
                        with open(path, encoding="utf-8") as f:
                            saved[rel] = f.read()
                    if isinstance(text, tuple):
                        os.symlink(text[1], path)
                    else:
                        self.write(rel, text)
                self.assertEqual(self.faults(), [fault])
                for rel in files:
                    os.remove(os.path.join(self.root, rel))
                for rel, text in saved.items():
                    self.write(rel, text)
                self.assertEqual(self.faults(), [])

    def test_an_include_directory_that_only_a_compile_command_names_counts(self):
        self.write("high/extra/extra.h", "")
        self.write("low/src/low/low.cpp", '#include "low/low.h"\n#include "extra.h"\n')
        self.assertEqual(self.faults(), [])  # found nowhere: the compiler would stop there
        self.commands[0]["command"] += " -I " + os.path.join(self.root, "high/extra")
        self.write_commands()
        self.assertEqual(self.faults(), [
            "low/src/low/low.cpp:2 includes extra.h (high/), a use that layers.txt does not "
            "allow: low/ may use nothing"])

    def test_a_header_of_the_system_or_the_build_passes(self):
        # <vector> is found nowhere in the tree; build_config.h lies in the directory that
        # low/ declares in the build tree, so it is low/'s own, which high/ may use.
        self.write("beside/src/beside/more.h", '#include <build_config.h>\n')
        self.assertEqual(self.faults(), [])
        self.write("layers.txt", "high: low\nbeside:\nlow:\n")
        os.remove(os.path.join(self.root, "beside/src/beside/beside.h"))
        self.assertEqual(self.faults(), [
            "beside/src/beside/more.h:1 includes build_config.h (low/), a use that layers.txt "
            "does not allow: beside/ may use nothing"])

    def test_an_allowed_use_that_nothing_makes_is_named(self):
        self.write("layers.txt", "high: beside low\nbeside: low\nlow:\n")
        self.assertEqual(self.faults(), [
            "layers.txt lets high/ use beside/, which no link and no include does: drop it "
            "from the list"])
        with open(os.path.join(self.root, "build/in_use.txt"), "a", encoding="utf-8") as f:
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
    COMPILE_COMMANDS = os.path.join(os.path.dirname(IN_USE), "compile_commands.json")
    if not os.path.isfile(COMPILE_COMMANDS):
        sys.exit(f"{COMPILE_COMMANDS} is missing: the build exports it "
                 "(CMAKE_EXPORT_COMPILE_COMMANDS), and the includes are resolved along it")
    unittest.main(argv=sys.argv[:1], verbosity=2)
