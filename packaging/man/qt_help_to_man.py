#!/usr/bin/python3
"""Write a program's manual page from the program's own --help.

Run at build time, so a page says what the built program says. The programs
print their help with Qt's QCommandLineParser: "Usage: NAME ...", the
description, "Options:" with one entry per option (its text wrapped onto lines
indented to the text column) and, for some, "Arguments:". The description's
plain lines become filled text; its indented lines (tables, examples) are kept
as printed.

The include file gives the NAME line and what the help does not say, in
help2man's layout: a "[SECTION]" line, then roff text. A section the help
already fills (DESCRIPTION) gets the text appended; any other is added after
the generated ones, in the file's order.

  qt_help_to_man.py --program PATH --include FILE --version 1.2.0
                    --epoch SECONDS --output NAME.1
"""

import argparse
import os
import re
import subprocess
import sys
import time


def roff(text):
    """Text as roff prints it: backslashes and minus signs kept, no line read as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def read_help(program, name):
    # argv[0] is the bare name, so the usage line names the program as it is installed.
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    # In a sanitizer build Qt's offscreen platform keeps a few objects to the end, which the leak check would
    # report as the program returns; only the help text matters here.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run([name, "--help"], executable=program, env=env, capture_output=True,
                            text=True, timeout=60, check=False)
    if result.returncode != 0 or not result.stdout.startswith("Usage: "):
        sys.exit(f"{program} --help failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def split_help(text):
    """The help's usage, description lines, option entries and argument entries."""
    lines = text.rstrip("\n").split("\n")
    usage = lines[0][len("Usage: "):]
    # The last "Options:" is Qt's own heading; a description may use the word too.
    options_at = len(lines) - 1 - lines[::-1].index("Options:")
    description = lines[1:options_at]
    rest = lines[options_at + 1:]
    arguments_at = rest.index("Arguments:") if "Arguments:" in rest else len(rest)
    return usage, description, entries(rest[:arguments_at]), entries(rest[arguments_at + 1:])


def entries(lines):
    """(names, text) per entry: an entry starts two columns in, its text wraps further in."""
    found = []
    for line in lines:
        if not line.strip():
            continue
        start = re.match(r"^  (\S.*?)(?: {2,}(.*))?$", line)
        if start and not line.startswith("   "):
            found.append([start.group(1), start.group(2) or ""])
        elif found:
            found[-1][1] = (found[-1][1] + " " + line.strip()).strip()
        else:
            sys.exit(f"unexpected help line: {line!r}")
    return found


def description_roff(lines):
    """Paragraphs of filled text; indented lines kept as printed, shifted right."""
    out = []
    paragraph_start = True
    block = []

    def flush_block():
        if block:
            indent = min(len(line) - len(line.lstrip()) for line in block)
            out.extend([".RS 2", ".nf"] + [roff(line[indent:]) for line in block] + [".fi", ".RE"])
            block.clear()

    for line in lines:
        if not line.strip():
            flush_block()
            paragraph_start = True
            continue
        if line.startswith(" "):
            block.append(line)
            continue
        flush_block()
        if paragraph_start:
            out.append(".PP")
            paragraph_start = False
        out.append(roff(line))
    flush_block()
    return out


def option_roff(names, text):
    name_part, _, value = names.partition(" <")
    shown = ", ".join(f"\\fB{roff(name)}\\fR" for name in name_part.split(", "))
    if value:
        shown += f" \\fI{roff(value.rstrip('>'))}\\fR"
    return [".TP", shown, roff(text)]


def read_include(path):
    sections = []
    with open(path, encoding="utf-8") as include:
        for line in include.read().rstrip("\n").split("\n"):
            heading = re.fullmatch(r"\[([A-Z ]+)\]", line)
            if heading:
                sections.append((heading.group(1), []))
            elif sections:
                sections[-1][1].append(line)
            else:
                sys.exit(f"{path}: text before the first [SECTION]")
    return sections


def page(name, help_text, include, version, epoch):
    usage, description, options, arguments = split_help(help_text)
    if not usage.startswith(name):
        sys.exit(f"the usage line does not start with {name}: {usage}")
    sections = {"NAME": [], "SYNOPSIS": [f".B {roff(name)}", roff(usage[len(name):].strip())],
                "DESCRIPTION": description_roff(description),
                "OPTIONS": [line for entry in options for line in option_roff(*entry)]}
    if arguments:
        sections["ARGUMENTS"] = [line for entry in arguments for line in option_roff(*entry)]
    for title, text in include:
        sections.setdefault(title, []).extend(text)
    if not sections["NAME"]:
        sys.exit("the include file has no [NAME]")
    date = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    # No hyphenation: options and file names are copied from the page as they are printed.
    out = [f'.TH "{name.upper()}" "1" "{date}" "Lumatrol {version}" "User Commands"', ".nh"]
    for title, text in sections.items():
        out.append(f".SH {title}")
        out.extend(text)
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the built program")
    parser.add_argument("--include", required=True, help="NAME and the sections the help lacks")
    parser.add_argument("--version", required=True, help="the package's version, for the footer")
    parser.add_argument("--epoch", required=True, type=int, help="the page's date, in seconds since 1970")
    parser.add_argument("--output", required=True, help="the page to write")
    args = parser.parse_args()
    name = os.path.basename(args.program)
    text = page(name, read_help(args.program, name), read_include(args.include), args.version, args.epoch)
    with open(args.output, "w", encoding="utf-8") as output:
        output.write(text)


if __name__ == "__main__":
    main()
