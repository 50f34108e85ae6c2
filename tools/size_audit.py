#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists the C++ files and functions that outgrew the project's limits.

Usage: tools/size_audit.py [--max-file N] [--max-function N] [--summary] [DIR...]
(DIR defaults to src). A function is counted from the line of its name to
its closing brace, so a long signature counts too; lambdas and local
classes count as part of the function that holds them. --summary adds the
lines of .cpp and .h per folder. Exits 1 when anything is over a limit.
"""
import argparse
import os
import re
import sys

# Braces that open a block of code rather than a function body.
CONTROL = re.compile(r"\b(if|for|while|switch|catch|do|else|try)\s*(\(.*\))?\s*$", re.S)
SCOPE = re.compile(r"\b(namespace|class|struct|union|enum)\b")


def code_only(text):
    """TEXT with comments, preprocessor lines, string and character literals
    blanked, keeping every newline so line numbers stay right."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                         r"|'(?:\\.|[^'\\\n])*'|^[ \t]*#[^\n]*", re.S | re.M)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def looks_like_function(header):
    """Whether the text before a brace opens a function (or lambda) body."""
    header = re.sub(r"\s+", " ", header).strip()
    if not header or "(" not in header or SCOPE.match(header):
        return False
    if CONTROL.search(header):
        return False
    # An initialiser list or braced initialiser after a declaration is no body.
    return re.search(r"\)\s*(const|noexcept|override|final|mutable|->[^{]*|:[^{]*|\s)*$",
                     header) is not None


def long_functions(path, limit):
    """(first line, last line, name) of each outermost function longer than LIMIT."""
    text = code_only(open(path, encoding="utf-8").read())
    found, stack = [], []
    header_start = 0
    for pos, ch in enumerate(text):
        if ch in ";{}":
            header = text[header_start:pos]
            if ch == "{":
                in_function = any(kind == "function" for kind, _ in stack)
                kind = "function" if looks_like_function(header) else "block"
                lead = len(header) - len(header.lstrip())
                stack.append((kind if not in_function else "inner", header_start + lead))
            elif ch == "}" and stack:
                kind, start = stack.pop()
                if kind == "function":
                    first = text.count("\n", 0, start) + 1
                    last = text.count("\n", 0, pos) + 1
                    if last - first + 1 > limit:
                        name = re.sub(r"\s+", " ", text[start:text.find("(", start)]).strip()
                        found.append((first, last, name.split(" ")[-1] or "?"))
            header_start = pos + 1
    return found


def sources(roots):
    for root in roots:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(folder, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dirs", nargs="*", default=["src"])
    parser.add_argument("--max-file", type=int, default=400)
    parser.add_argument("--max-function", type=int, default=60)
    parser.add_argument("--summary", action="store_true", help="lines per folder")
    args = parser.parse_args()
    over = 0
    per_folder = {}
    for path in sources(args.dirs):
        with open(path, encoding="utf-8") as f:
            lines = sum(1 for _ in f)
        folder = os.path.dirname(path)
        per_folder[folder] = per_folder.get(folder, 0) + lines
        if lines > args.max_file:
            print(f"{path}: {lines} lines (file limit {args.max_file})")
            over += 1
        for first, last, name in long_functions(path, args.max_function):
            print(f"{path}:{first}: {name}: {last - first + 1} lines "
                  f"(function limit {args.max_function})")
            over += 1
    if args.summary:
        for folder in sorted(per_folder):
            print(f"{per_folder[folder]:7d}  {folder}")
        print(f"{sum(per_folder.values()):7d}  total")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
