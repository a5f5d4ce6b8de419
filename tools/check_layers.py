#!/usr/bin/env python3
"""Checks that every #include stays inside what its target declares.

Every area folder holds a CMakeLists.txt calling tarvo2_add_area(<target>
DEPS ... TEST_DEPS ...) or, for fixture writers, tarvo2_add_testing(<target>
DEPS ...). A source or header belongs to the deepest folder holding such a
call. This script fails, one line per finding, when

  - a file includes a header of another target that its DEPS do not name
    (tests, fuzz targets and benchmarks may also use their TEST_DEPS);
  - a file includes a third-party header whose package its lists do not name;
  - a DEPS list names a target whose headers the area never includes;
  - a library file outside lib/tarvo2-platform includes an operating-system
    header (tests, fuzz targets, benchmarks and fixture writers may);
  - a DEPS entry sits in a higher layer than the target naming it;
  - the DEPS graph has a cycle.

Known findings that other work is mending are listed, with a comment, in
tools/layer_exceptions.txt. `--suggest` prints, for each target, the lists
its includes call for, to paste into a new area's CMakeLists.txt.

Standard library only; runs in well under a second.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_FOLDERS = ("lib", "engine", "apps")
EXCEPTIONS_FILE = os.path.join("tools", "layer_exceptions.txt")

# Lower layers may never include higher ones. A target's layer comes from the
# first prefix of its name that matches.
LAYERS = ["base", "platform", "formats", "engine", "core", "audio", "net", "update", "app"]
LAYER_OF_PREFIX = [
    ("tarvo2_base", "base"),
    ("tarvo2_platform", "platform"),
    ("tarvo2_formats", "formats"),
    ("tarvo_engine", "engine"),
    ("tarvo2_core", "core"),
    ("tarvo2_xma", "audio"),
    ("tarvo2_audio", "audio"),
    ("tarvo2_net", "net"),
    ("tarvo2_update", "update"),
    ("tarvo2_app", "app"),
]

# Third-party headers and the package (imported CMake target) that provides
# them. Test-only packages may appear in TEST_DEPS alone.
PACKAGE_OF_HEADER = [
    (re.compile(r"^fmt/"), "fmt::fmt"),
    (re.compile(r"^nlohmann/"), "PkgConfig::nlohmann_json"),
    (re.compile(r"^sodium(\.h|/)"), "PkgConfig::sodium"),
    (re.compile(r"^SDL2?(\.h|/)"), "PkgConfig::sdl2"),
    (re.compile(r"^(lua\.hpp|lua\.h|lauxlib\.h|lualib\.h)$"), "PkgConfig::lua51"),
    (re.compile(r"^zlib\.h$"), "PkgConfig::zlib"),
    (re.compile(r"^libdeflate\.h$"), "PkgConfig::deflate"),
    (re.compile(r"^libxml/"), "PkgConfig::libxml2"),
    (re.compile(r"^zip\.h$"), "PkgConfig::libzip"),
    (re.compile(r"^curl/"), "PkgConfig::curl"),
    (re.compile(r"^turbojpeg\.h$"), "PkgConfig::turbojpeg"),
    (re.compile(r"^tbb/"), "TBB::tbb"),
    (re.compile(r"^elfutils/"), "PkgConfig::libdw"),
]
TEST_ONLY_PACKAGES = {"PkgConfig::lua51"}
# Headers every test, fuzz target or benchmark gets from the build rules.
IMPLICIT_TEST_HEADERS = re.compile(r"^(gtest|gmock|benchmark)/")
# Packages with no header of their own (std::thread needs Threads::Threads).
HEADERLESS_PACKAGES = {"Threads::Threads"}

SYSTEM_HEADER = re.compile(
    r"^(unistd\.h|sys/.*|fcntl\.h|pthread\.h|dlfcn\.h|signal\.h|spawn\.h|poll\.h|dirent\.h"
    r"|netdb\.h|netinet/.*|arpa/.*|execinfo\.h|termios\.h|windows\.h|winsock2?\.h|elfutils/.*|cxxabi\.h)$")
SYSTEM_HEADER_OWNER = "lib/tarvo2-platform/"

CALL = re.compile(r"\b(tarvo2_add_area|tarvo2_add_testing)\s*\(", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
TEST_FILE = re.compile(r"_(test|fuzz|bench)\.cpp$")


class Target:
    def __init__(self, name, folder, kind, deps, test_deps, list_file):
        self.name = name
        self.folder = folder
        self.kind = kind
        self.deps = deps
        self.test_deps = test_deps
        self.list_file = list_file

    @property
    def is_testing(self):
        return self.kind == "tarvo2_add_testing"


def layer_of(target_name):
    for prefix, layer in LAYER_OF_PREFIX:
        if target_name == prefix or target_name.startswith(prefix + "_"):
            return layer
    return None


def walk_sources():
    for top in SOURCE_FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build")
            for name in sorted(files):
                yield os.path.relpath(os.path.join(folder, name), ROOT)


def parse_targets(paths):
    targets = {}
    for rel in paths:
        if os.path.basename(rel) != "CMakeLists.txt":
            continue
        with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
            text = "\n".join(line.split("#", 1)[0] for line in f)
        for match in CALL.finditer(text):
            end = text.index(")", match.end())
            words = text[match.end():end].split()
            if not words:
                continue
            lists = {"DEPS": [], "TEST_DEPS": []}
            current = None
            for word in words[1:]:
                if word in lists:
                    current = lists[word]
                elif current is not None:
                    current.append(word)
            folder = os.path.dirname(rel)
            targets[words[0]] = Target(words[0], folder, match.group(1), lists["DEPS"],
                                       lists["TEST_DEPS"], rel)
    return targets


def owner_map(targets):
    by_folder = {t.folder: t for t in targets.values()}

    def owner(rel):
        folder = os.path.dirname(rel)
        while folder:
            if folder in by_folder:
                return by_folder[folder]
            folder = os.path.dirname(folder)
        return None

    return owner


def read_exceptions():
    allowed = set()
    path = os.path.join(ROOT, EXCEPTIONS_FILE)
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                allowed.add(tuple(words))
    return allowed


def package_of(header):
    for pattern, package in PACKAGE_OF_HEADER:
        if pattern.search(header):
            return package
    return None


def main(argv):
    suggest = "--suggest" in argv
    paths = list(walk_sources())
    targets = parse_targets(paths)
    owner = owner_map(targets)
    allowed = read_exceptions()
    problems = []
    used = {name: set() for name in targets}       # what library files include
    used_test = {name: set() for name in targets}  # what tests add on top

    def report(key, message):
        if key not in allowed:
            problems.append(message)

    for rel in paths:
        if not rel.endswith((".cpp", ".hpp", ".h")):
            continue
        target = owner(rel)
        if target is None:
            if "/src/" in rel or "/testing/" in rel:
                report(("unowned", rel), f"{rel}: belongs to no area (add a CMakeLists.txt "
                       "calling tarvo2_add_area)")
            continue
        is_test = bool(TEST_FILE.search(rel))
        with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(2)
            where = f"{rel}:{number}"
            if m.group(1) == "<":
                if (SYSTEM_HEADER.match(header) and not rel.startswith(SYSTEM_HEADER_OWNER)
                        and not is_test and not target.is_testing):
                    report(("system", rel, header),
                           f"{where}: {target.name} includes system header <{header}>; "
                           "only lib/tarvo2-platform may")
                if is_test and IMPLICIT_TEST_HEADERS.search(header):
                    continue
                package = package_of(header)
                if package is None:
                    continue
                (used_test if is_test else used)[target.name].add(package)
                names = target.deps + (target.test_deps if is_test else [])
                if package not in names:
                    report(("include", target.name, package),
                           f"{where}: {target.name} includes <{header}> of {package}, "
                           "which its DEPS do not name")
                continue
            if not os.path.exists(os.path.join(ROOT, header)):
                if os.path.exists(os.path.join(ROOT, os.path.dirname(rel), header)):
                    report(("relative", rel, header),
                           f"{where}: include \"{header}\" is relative; write it from the "
                           "repository root")
                continue
            other = owner(header)
            if other is None or other is target:
                continue
            (used_test if is_test else used)[target.name].add(other.name)
            names = target.deps + (target.test_deps if is_test else [])
            if other.name not in names:
                report(("include", target.name, other.name),
                       f"{where}: {target.name} includes {header} of {other.name}, "
                       "which its DEPS do not name")

    if suggest:
        for name in sorted(targets):
            deps = sorted(used[name])
            test_deps = sorted(used_test[name] - used[name])
            line = f"{name}: DEPS {' '.join(deps)}"
            if test_deps:
                line += f" TEST_DEPS {' '.join(test_deps)}"
            print(line)
        return 0

    for t in sorted(targets.values(), key=lambda t: t.name):
        own_layer = layer_of(t.name)
        if own_layer is None:
            report(("name", t.name), f"{t.list_file}: target {t.name} is in no layer; "
                   "name it after its library (see tools/check_layers.py)")
            continue
        for dep_list, label in ((t.deps, "DEPS"), (t.test_deps, "TEST_DEPS")):
            for dep in dep_list:
                if "::" in dep:
                    if dep in TEST_ONLY_PACKAGES and (label == "DEPS" and not t.is_testing):
                        report(("layer", t.name, dep),
                               f"{t.list_file}: {t.name} links the test-only package {dep} "
                               "outside TEST_DEPS")
                    continue
                if dep not in targets:
                    report(("unknown", t.name, dep),
                           f"{t.list_file}: {t.name} names {dep}, which no area defines")
                    continue
                dep_layer = layer_of(dep)
                if dep_layer is None:
                    continue
                if LAYERS.index(dep_layer) > LAYERS.index(own_layer):
                    report(("layer", t.name, dep),
                           f"{t.list_file}: {t.name} ({own_layer}) may not use {dep} "
                           f"({dep_layer}): lower layers never use higher ones")
                if targets[dep].is_testing and label == "DEPS" and not t.is_testing:
                    report(("layer", t.name, dep),
                           f"{t.list_file}: {t.name} names the fixture library {dep} in "
                           "DEPS; only TEST_DEPS may")
        for dep in t.deps:
            if dep in HEADERLESS_PACKAGES or dep in used[t.name]:
                continue
            if dep in used_test[t.name] and t.is_testing:
                continue
            report(("unused", t.name, dep),
                   f"{t.list_file}: {t.name} names {dep} in DEPS, but none of its library "
                   "files include it")
        for dep in t.test_deps:
            if dep in HEADERLESS_PACKAGES or dep in used_test[t.name] or dep in used[t.name]:
                continue
            report(("unused", t.name, dep),
                   f"{t.list_file}: {t.name} names {dep} in TEST_DEPS, but none of its tests "
                   "include it")

    # Cycles among the declared DEPS, leaving out edges listed as exceptions.
    graph = {t.name: [d for d in t.deps if d in targets and ("edge", t.name, d) not in allowed]
             for t in targets.values()}
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in graph[node]:
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append(f"{targets[node].list_file}: DEPS form a cycle: "
                                + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    sys.setrecursionlimit(10000)
    for name in sorted(graph):
        if name not in state:
            visit(name)

    for message in problems:
        print(message)
    if problems:
        print(f"check_layers: {len(problems)} problem(s); see the layer table in README.md "
              f"(known ones may be listed in {EXCEPTIONS_FILE})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
