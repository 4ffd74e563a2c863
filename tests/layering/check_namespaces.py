#!/usr/bin/env python3
"""Every header of a folder under src/ declares its own namespace only: corvanthel::<folder>
("-" becomes "_"; the application's folders under src/corvanthel/ are corvanthel::<folder>
as well). A block of another namespace, or code outside any namespace, may only
forward-declare types (and specialise std templates such as std::hash). A folder's tests,
benchmarks and demo programs are programs of their own and are not checked. Prints every
header that breaks the rule and exits 1 if any does."""
import pathlib
import re
import sys

PROGRAM_FOLDERS = {"tests", "bench", "demo"}
FORWARD = re.compile(
    r"^(?:template\s*<[^;{}]*>\s*)?(?:class|struct|enum\s+class|enum)\s+[A-Za-z_]\w*"
    r"(?:\s*:\s*[\w:]+)?\s*;$")
OPENING = re.compile(r"\bnamespace\s+([A-Za-z_][\w:]*)?\s*\{")
STD_SPECIALISATION = re.compile(r"template\s*<[^;{}]*>\s*struct\s+std::\w+\s*<[^;{}]*>\s*\{")


def blank_out(text):
    """The code of a header with its comments, literals and preprocessor lines blanked."""
    text = re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", "", text, flags=re.M)
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'
                         r"'(?:\\.|[^'\\\n])'", re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def block_end(code, start):
    """The offset just past the brace that closes the block opened before `start`."""
    depth, j = 1, start
    while j < len(code) and depth:
        depth += {"{": 1, "}": -1}.get(code[j], 0)
        j += 1
    return j


def top_blocks(code):
    """(name, body) of each namespace block at this level, in order; the code between
    them comes as (None, code)."""
    blocks, i = [], 0
    while m := OPENING.search(code, i):
        blocks.append((None, code[i:m.start()]))
        end = block_end(code, m.end())
        blocks.append((m.group(1) or "", code[m.end():end - 1]))
        i = end
    blocks.append((None, code[i:]))
    return blocks


def without_std_specialisations(code):
    while m := STD_SPECIALISATION.search(code):
        end = code.find(";", block_end(code, m.end()))
        code = code[:m.start()] + code[end + 1:]
    return code


def only_forward_declarations(body):
    body = re.sub(r"\bQ_DECLARE_METATYPE\([^)]*\)", "", without_std_specialisations(body))
    for name, part in top_blocks(body):
        if name is not None:
            if not only_forward_declarations(part):
                return False
            continue
        statements = part.split(";")
        if statements[-1].strip():
            return False
        if not all(FORWARD.match(" ".join(s.split()) + ";") for s in statements[:-1]):
            return False
    return True


def namespace_of(header, src):
    parts = header.relative_to(src).parts
    folder = parts[1] if parts[0] == "corvanthel" and len(parts) > 2 else parts[0]
    return "corvanthel::" + folder.replace("-", "_")


def problems(src):
    for header in sorted(src.rglob("*.h")):
        if PROGRAM_FOLDERS & set(header.relative_to(src).parts[:-1]):
            continue
        own = namespace_of(header, src)
        declares_own = False
        for name, body in top_blocks(blank_out(header.read_text(encoding="utf-8"))):
            if name == own or (name and name.startswith(own + "::")):
                declares_own = True
            elif not only_forward_declarations(body):
                where = "outside any namespace" if name is None else f"in namespace {name or '(anonymous)'}"
                yield f"src/{header.relative_to(src)}: declares names {where}; its own namespace is {own}"
        if not declares_own:
            yield f"src/{header.relative_to(src)}: declares nothing in {own}"


def main():
    found = list(problems(pathlib.Path(sys.argv[1])))
    print("\n".join(found) if found else "every header declares only its own namespace")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
