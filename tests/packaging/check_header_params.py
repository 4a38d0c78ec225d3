#!/usr/bin/env python3
"""Checks that the comment before each function the public header declares
has one \\param line for each of the function's arguments, in their order,
and none for arguments it does not have.
Usage: check_header_params.py <zekora.h>"""
import re
import sys

header = open(sys.argv[1], encoding="utf-8").read()
# A function declaration or inline definition, with the comment before it.
pattern = re.compile(r"/\*\*((?:(?!\*/).)*)\*/\s*"
                     r"(?:ZK_API|static inline)\s[^;{(]*?\b(zk_[a-z0-9_]+)\(([^)]*)\)",
                     re.S)
problems = []
functions = 0
for comment, name, args in pattern.findall(header):
    functions += 1
    names = [] if args.strip() == "void" else [re.findall(r"\w+", a)[-1] for a in args.split(",")]
    documented = re.findall(r"\\param\s+(\w+)", comment)
    if documented != names:
        problems.append(f"{name}: arguments {names}, \\param lines {documented}")
declared = len(re.findall(r"^ZK_API\b", header, re.M))
inline = len(re.findall(r"^static inline\s[^;{(]*?\bzk_[a-z0-9_]+\(", header, re.M))
if functions != declared + inline:
    problems.append(f"{functions} commented functions found, {declared} declared and {inline} inline")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
