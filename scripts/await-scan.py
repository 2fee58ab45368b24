#!/usr/bin/env python3
"""Lists the co_await shapes that GCC 12 compiles wrongly or that the async rules forbid.

usage: scripts/await-scan.py FILE.cpp...   (for example $(git ls-files 'src/*.cpp' 'src/*.h'))

A line is listed when it awaits something other than a named task or awaitable
(`co_await std::move(task)`, `co_await task`) inside a `try` block, inside a `switch`,
in a call's arguments, next to a `?:`, or on a braced temporary (`co_await Awaiter{...}`);
when it awaits a parenthesised temporary of a type (`co_await Awaiter(...)`,
`co_await Service().load()`) anywhere; when an awaited call takes a temporary made by
another call as an argument (`co_await store(secretOf(text))`: name it first); and when a
coroutine (a function or lambda returning a `Task`) takes a parameter by reference, which
dangles after its first suspension.
It reads text, not C++: open each line it names before changing it. Exit status 1 when
anything is listed, so a script can stop on it.
"""
import re, sys

# Calls whose result is no temporary of a class with a destructor: casts of a named value to an
# rvalue or to another scalar type, the raw pointer of a smart pointer, durations.
HARMLESS_CALLS = re.compile(r'^(std::move|std::forward|std::ref|std::cref|qAsConst|std::as_const|'
                            r'static_cast|reinterpret_cast|const_cast|\w*\.get|\w*\.data|\w*->get|\w*->data|'
                            r'std::chrono::\w+)$')


def balanced_args(text, open_index):
    """The text between the parenthesis at open_index and its partner (None when unbalanced)."""
    depth = 0
    for i in range(open_index, len(text)):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return text[open_index + 1:i]
    return None


def strip_strings(line):
    return re.sub(r'"(\\.|[^"\\])*"', '""', re.sub(r"'(\\.|[^'\\])*'", "''", line))


def temporary_in_call(operand):
    """Why an awaited call expression holds a temporary, or None."""
    # A type named and constructed in place: Awaiter(...), Service().push(...).
    head = re.match(r'\s*((?:[A-Za-z_]\w*::)*)([A-Za-z_]\w*)\s*(<[^;]*?>)?\s*\(', operand)
    if head and head.group(2)[0].isupper() and not head.group(2).isupper():
        return 'parenthesised temporary'
    # The first call of the awaited expression: look for calls among its arguments.
    call = re.match(r'\s*[\w:>.\-\[\]*&]*?\(', operand)
    if not call:
        return None
    args = balanced_args(operand, call.end() - 1)
    if args is None:
        return None
    for m in re.finditer(r'((?:[A-Za-z_]\w*(?:\.|->|::))*[A-Za-z_]\w*)\s*(<[^()]*?>)?\s*\(', args):
        name = m.group(1)
        if HARMLESS_CALLS.match(name):
            continue
        return 'temporary argument'
    return None


def is_coroutine_body(text, index):
    """Whether the function whose parameter list ends at `index` has a body that suspends.
    A declaration is judged at its definition; a function that only returns another's task
    (a wrapper that is no coroutine) keeps its parameters until it returns."""
    brace = text.find('{', index)
    semi = text.find(';', index)
    if brace < 0 or (0 <= semi < brace):
        return False
    depth = 0
    for k in range(brace, len(text)):
        if text[k] == '{': depth += 1
        elif text[k] == '}':
            depth -= 1
            if depth == 0:
                return re.search(r'\bco_(await|return|yield)\b', text[brace:k]) is not None
    return False


def dangling_reference(params):
    """A parameter that can bind a temporary: a reference to const, or an rvalue reference.
    A plain lvalue reference (a service, an engine) binds only an object its caller names, whose
    life the QPointer rule covers like `this`."""
    depth, part, parts = 0, '', []
    for ch in params:
        if ch in '<([{': depth += 1
        elif ch in '>)]}': depth -= 1
        if ch == ',' and depth == 0:
            parts.append(part); part = ''
        else:
            part += ch
    parts.append(part)
    for p in parts:
        decl = p.split('=')[0]
        # The parameter's own declarator, not the types inside it (a std::function's arguments).
        while True:
            inner = re.sub(r'<[^<>]*>|\([^()]*\)', '', decl)
            if inner == decl: break
            decl = inner
        if '&&' in decl:
            return True
        if re.search(r'\bconst\b[^&]*&', decl) or re.search(r'&[^&]*\bconst\b', decl):
            return True
    return False


TASK_RETURN = re.compile(r'\b(?:QCoro::)?Task\s*<[^;{]*?>\s*$|\b(?:QCoro::)?Task\s*<[^;{]*?>\s+[\w:~]+\s*$')


def reference_parameters(text):
    """Lines of coroutine definitions or declarations whose parameters hold a reference."""
    found = []
    # Functions: Task<...> name(params)
    for m in re.finditer(r'\b(?:QCoro::)?Task\s*<', text):
        # Skip past the template argument list.
        depth, i = 0, m.end() - 1
        while i < len(text):
            if text[i] == '<': depth += 1
            elif text[i] == '>':
                depth -= 1
                if depth == 0: break
            elif text[i] in ';{}': break
            i += 1
        if i >= len(text) or text[i] != '>':
            continue
        rest = text[i + 1:]
        fn = re.match(r'\s*([\w:~]+)\s*\(', rest)
        if not fn or fn.group(1) in ('co_await', 'return', 'co_return'):
            continue
        open_index = i + 1 + fn.end() - 1
        params = balanced_args(text, open_index)
        if params is None:
            continue
        if not is_coroutine_body(text, open_index + len(params) + 2):
            continue
        # A call (not a declaration) passes values, not typed parameters.
        if params.strip() and not re.search(r'[\w>]\s*[&*]*\s+[&*]*\w+\s*(=|,|$)|&\s*\w*\s*(,|$)', params.strip()):
            continue
        if dangling_reference(params):
            found.append(text.count('\n', 0, m.start()) + 1)
    # Lambdas: [...](params) ... -> QCoro::Task<...>
    for m in re.finditer(r'\]\s*\(', text):
        params = balanced_args(text, m.end() - 1)
        if params is None:
            continue
        after = text[m.end() - 1 + len(params) + 2:]
        trailer = re.match(r'\s*(mutable\s*)?(noexcept\s*)?->\s*(?:QCoro::)?Task\s*<', after)
        if trailer and dangling_reference(params) and is_coroutine_body(text, m.end() + len(params) + 1):
            found.append(text.count('\n', 0, m.start()) + 1)
    return found


def scan(path):
    found = []
    stack = []
    source = open(path, encoding='utf-8', errors='replace').read()
    lines = source.split('\n')
    for no, raw in enumerate(lines, 1):
        line = strip_strings(re.sub(r'//.*', '', raw))
        for m in re.finditer(r'\btry\s*\{|\bswitch\s*\(.*?\)\s*\{|\{|\}', line):
            t = m.group(0)
            if t.startswith('try'): stack.append('try')
            elif t.startswith('switch'): stack.append('switch')
            elif t == '{': stack.append('{')
            elif stack: stack.pop()
        for m in re.finditer(r'co_await\s+(.*)', line):
            operand = m.group(1)
            named = re.match(r'(std::move\(|\*?\w+(\[\w+\])?\s*[;)])', operand)
            where = []
            if 'try' in stack: where.append('try')
            if 'switch' in stack: where.append('switch')
            pre = line[:m.start()]
            if re.search(r'\w\s*\([^)]*$', pre) and not re.search(r'co_return\s*$', pre.strip()): where.append('call argument')
            if '?' in line: where.append('?:')
            if re.search(r'co_await\s+[\w:]+\{', line): where.append('braced temporary')
            if not named:
                # Continue the operand over the following lines until its statement ends.
                full = operand
                k = no
                while ';' not in full and k < len(lines) and k < no + 6:
                    full += ' ' + strip_strings(re.sub(r'//.*', '', lines[k]))
                    k += 1
                why = temporary_in_call(full)
                if why: where.append(why)
            if not named and where:
                found.append(f"{path}:{no}: [{', '.join(where)}] {raw.strip()[:120]}")
    code = '\n'.join(strip_strings(re.sub(r'//.*', '', l)) for l in lines)
    for no in sorted(set(reference_parameters(code))):
        found.append(f"{path}:{no}: [reference parameter of a coroutine] {lines[no - 1].strip()[:120]}")
    return found


if __name__ == '__main__':
    if len(sys.argv) < 2:
        print(__doc__.strip()); sys.exit(2)
    hits = [h for p in sys.argv[1:] for h in scan(p)]
    print('\n'.join(hits))
    sys.exit(1 if hits else 0)
