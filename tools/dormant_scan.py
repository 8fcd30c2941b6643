#!/usr/bin/env python3
"""Checks ARCHITECTURE.md's list of dormant code against the game's program.

Builds `qrz-game` apart (build/dormant: unoptimised, nothing inlined, every
function in a section of its own), links it once more with the linker's
garbage collection and collects every function nothing reached from `main`
keeps: the sections the collection removes, and the functions of archive
members the link never pulls in. A virtual function, or one whose address is
taken, counts as reached. Then it prints

  - the functions nothing reaches that the list does not name, and
  - the names the list gives that are now reached,

and exits with status 1 if either list is not empty, 0 if the page is whole.

Usage: tools/dormant_scan.py [--build DIR] [--no-build] [--jobs N] [--verbose]
(g++ and lld, as tools/deps.sh installs them: lld says which archive members
the link takes in.) The build runs as many jobs as the processors this
process may use (`taskset` narrows them), or N.

How the page's list is read (the part between "Dormant code:" and
"Choices made on purpose:"; every name in backticks counts):
  - `Class::Name` or `Name::Space::Name` names those functions (every form);
  - a bare `Name` is read in the class of the nearest qualified name or class
    before it in the same paragraph or bullet (`GMenu`, with `AddItem`), and
    otherwise as a free function of that name, and otherwise as any function
    whose last name it is;
  - a class, or a source file or folder, names all its functions only where
    nothing in it is reached (a class or file the game never uses);
  - `...` and `*` match any run of characters (`...TestSeam`, `SNDTEST_*`);
  - a member defined in its class's body in a header that nothing calls is
    never compiled, so no object holds it: a name found so is read as that
    function, never reached;
  - words written without backticks are for the reader only.
"""

import argparse
import collections
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = os.path.join(ROOT, "ARCHITECTURE.md")
GAME = "qrz-game"
SCAN_FLAGS = "-O0 -fno-inline -ffunction-sections"

# Names that come from the compiler or the C++ library, not from the game.
FOREIGN = re.compile(r"^(std::|__gnu_cxx::|__cxxabi|__cxa_|__gxx_|__gthread|_GLOBAL__|__static_initialization"
                     r"|__tcf_|__clang|operator new|operator delete|__sanitizer|__asan|__ubsan)")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, stdout=subprocess.PIPE, **kw).stdout


def default_jobs():
    """The processors this process may run on (taskset, cgroups), not the machine's."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 2


def build(build_dir, jobs):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        launcher = []
        if subprocess.run(["sh", "-c", "command -v ccache"], stdout=subprocess.DEVNULL).returncode == 0:
            launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Scan",
                        "-DCMAKE_C_FLAGS_SCAN=" + SCAN_FLAGS, "-DCMAKE_CXX_FLAGS_SCAN=" + SCAN_FLAGS,
                        "-DCMAKE_C_COMPILER=gcc", "-DCMAKE_CXX_COMPILER=g++", "-DQRZ_TESTS=OFF",
                        "-DQRZ_BENCH=OFF"] + launcher, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", GAME, "-j", str(jobs)],
                   check=True, stdout=subprocess.DEVNULL)


def link_commands(build_dir):
    """The archive commands (archive -> its objects) and the program's link."""
    lines = run(["ninja", "-C", build_dir, "-t", "commands", GAME]).splitlines()
    archives = {}
    link = None
    for line in lines:
        # Each command runs as `cd DIR && tool ...`; ninja runs from the build folder.
        for part in line.split(" && "):
            words = shlex.split(part)
            if not words:
                continue
            tool = os.path.basename(words[0])
            if tool in ("ar", "gcc-ar", "llvm-ar") and len(words) > 3 and words[1].startswith("q"):
                archives.setdefault(os.path.normpath(words[2]), []).extend(
                    os.path.normpath(w) for w in words[3:] if w.endswith(".o"))
            elif tool in ("g++", "c++", "clang++", "ccache") and "-o" in words and "-c" not in words:
                out = words[words.index("-o") + 1]
                if os.path.basename(out) == GAME:
                    link = words
    if link is None:
        sys.exit("dormant_scan: no link command for %s in %s" % (GAME, build_dir))
    return archives, link


def scan_link(build_dir, link, scratch):
    """Links again with garbage collection; returns (removed, extracted, program)."""
    words = list(link)
    program = os.path.join(scratch, GAME)
    words[words.index("-o") + 1] = program
    why = os.path.join(scratch, "why-extract.txt")
    words += ["-Wl,--gc-sections", "-Wl,--print-gc-sections", "-Wl,--why-extract=" + why]
    res = subprocess.run(words, cwd=build_dir, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if res.returncode != 0:
        sys.exit("dormant_scan: the scan link failed:\n" + res.stderr)
    removed = []  # (object label, section)
    # lld: "removing unused section lib.a(x.o):(.text.f)"; GNU ld:
    # "ld: removing unused section '.text.f' in file 'lib.a(x.o)'".
    lld_form = re.compile(r"removing unused section (.+):\((\.[^)]*)\)$")
    bfd_form = re.compile(r"removing unused section '(\.[^']*)' in file '(.+)'$")
    for line in (res.stdout + res.stderr).splitlines():
        m = lld_form.search(line)
        if m:
            removed.append((m.group(1), m.group(2)))
            continue
        m = bfd_form.search(line)
        if m:
            removed.append((m.group(2), m.group(1)))
    extracted = set()
    if os.path.exists(why):
        for line in open(why):
            cols = line.rstrip("\n").split("\t")
            if len(cols) >= 2 and cols[1] != "extracted":
                extracted.add(cols[1])
    return removed, extracted, program


def demangle(names):
    if not names:
        return {}
    out = run(["c++filt", "-p"], input="\n".join(names) + "\n").splitlines()
    return dict(zip(names, out))


def demangle_full(names):
    if not names:
        return {}
    out = run(["c++filt"], input="\n".join(names) + "\n").splitlines()
    return dict(zip(names, out))


def plain_name(demangled):
    """`ns::Class<T>::Name[abi:cxx11]` -> `ns::Class::Name`; None for lambdas."""
    if "{lambda" in demangled or "{unnamed" in demangled:
        return None
    text = demangled.replace("(anonymous namespace)::", "").replace("[abi:cxx11]", "")
    text = re.sub(r"\s*\[clone [^]]*\]", "", text)
    out, depth = [], 0
    i = 0
    while i < len(text):
        c = text[i]
        if text.startswith("operator", i):
            # Keep an operator's own angle brackets.
            m = re.match(r"operator\s*(<<=|>>=|<<|>>|<=>|<=|>=|<|>|->\*|->|\(\)|\[\]|[^\s(]*)", text[i:])
            if depth == 0:
                out.append(m.group(0))
            i += len(m.group(0))
            continue
        if c == "<":
            depth += 1
        elif c == ">":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(c)
        i += 1
    return "".join(out).strip()


def object_label_map(archives):
    """Maps a linker label (`lib.a(x.o)` or a path) to the object file."""
    labels = {}
    for archive, objects in archives.items():
        counts = collections.Counter(os.path.basename(o) for o in objects)
        for obj in objects:
            base = os.path.basename(obj)
            if counts[base] > 1:
                print("dormant_scan: %s holds two members named %s; their functions are read together"
                      % (archive, base), file=sys.stderr)
            labels.setdefault("%s(%s)" % (archive, base), []).append(obj)
    return labels


def source_of(obj, sources):
    return sources.get(os.path.normpath(obj), obj)


def read_object(path):
    """An object's sections, symbols and relocations, from one readelf run."""
    out = run(["readelf", "-W", "-S", "-s", "-r", path])
    sections, symbols, relocs = {}, [], collections.defaultdict(list)
    mode, current = None, None
    for line in out.splitlines():
        if line.startswith("Section Headers:"):
            mode = "S"
            continue
        if line.startswith("Symbol table"):
            mode = "s"
            continue
        m = re.match(r"Relocation section '\.rela?(\S+)'", line)
        if m:
            mode, current = "r", m.group(1)
            continue
        parts = line.split()
        if mode == "S":
            m = re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)", line)
            if m:
                sections[m.group(1)] = m.group(2)
        elif mode == "s" and len(parts) == 8 and parts[0].endswith(":"):
            # Num: Value Size Type Bind Vis Ndx Name
            if parts[6].isdigit():
                symbols.append((parts[7], parts[3], parts[4], sections.get(parts[6], "")))
        elif mode == "r" and len(parts) >= 7 and parts[5] in "+-":
            relocs[current].append(parts[4])
    return sections, symbols, relocs


def section_symbol(section):
    for prefix in (".text.unlikely.", ".text.startup.", ".text.hot.", ".text.exit.", ".text."):
        if section.startswith(prefix):
            return section[len(prefix):]
    return None


# ---------------------------------------------------------------- the page

def page_entries():
    text = open(PAGE, encoding="utf-8").read()
    start = text.find("Dormant code:")
    end = text.find("Choices made on purpose:", start)
    if start < 0 or end < 0:
        sys.exit("dormant_scan: ARCHITECTURE.md has no \"Dormant code:\" list")
    block = text[start:end]
    # Paragraphs and bullets each set their own class context.
    groups = re.split(r"\n(?=- )|\n\n", block)
    entries = []
    for n, group in enumerate(groups):
        tokens = re.findall(r"`([^`]+)`", group.replace("\n", " "))
        # The opening paragraph says what is left out (its files whole); the
        # bullet "Reached, never run" names functions the scan sees reached.
        kind = "intro" if n == 0 else "never run" if group.startswith("- Reached, never run") else ""
        entries.append((kind, [t.strip() for t in tokens]))
    return entries


def is_path(token):
    return "/" in token or token.endswith((".cpp", ".c", ".h"))


def wildcard(token):
    return re.compile("^" + ".*".join(re.escape(p) for p in re.split(r"\.\.\.|\*", token)) + "$")


class Catalogue:
    def __init__(self, functions):
        # functions: list of (name, source, reached, signature)
        self.functions = functions
        self.by_last = collections.defaultdict(list)
        self.classes = collections.defaultdict(list)
        for i, (name, _src, _r, _sig, _o, _s) in enumerate(functions):
            parts = name.split("::")
            self.by_last[parts[-1]].append(i)
            for k in range(1, len(parts)):
                self.classes["::".join(parts[:k])].append(i)

    def suffix(self, qualified):
        parts = qualified.split("::")
        return [i for i in self.by_last.get(parts[-1], [])
                if self.functions[i][0].split("::")[-len(parts):] == parts]

    def class_members(self, name):
        # `Class` or `ns::Class`, anywhere in a qualified name.
        found = []
        for cls, idx in self.classes.items():
            if cls == name or cls.endswith("::" + name):
                found.extend(idx)
        return found


HEADER_DIRS = ("nixa", "platform", "gui", "cmn", "Source")


def header_texts():
    """The game's headers (path relative to the tree, text)."""
    texts = []
    for top in HEADER_DIRS:
        for folder, _dirs, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if f.endswith((".h", ".hpp")):
                    path = os.path.join(folder, f)
                    texts.append((os.path.relpath(path, ROOT), open(path, encoding="utf-8", errors="replace").read()))
    return texts


def inline_member(headers, scope, name):
    """True when a header defines `name` in the body of class `scope` (or, with
    no scope, anywhere): a member nothing calls is never compiled."""
    if not re.match(r"^~?\w+$", name):
        return False
    body = re.compile(r"(^|[\s*&:])" + re.escape(name) + r"\s*\([^;{}]*\)[\w\s]*\{", re.M)
    cls = scope.split("::")[-1] if scope else None
    for _path, text in headers:
        if cls is None:
            if body.search(text):
                return True
            continue
        for m in re.finditer(r"\b(class|struct)\s+" + re.escape(cls) + r"\b[^;{]*\{", text):
            # The class's body: to its brace's match.
            depth, i = 1, m.end()
            while i < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            if body.search(text[m.end():i]):
                return True
    return False


def resolve(entries, cat, unlinked, headers=()):
    """Returns (covered function indices, reached tokens, unknown tokens)."""
    covered, reached_tokens, unknown = set(), [], []
    for kind, group in entries:
        scope = None
        for token in group:
            token = token.rstrip("()")
            if is_path(token):
                # A file or folder the link never takes in names all it holds;
                # one the game links is only where the names around it live.
                folder = token.rstrip("/")
                inside = lambda src: src == folder or src.startswith(folder + "/")
                covered.update(i for i, f in enumerate(cat.functions)
                               if not f[2] and inside(f[1]) and (kind == "intro" or f[1] in unlinked))
                continue
            if "..." in token or "*" in token:
                pat = wildcard(token)
                for i, (name, _s, reached, _sig, _o, _sec) in enumerate(cat.functions):
                    if not reached and (pat.match(name.split("::")[-1]) or pat.match(name)
                                        or any(pat.match(c) for c in name.split("::")[:-1])):
                        covered.add(i)
                continue
            if not re.match(r"^[A-Za-z_~][\w:~]*(operator\S*)?$", token):
                continue
            members = cat.class_members(token)
            if members:
                scope = token
                if not any(cat.functions[i][2] for i in members):
                    covered.update(members)
                direct = cat.suffix(token)
                if direct:
                    covered.update(i for i in direct if not cat.functions[i][2])
                continue
            if "::" in token:
                idx = cat.suffix(token)
                scope = token.rsplit("::", 1)[0]
            else:
                idx = cat.suffix(scope + "::" + token) if scope else []
                if not idx:
                    idx = [i for i in cat.by_last.get(token, []) if "::" not in cat.functions[i][0]]
                if not idx:
                    idx = list(cat.by_last.get(token, []))
            if not idx:
                if "::" in token:
                    owner, last = token.rsplit("::", 1)
                else:
                    owner, last = scope, token
                if not inline_member(headers, owner, last):
                    unknown.append(token)
                continue
            dormant = [i for i in idx if not cat.functions[i][2]]
            if dormant:
                covered.update(dormant)
            elif kind != "never run":
                reached_tokens.append(token)
    return covered, reached_tokens, unknown


def collect(build_dir):
    """Every function of the program's objects: (name, source, reached, signature)."""
    archives, link = link_commands(build_dir)
    commands = json.load(open(os.path.join(build_dir, "compile_commands.json")))
    sources = {}
    for c in commands:
        words = shlex.split(c["command"])
        if "-o" in words:
            sources[os.path.normpath(words[words.index("-o") + 1])] = os.path.relpath(c["file"], ROOT)
    # Only the archives the program links: the build also makes the demo
    # writers' libraries, which the game does not link.
    linked = {os.path.normpath(w) for w in link if w.endswith(".a")}
    labels = object_label_map({a: o for a, o in archives.items() if a in linked})

    with tempfile.TemporaryDirectory() as scratch:
        removed, extracted, program = scan_link(build_dir, link, scratch)
        kept = set(run(["nm", "--defined-only", "--format=just-symbols", program]).split())

    # Objects given to the link directly are always in it.
    direct = [os.path.normpath(w) for w in link if w.endswith(".o")]
    never = [obj for label, objs in labels.items() if label not in extracted for obj in objs]
    removed_at = set()  # (object, section)
    for label, section in removed:
        for obj in labels.get(label, [os.path.normpath(label)]):
            removed_at.add((obj, section))
    all_objects = sorted(set(direct) | {o for objs in labels.values() for o in objs})
    never_set = set(never)
    objects = {obj: read_object(os.path.join(build_dir, obj)) for obj in all_objects}

    def is_removed(obj, section):
        return obj in never_set or (obj, section) in removed_at

    # The functions (and data) nothing reaches, each a node (object, section),
    # and what refers to each: a function only dormant code reaches is
    # dormant with it.
    defined = collections.defaultdict(list)  # global symbol -> [(object, section)]
    local = {}  # (object, symbol) -> section
    for obj, (_secs, symbols, _rel) in objects.items():
        for name, _type, bind, section in symbols:
            if bind == "LOCAL":
                local[(obj, name)] = section
            else:
                defined[name].append((obj, section))
    referrers = collections.defaultdict(set)
    for obj, (sections, _syms, relocs) in objects.items():
        for owner, targets in relocs.items():
            if not is_removed(obj, owner) or owner.startswith(".debug") or owner.startswith(".eh_frame"):
                continue
            for target in targets:
                if target.startswith("."):
                    nodes = [(obj, target)]
                elif (obj, target) in local:
                    nodes = [(obj, local[(obj, target)])]
                else:
                    nodes = [n for n in defined.get(target, []) if is_removed(*n)]
                for node in nodes:
                    if node != (obj, owner):
                        referrers[node].add((obj, owner))

    kept_names = kept
    nodes = {}  # (object, section) -> function entry index, for the game's functions
    functions, sym_of = [], []
    symbols_all = sorted({name for _o, (_s, syms, _r) in objects.items() for name, t, _b, _sec in syms
                          if t == "FUNC"})
    names = demangle(symbols_all)
    for obj in all_objects:
        for name, typ, bind, section in objects[obj][1]:
            if typ != "FUNC" or not section.startswith(".text"):
                continue
            if (obj, section) in nodes:
                continue
            dem = names.get(name, name)
            plain = plain_name(dem)
            foreign = plain is None or FOREIGN.match(plain) or FOREIGN.match(dem)
            reached = not is_removed(obj, section) or (bind != "LOCAL" and name in kept_names)
            if foreign:
                # Library and compiler code: never reported, but it passes
                # on what it reaches.
                plain = None
            nodes[(obj, section)] = len(functions)
            sym_of.append(name)
            functions.append((plain, source_of(obj, sources), reached, dem, obj, section))
    # The compiler's copies of one constructor or destructor (complete,
    # base-object, deleting) are one function to the reader: reached when any is.
    special = [i for i, f in enumerate(functions) if f[0] and re.search(r"(^|::)~?(\w+)::~?\2$", f[0])]
    full = demangle_full(sorted({sym_of[i] for i in special}))
    groups = collections.defaultdict(list)
    for i in special:
        groups[(functions[i][4], full.get(sym_of[i]))].append(i)
    for members in groups.values():
        if any(functions[i][2] for i in members):
            for i in members:
                functions[i] = functions[i][:2] + (True,) + functions[i][3:]
    graph = {node: refs for node, refs in referrers.items()}
    return functions, nodes, graph, {source_of(obj, sources) for obj in never_set}


def self_test():
    """The page's reading rules on a small catalogue: each case can fail."""
    def fn(name, src, reached):
        return (name, src, reached, name, src + ".o", ".text." + name)
    functions = [
        fn("GMenu::AddItem", "gui/GMenu.cpp", False),
        fn("GTree::AddItem", "gui/GTree.cpp", False),
        fn("GMenu::Draw", "gui/GMenu.cpp", True),
        fn("LIST_push", "nixa/system.cpp", False),
        fn("LIST_pop", "nixa/system.cpp", True),
        fn("Cache::Open", "nixa/fcache.cpp", False),
        fn("Cache::Close", "nixa/fcache.cpp", False),
        fn("Helper", "nixa/system.cpp", False),
        fn("MEM_sizefortest", "nixa/memory.cpp", False),
        fn("Ghost::Ghost", "Source/Ghost.cpp", False),
        fn("Ghost::Walk", "Source/Ghost.cpp", False),
    ]
    cat = Catalogue(functions)
    entries = [("intro", ["...fortest"]),
               ("", ["GMenu", "AddItem", "LIST_push", "LIST_pop", "nixa/fcache.cpp", "nixa/system.cpp",
                     "Ghost", "NoSuchCall", "Model::SetData", "Model::Draw", "Shape::SetData"])]
    # An inline member nothing calls is in no object; a declaration alone,
    # or the member of another class, names nothing.
    headers = [("cmn/Model.h", "struct Other { void Draw() { } };\n"
                               "class Model {\n  void Draw(int at);\n"
                               "  void SetData(void* data) { mData = data; }\n};\n")]
    covered, reached, unknown = resolve(entries, cat, {"nixa/fcache.cpp"}, headers)
    names = {functions[i][0] for i in covered}
    expect = {"GMenu::AddItem", "LIST_push", "Cache::Open", "Cache::Close", "MEM_sizefortest",
              "Ghost::Ghost", "Ghost::Walk"}
    failures = []
    if names != expect:
        failures.append("covered %s, expected %s" % (sorted(names), sorted(expect)))
    if reached != ["LIST_pop"]:
        failures.append("reached %s, expected ['LIST_pop']" % reached)
    if unknown != ["NoSuchCall", "Model::Draw", "Shape::SetData"]:
        failures.append("unknown %s, expected ['NoSuchCall', 'Model::Draw', 'Shape::SetData']" % unknown)
    if plain_name("ZOLT::Pool<int, 4>::Get[abi:cxx11]") != "ZOLT::Pool::Get" or \
       plain_name("operator<<") != "operator<<" or plain_name("{lambda()#1}::operator()") is not None:
        failures.append("plain names")
    for f in failures:
        print("dormant_scan self-test: " + f, file=sys.stderr)
    print("dormant_scan self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--self-test", action="store_true", help="check the page's reading rules and stop")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "dormant"))
    ap.add_argument("--no-build", action="store_true", help="use the scan build as it is")
    ap.add_argument("--jobs", type=int, default=default_jobs(),
                    help="build jobs (default: the processors this process may use)")
    ap.add_argument("--verbose", action="store_true", help="also print every unreached function")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    build_dir = os.path.abspath(args.build)
    if not args.no_build:
        build(build_dir, max(1, args.jobs))
    everything, nodes, graph, unlinked = collect(build_dir)
    functions = [f for f in everything if f[0] is not None]
    cat = Catalogue(functions)
    covered, reached_tokens, unknown = resolve(page_entries(), cat, unlinked, header_texts())

    # What the page names, and then whatever only named code reaches. Data
    # (a table, a class's virtual table) that nothing refers to passes on to
    # what it holds: the functions it leads to are reported by their callers.
    done = {(f[4], f[5]) for i, f in enumerate(functions) if i in covered}
    unreached = {(f[4], f[5]) for f in everything if not f[2]}
    pending = set(unreached) | {r for refs in graph.values() for r in refs} | set(graph)
    pending -= done
    changed = True
    while changed:
        changed = False
        for node in list(pending):
            refs = graph.get(node, set())
            is_function = node in nodes
            if (refs and refs <= done) or (not refs and not is_function):
                done.add(node)
                pending.discard(node)
                changed = True
    missing = collections.defaultdict(list)
    followers = collections.defaultdict(int)
    for f in functions:
        node = (f[4], f[5])
        if f[2] or node in done:
            continue
        if any(r in pending for r in graph.get(node, ())):
            followers[f[1]] += 1
        else:
            missing[f[1]].append(f[0])
    if args.verbose:
        print("Unreached functions (%d):" % sum(1 for f in functions if not f[2]))
        for f in sorted(functions, key=lambda f: (f[1], f[0])):
            if not f[2]:
                print("  %s  %s%s" % (f[1], f[3], "" if (f[4], f[5]) in done else "  [not in the list]"))
    status = 0
    if missing:
        status = 1
        print("Reached from nothing, not in ARCHITECTURE.md's dormant list (functions only these reach are "
              "left out; they follow their callers):")
        for src in sorted(missing):
            more = " (and %d reached only from these)" % followers[src] if followers[src] else ""
            print("  %s: %s%s" % (src, ", ".join("`%s`" % n for n in sorted(set(missing[src]))), more))
    if reached_tokens:
        status = 1
        print("In the dormant list, but reached:")
        for token in sorted(set(reached_tokens)):
            print("  " + token)
    if unknown:
        # Not an error: the page also names classes, options and files the
        # scan does not see; printed so a renamed function is noticed.
        print("In the dormant list, naming no function of %s (renamed, removed, or not a function):" % GAME)
        print("  " + ", ".join(sorted(set(unknown))))
    if status == 0:
        print("The dormant list is whole: every function nothing reaches is named, and no named one is reached.")
    return status


if __name__ == "__main__":
    sys.exit(main())
