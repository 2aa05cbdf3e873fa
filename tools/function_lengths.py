#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists the functions of C++ sources longer than a bound, longest first.

A function's length runs from the first line of its declaration to its closing brace, both
counted; a lambda or a local class counts in the function around it. Braces after '=' at
namespace or class scope (a table, an initialiser) are not functions. Comments, strings,
character literals and preprocessor lines are read past.

    tools/function_lengths.py [--over N] [PATH...]

With no path, the production sources of the tree are read (everything but tests, fuzz,
benchmarks, tools and build folders). The exit status is 1 when a function is over the bound.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEFT_OUT = {"tests", "fuzz", "benchmarks", "tools", "build", "debian", "docs", "data"}
SCOPE_WORDS = re.compile(r"\b(namespace|class|struct|union|enum)\b")


def blank(text):
    """The text with comments, literals and preprocessor lines blanked, newlines kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
            continue
        if c in " \t":
            out.append(c)
            i += 1
            continue
        line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delim = ")" + text[i + 2:open_paren] + '"'
            end = text.find(delim, open_paren)
            end = n if end < 0 else end + len(delim)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


# What may stand before a declaration without ending in ';': access labels, Qt's markers, and
# macros called without one (IMPLEMENT_DYNAMIC(...), END_MESSAGE_MAP()).
LEAD = re.compile(r"^(\s*(Q_\w+|(public|private|protected)(\s+(Q_)?slots)?\s*:"
                  r"|[A-Z][A-Z0-9_]*\s*\((?:[^()]|\([^()]*\))*\)(?=\s*\n)|\s+))*")
TEMPLATE = re.compile(r"^template\s*<[^{;]*?>\s*")
INIT_LIST = re.compile(r"\)\s*(noexcept\s*)?:(?!:)")


def functions(path):
    """Yields (name, first line, last line) for each function defined in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank(f.read())
    # Each open brace is a scope (namespace, class), a function body, a table or initialiser
    # at scope level, a member's braces in a constructor's initialiser list, or a brace
    # inside one of those.
    stack = []
    statement_start = 0
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        if c not in "{};":
            continue
        in_body = any(kind != "scope" for kind, _, _ in stack)
        if c == ";":
            if not in_body:
                statement_start = i + 1
            continue
        if c == "}":
            kind, begin, name = stack.pop() if stack else ("table", 0, "")
            if kind == "function":
                yield name, begin, line
            if kind != "init" and not any(k != "scope" for k, _, _ in stack):
                statement_start = i + 1
            continue
        if in_body:
            stack.append(("inner", 0, ""))
            continue
        head = text[statement_start:i]
        lead = LEAD.match(head).end()
        decl = TEMPLATE.sub("", head[lead:])
        if re.match(r"(namespace|class|struct|union|enum|extern)\b", decl):
            stack.append(("scope", 0, ""))
            statement_start = i + 1
        elif "(" in decl and not decl.rstrip().endswith("="):
            begin = text.count("\n", 0, statement_start + lead) + 1
            if INIT_LIST.search(decl) and re.search(r"[\w>]\s*$", decl) \
                    and not re.search(r"\)\s*(const|noexcept|override|final)?\s*$", decl):
                stack.append(("init", begin, ""))
                continue
            name_match = re.search(r"(operator\s*[^\s(]+|[~\w:]+)\s*\(", decl)
            name = name_match.group(1) if name_match else "?"
            stack.append(("function", begin, name))
        else:
            stack.append(("table", 0, ""))


def sources(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, dirs, files in os.walk(path):
            rel = os.path.relpath(folder, ROOT)
            top = rel.split(os.sep)[0]
            if top in LEFT_OUT or top.startswith(("build", ".")) and top != ".":
                dirs[:] = []
                continue
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(folder, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--over", type=int, default=80, help="the bound (80)")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    found = []
    for path in sources(args.paths or [ROOT]):
        for name, begin, end in functions(path):
            length = end - begin + 1
            if length > args.over:
                shown = os.path.relpath(path, ROOT) if os.path.abspath(path).startswith(ROOT + os.sep) else path
                found.append((length, shown, begin, name))
    for length, path, begin, name in sorted(found, reverse=True):
        print(f"{length:5}  {path}:{begin}  {name}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
