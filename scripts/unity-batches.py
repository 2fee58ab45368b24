#!/usr/bin/env python3
"""Groups a target's C++ sources into batch files that include several of them each.

Usage: unity-batches.py ROOT OUT_DIR SIZE LIST_FILE
LIST_FILE holds one absolute source path per line. Batch files are written to OUT_DIR (a file is
rewritten only when its text changes, so an unchanged batch keeps its object) and include their
members by paths relative to ROOT, so the batch text, and with it the compiler cache's key, is
the same in every checkout. Printed on stdout, one per line: "batch|member|member…" for each
batch, and "alone|path" for each source compiled by itself.

Sources are batched per directory (a folder with few sources joins its parent's), so a new file
reshuffles only its own folder's batches. A file never shares a batch with one that mentions a
name it defines with internal linkage (in an unnamed namespace, `static`, or a namespace-scope
constant): in one translation unit the second file's call would find both, and either fail to
compile or quietly pick one by overload resolution. A file that defines macros comes last in its
batch; one with a file-scope `using namespace` of a namespace other than ours, which would meet
the other members' names the same way, and one with a class for moc are compiled alone.
"""
import os
import re
import sys

GTEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "TYPED_TEST_SUITE",
                "TYPED_TEST_SUITE_P", "REGISTER_TYPED_TEST_SUITE_P", "INSTANTIATE_TEST_SUITE_P",
                "INSTANTIATE_TYPED_TEST_SUITE_P", "BENCHMARK", "BENCHMARK_MAIN", "GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST"}
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "alignof", "operator",
            "static_assert", "noexcept", "requires", "template", "typename", "const", "constexpr"}
# Namespaces whose file-scope `using namespace` is harmless to the files after it.
SHARED_USINGS = re.compile(r"^corvane(::\w+)?$|^std::(\w+_)?literals|^std::chrono_literals$|^std::literals::\w+$|^std::string_literals$")

STRIP = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                   re.S)


def strip_code(text):
    # Keeps newlines so the preprocessor lines stay lines of their own.
    return STRIP.sub(lambda m: " " + "\n" * m.group(0).count("\n"), text)


def statement_names(stmt):
    """The names a namespace-level statement defines."""
    name = statement_name(stmt)
    if isinstance(name, list):
        return name
    return [name] if name else []


def statement_name(stmt):
    """The name a namespace-level statement defines, or None (or a list, after a macro)."""
    stmt = re.sub(r"\s+", " ", stmt).strip()
    if not stmt or stmt.startswith(("using namespace", "namespace", "extern \"", "template <>")):
        return None
    stmt = re.sub(r"^template\s*<.*?>\s*", "", stmt)
    m = re.match(r"(?:(?:inline|static|constexpr|const|volatile|thread_local|extern|alignas\(\w+\))\s+)*"
                 r"(class|struct|union|enum(?: class| struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)", stmt)
    if m:
        return m.group(2)
    m = re.match(r"using\s+(\w+)\s*=", stmt)
    if m:
        return m.group(1)
    m = re.match(r"typedef\s.*?(\w+)\s*$", stmt)
    if m:
        return m.group(1)
    m = re.match(r"([A-Z][A-Z0-9_]+)\s*\(\s*(\w+)?", stmt)
    if m:
        # A macro at namespace level: what it defines is its first argument, if anything. Such
        # a line often has no semicolon, so what follows its closing parenthesis is a statement
        # of its own.
        depth, end = 0, len(stmt)
        for i in range(m.end(1), len(stmt)):
            if stmt[i] == "(":
                depth += 1
            elif stmt[i] == ")":
                depth -= 1
                if depth == 0:
                    end = i + 1
                    break
        own = [] if m.group(1) in GTEST_MACROS or m.group(1).startswith(("TEST", "BENCHMARK", "Q_DECLARE")) \
            else [m.group(2)]
        return [n for n in own if n] + statement_names(stmt[end:])
    # A function: the identifier before the first parenthesis at depth 0 (past any template
    # arguments). A variable: the identifier before `=`, `{`, `[` or the end.
    depth = 0
    for i, ch in enumerate(stmt):
        if ch == "<":
            depth += 1
        elif ch == ">" and depth:
            depth -= 1
        elif depth == 0 and ch in "(=[":
            head = stmt[:i].rstrip()
            if ch == "(" and head.endswith("operator"):
                return None
            m = re.search(r"(~?\w+)\s*$", head)
            if not m or m.group(1) in KEYWORDS or "::" in head[-len(m.group(1)) - 2:]:
                return None
            return m.group(1)
    m = re.search(r"(\w+)\s*$", stmt)
    return m.group(1) if m and m.group(1) not in KEYWORDS else None


def scan(path):
    """(names with internal linkage, identifiers used, and "last" when the file's macros would
    reach the files after it or "alone" when its using-directives would meet theirs); the names
    are None for a file that automoc must read itself."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    if re.search(r"\bQ_OBJECT\b|\bQ_GADGET\b|#\s*include\s+\"[^\"]*\.moc\"", raw):
        return None, None, True
    code = strip_code(raw)
    alone = False
    lines = []
    for line in code.split("\n"):
        s = line.strip()
        if s.startswith("#"):
            if re.match(r"#\s*define\b", s):
                alone = True
            lines.append("")
        else:
            lines.append(line)
    code = "\n".join(lines)
    usings = False
    for m in re.finditer(r"^\s*using\s+namespace\s+([\w:]+)\s*;", code, re.M):
        if not SHARED_USINGS.match(m.group(1)):
            usings = True
    names = set()
    # scopes: True for an unnamed namespace, False for a named one, None for any other block.
    scopes = []
    stmt_start = 0
    pending_static = False
    i = 0
    n = len(code)
    while i < n:
        ch = code[i]
        if ch == "{" or ch == ";" or ch == "}":
            at_ns_level = all(s is not None for s in scopes)
            stmt = code[stmt_start:i]
            if ch == "{":
                kind = None
                nm = re.search(r"namespace\s*(\w+(?:::\w+)*)?\s*$", stmt)
                if nm and at_ns_level:
                    kind = nm.group(1) is None
                elif at_ns_level:
                    internal = any(s is True for s in scopes) or re.match(r"\s*(inline\s+)?static\b", stmt)
                    if internal:
                        names.update(statement_names(stmt))
                    if re.match(r"\s*(enum|class|struct|union)\b", stmt) and not re.search(r"\)\s*(const\s*)?$", stmt):
                        # A type's body; what follows its closing brace ends the statement.
                        pass
                scopes.append(kind)
            elif ch == ";":
                if at_ns_level:
                    internal = any(s is True for s in scopes) or re.match(
                        r"\s*((inline|constexpr|static)\s+)*(static|const|constexpr)\b", stmt)
                    if internal:
                        names.update(statement_names(stmt))
            else:
                if scopes:
                    scopes.pop()
            stmt_start = i + 1
        i += 1
    tokens = set(re.findall(r"[A-Za-z_]\w*", code))
    return names, tokens, ("alone" if usings else "last" if alone else None)


def main():
    root, out_dir, size, list_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(list_file) as f:
        sources = sorted({l.strip() for l in f if l.strip()})
    os.makedirs(out_dir, exist_ok=True)
    per_dir = {}
    for s in sources:
        per_dir.setdefault(os.path.dirname(s), []).append(s)
    # A folder with only a few sources joins its parent's group, so small folders still batch.
    by_dir = {}
    for directory, members in per_dir.items():
        key = directory if len(members) >= size // 2 or directory == root else os.path.dirname(directory)
        by_dir.setdefault(key, []).extend(members)
    for members in by_dir.values():
        members.sort()
    wanted = set()
    lines = []
    for directory in sorted(by_dir):
        batches = []  # [members, names defined, identifiers used, the member that comes last]
        for src in by_dir[directory]:
            names, tokens, leaks = scan(src)
            if names is None or leaks == "alone":
                # A class for moc in a source file (automoc reads that file itself), or a
                # using-directive that would meet the other members' names: a source of its own.
                lines.append("alone|" + src)
                continue
            for batch in batches:
                members, taken, used, tail = batch
                # Neither file may define a name the other one mentions: the other's call would
                # then find both, and pick one by overload resolution without a word.
                if len(members) + (tail is not None) < size and not (names & used) and \
                        not (taken & tokens) and not (leaks and tail):
                    if leaks:
                        batch[3] = src
                    else:
                        members.append(src)
                    taken |= names
                    used |= tokens
                    break
            else:
                batches.append([[], set(names), set(tokens), src] if leaks else [[src], set(names), set(tokens), None])
        batches = [(members + ([tail] if tail else []), taken) for members, taken, _, tail in batches]
        rel_dir = os.path.relpath(directory, root).replace(os.sep, "_").replace(".", "_")
        for index, (members, _) in enumerate(batches):
            if len(members) == 1:
                lines.append("alone|" + members[0])
                continue
            batch = os.path.join(out_dir, f"{rel_dir}_{index}.cpp")
            text = "// Generated by scripts/unity-batches.py: several sources compiled as one.\n" + "".join(
                f'#include "{os.path.relpath(m, root)}"\n' for m in members)
            wanted.add(os.path.basename(batch))
            old = None
            if os.path.exists(batch):
                with open(batch) as f:
                    old = f.read()
            if old != text:
                with open(batch, "w") as f:
                    f.write(text)
            lines.append("|".join([batch] + members))
    for stale in os.listdir(out_dir):
        if stale.endswith(".cpp") and stale not in wanted:
            os.remove(os.path.join(out_dir, stale))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
