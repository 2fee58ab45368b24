#!/usr/bin/env python3
"""Checks that the batching script never puts a file that defines an internal name into a batch
with a file that mentions it (where one would quietly overload or shadow the other), that a file
whose macros reach the files after it comes last, and that a using-directive keeps a file alone."""
import importlib.util
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "unity-batches.py")

FILES = {
    # Same helper name in an unnamed namespace, different parameter types: one batch would
    # compile and call the wrong one.
    "a_label.cpp": "namespace corvane {\nnamespace {\nQString label(int v) { return {}; }\n}\n}\n",
    "b_label.cpp": "namespace corvane {\nnamespace {\nQString label(qint64 v) { return {}; }\n}\n}\n",
    # File-scope constants have internal linkage too.
    "c_gap.cpp": "namespace corvane {\nconstexpr qreal gap = 4;\nvoid c() {}\n}\n",
    "d_gap.cpp": "namespace corvane {\nnamespace {\nconstexpr int gap = 8;\n}\nvoid d() {}\n}\n",
    "e_static.cpp": "static int counter() { return 1; }\nnamespace corvane { void e() {} }\n",
    "f_static.cpp": "namespace corvane {\nnamespace {\nstruct counter {};\n}\n}\n",
    # Names inside a class or a function body are not the file's own.
    # A macro line with no semicolon before a helper: the helper is a name of its own.
    "m_category.cpp": "namespace corvane {\nnamespace {\nQ_LOGGING_CATEGORY(lcM, \"m\")\nQString hostOf(const QString& u)\n{ return u; }\n}\n}\n",
    "n_host.cpp": "namespace corvane {\nnamespace {\nQString hostOf(const QUrl& u) { return {}; }\n}\n}\n",
    "g_member.cpp": "namespace corvane {\nclass G { static int label(); };\nvoid g() { static int gap = 0; }\n}\n",
    "h_macro.cpp": "#define CORVANE_H 1\nnamespace corvane { void h() {} }\n",
    "i_using.cpp": "namespace corvane {\nusing namespace price_detail;\nvoid i() {}\n}\n",
    "j_plain.cpp": "namespace corvane { void j() {} }\n",
    # A file that calls a header's `scale(double)` with an int: beside a file with an internal
    # `scale(int)` it would call that one instead.
    "o_scale.cpp": "namespace corvane {\nnamespace {\nint scale(int v) { return v; }\n}\n}\n",
    "p_caller.cpp": "#include \"utils/scale.h\"\nnamespace corvane { int p() { return scale(3); } }\n",
    "k_moc.cpp": "class K : public QObject {\n  Q_OBJECT\n};\n#include \"k_moc.moc\"\n",
    # A name inside a string or comment is not a definition.
    "l_text.cpp": "// namespace { int label(); }\nnamespace corvane { const char* t = \"namespace { int gap; }\"; }\n",
}


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        os.makedirs(src)
        for name, text in FILES.items():
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        listing = os.path.join(root, "list.txt")
        with open(listing, "w") as f:
            f.write("".join(os.path.join(src, n) + "\n" for n in sorted(FILES)))
        out = subprocess.run([sys.executable, SCRIPT, root, os.path.join(root, "out"), "8", listing],
                             check=True, capture_output=True, text=True).stdout
        batches, alone = [], []
        for line in out.splitlines():
            head, *members = line.split("|")
            names = [os.path.basename(m) for m in members]
            (alone if head == "alone" else batches).append(names)
        where = {}
        for index, names in enumerate(batches):
            for n in names:
                where[n] = index
        for a, b in [("a_label.cpp", "b_label.cpp"), ("c_gap.cpp", "d_gap.cpp"),
                     ("e_static.cpp", "f_static.cpp"),
                     ("m_category.cpp", "n_host.cpp"), ("o_scale.cpp", "p_caller.cpp")]:
            if a in where and b in where and where[a] == where[b]:
                failures.append(f"{a} and {b} share a batch")
        for names in batches:
            if "h_macro.cpp" in names and names[-1] != "h_macro.cpp":
                failures.append(f"a file whose macros leak is not last: {names}")
        for n in ("k_moc.cpp", "i_using.cpp"):
            if [n] not in alone:
                failures.append(f"{n} was batched")
        batched = {n for names in batches for n in names}
        for n in ("j_plain.cpp", "l_text.cpp"):
            if n not in batched:
                failures.append(f"{n} was not batched")
        # Names inside a class or a function body are not the file's own.
        spec = importlib.util.spec_from_file_location("unity_batches", SCRIPT)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        names, _, _ = module.scan(os.path.join(src, "g_member.cpp"))
        if names:
            failures.append(f"a member or local counted as the file's own: {sorted(names)}")
        for index, names in enumerate(batches):
            path = os.path.join(root, "out", f"src_{index}.cpp")
            with open(path) as f:
                text = f.read()
            if root in text or '#include "src/' not in text:
                failures.append(f"batch {index} does not include by relative paths")
    for f in failures:
        print("FAIL:", f)
    print("unity batches:", "ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
