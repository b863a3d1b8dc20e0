#!/usr/bin/env python3
"""Checks that what the programs do and what their help, man pages and doc/
say about it agree.

  consistency.py keys SOURCE_DIR KELMAR KELMAR_RENDER KELMAR_INFO
      The viewer's keys, mouse actions and drops (read from its key handling
      and accelerator tables) against `kelmar --help` and kelmar(1); each
      program's options (read from its option parser) against its --help
      and its man page; both ways round. The keys README.md names in
      passing must be keys the viewer has.

  consistency.py textures SOURCE_DIR KELMAR_INFO SAMPLES_DIR KELMAR_RENDER
      Every text that states where texture maps are looked for (doc/textures.md,
      kelmar(1); the summaries in kelmar-render(1), `kelmar-render --help` and
      README.md) against what `kelmar-info --textures`
      finds for the sample crate.3ds (map CRATE.PNG) with the image placed in
      each of the folders and under each of the names the text gives, two at
      a time to see which one wins, and in folders the text does not give.

Exits 1 with one line per disagreement.
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

problems = []


def problem(text):
    problems.append(text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, check=False)


# --- man pages -------------------------------------------------------------

ALTERNATING = {"BR", "RB", "BI", "IB", "IR", "RI"}


def roff_inline(text):
    """Escapes and font changes of one line of roff; bold becomes `...`."""
    out, bold = [], False
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = text[i + 1 : i + 2]
        if nxt == "f":
            font = text[i + 2 : i + 3]
            if font == "B" and not bold:
                out.append("`")
                bold = True
            elif font in "RIP" and bold:
                out.append("`")
                bold = False
            i += 3
        elif nxt == "(":
            out.append({"mu": "x", "em": "-", "aq": "'", "co": "(c)"}.get(text[i + 2 : i + 4], ""))
            i += 4
        elif nxt == "e":
            out.append("\\")
            i += 2
        elif nxt in "-.":
            out.append(nxt)
            i += 2
        else:  # \& and other zero-width escapes
            i += 2
    if bold:
        out.append("`")
    return "".join(out)


def roff_sections(path):
    """{SECTION: [(tag or None, text)]}: each .TP item's tag line and body,
    other paragraphs with no tag. Bold text is marked `...`."""
    sections, name, items = {}, None, None
    tag_next, tag, body = False, None, []

    def flush():
        nonlocal tag, body
        if items is not None and (tag is not None or body):
            items.append((tag, " ".join(body).strip()))
        tag, body = None, []

    for line in read(path).splitlines():
        if line.startswith(".\\\""):
            continue
        if line.startswith("."):
            # Backslashes doubled, so that shlex keeps roff's escapes.
            words = shlex.split(line[1:].replace("\\", "\\\\"))
            macro, args = (words[0], words[1:]) if words else ("", [])
            args = [roff_inline(a) for a in args]
            if macro == "SH":
                flush()
                name = " ".join(args)
                items = sections.setdefault(name, [])
                continue
            if macro in ("TP", "PP", "IP", "LP", "P"):
                flush()
                tag_next = macro == "TP"
                if macro == "IP" and args:
                    body.append(args[0])
                continue
            if macro == "B":
                text = "`" + " ".join(args) + "`"
            elif macro == "I":
                text = " ".join(args)
            elif macro in ALTERNATING:
                text = "".join("`" + a + "`" if macro[k % 2] == "B" else a for k, a in enumerate(args))
            else:
                continue  # .nf, .fi, .br, .TH, ...
        else:
            text = roff_inline(line)
        if tag_next:
            tag, tag_next = text, False
        else:
            body.append(text)
    flush()
    return sections


# --- keys and mouse ----------------------------------------------------------

# How the help and the man page name the keys the source handles.
KEY_NAMES = {
    "VK_UP": "Cursor keys", "VK_DOWN": "Cursor keys", "VK_LEFT": "Cursor keys", "VK_RIGHT": "Cursor keys",
    "VK_NEXT": "PageDown", "VK_PRIOR": "PageUp", "VK_HOME": "Home", "VK_END": "End",
    "VK_RETURN": "Return", "VK_ESCAPE": "Esc", "VK_TAB": "Tab", "VK_SPACE": "Space",
    "VK_BACK": "Backspace", "VK_DELETE": "Delete", "VK_INSERT": "Insert",
    "VK_ADD": "+", "VK_SUBTRACT": "-", "VK_MULTIPLY": "*", "VK_DIVIDE": "/",
    "VK_OEM_PLUS": "+", "VK_OEM_MINUS": "-", "VK_OEM_COMMA": ",", "VK_OEM_PERIOD": ".",
}
MODIFIERS = [("FCONTROL", "Ctrl+"), ("FSHIFT", "Shift+"), ("FALT", "Alt+")]

# Window messages of the viewer that are the user's input, and their names;
# None for the ones that are part of another's action (the end of a drag).
INPUT_MESSAGES = {
    "WM_LBUTTONDOWN": "Left drag", "WM_RBUTTONDOWN": "Right drag", "WM_MBUTTONDOWN": "Middle drag",
    "WM_MOUSEWHEEL": "Wheel", "WM_MOUSEHWHEEL": "Sideways wheel",
    "WM_LBUTTONDBLCLK": "Double click", "WM_RBUTTONDBLCLK": "Right double click",
    "WM_MBUTTONDBLCLK": "Middle double click", "WM_DROPFILES": "Drop",
    "WM_LBUTTONUP": None, "WM_RBUTTONUP": None, "WM_MBUTTONUP": None, "WM_MOUSEMOVE": None,
    "WM_KEYDOWN": None,  # its keys are read from the VK_ cases
}
INPUT_WORDS = re.compile(r"BUTTON|MOUSE|DROP|KEY|CHAR|WHEEL|TOUCH|GESTURE")


def key_name(vk, where):
    m = re.fullmatch(r"VK_F(\d+)", vk)
    if m:
        return "F" + m.group(1)
    m = re.fullmatch(r"'(.)'", vk)
    if m:
        return m.group(1).upper()
    if vk in KEY_NAMES:
        return KEY_NAMES[vk]
    problem(f"{where}: the key {vk} has no name here; add it to KEY_NAMES in tests/docs/consistency.py")
    return vk


def source_files(root, folders):
    for folder in folders:
        base = os.path.join(root, folder)
        for name in sorted(os.listdir(base)):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(folder, name), read(os.path.join(base, name))


def source_keys(root):
    """Names of the viewer's keys and of its mouse and drop actions."""
    keys, mouse = set(), set()
    for rel, text in source_files(root, ["viewer", "shell"]):
        for m in re.finditer(r"\{\s*FVIRTKEY([^,]*),\s*(VK_\w+|'.')\s*,", text):
            prefix = "".join(p for flag, p in MODIFIERS if flag in m.group(1))
            keys.add(prefix + key_name(m.group(2), rel))
        if not rel.startswith("viewer/"):
            continue  # the shell's window procedure passes input on to the viewer's
        for m in re.finditer(r"case\s+(VK_\w+|'[A-Z0-9]')\s*:", text):
            keys.add(key_name(m.group(1), rel))
        for m in re.finditer(r"case\s+(WM_\w+)\s*:", text):
            msg = m.group(1)
            if msg in INPUT_MESSAGES:
                if INPUT_MESSAGES[msg]:
                    mouse.add(INPUT_MESSAGES[msg])
            elif INPUT_WORDS.search(msg):
                problem(f"{rel}: the input message {msg} has no name here; add it to INPUT_MESSAGES "
                        "in tests/docs/consistency.py")
    return keys, mouse


def entry_names(label):
    """"F1 / F2" -> F1, F2; "Right / middle drag" -> Right drag, middle drag."""
    parts = [p.strip() for p in re.split(r"\s+/\s+|\s+or\s+|,\s+", label.replace("`", "")) if p.strip()]
    last = parts[-1].split() if parts else []
    if len(last) > 1:
        parts = [p + " " + last[-1] if len(p.split()) == 1 and len(parts) > 1 else p for p in parts]
    return parts


def help_sections(text):
    """{"Keys": [entry names], "Mouse": [...]} from a help text whose lists are
    a heading line "Keys:" and entries "  Name   what it does"."""
    sections, current = {}, None
    for line in text.splitlines():
        heading = re.fullmatch(r"(\w[\w ]*):", line)
        if heading:
            current = sections.setdefault(heading.group(1), [])
            continue
        if current is not None and line.startswith("   ") and line.strip():
            continue  # the rest of an entry's text
        entry = re.match(r"  (\S.*?)(\s{2,}|$)", line)
        if current is not None and entry:
            current.append(entry.group(1))
        else:
            current = None
    return sections


def compare(what, truth, said, where):
    """Both ways: everything the program does is said, nothing more."""
    fold = {s.lower() for s in said}
    for t in sorted(truth):
        if t.lower() not in fold:
            problem(f"{where} does not list the {what} {t}")
    known = {t.lower() for t in truth}
    for s in sorted(set(said)):
        if s.lower() not in known:
            problem(f"{where} lists the {what} {s}, which the program does not have")


def check_keys(root, kelmar):
    keys, mouse = source_keys(root)
    if not keys or not mouse:
        problem("no keys or no mouse actions found in viewer/ and shell/: has the key handling moved?")
    helped = help_sections(run([kelmar, "--help"]).stdout)
    page = roff_sections(os.path.join(root, "packaging/man/kelmar.1"))
    for section, what, truth in (("Keys", "key", keys), ("Mouse", "mouse action", mouse)):
        said = [n for label in helped.get(section, []) for n in entry_names(label)]
        compare(what, truth, said, f"kelmar --help ({section}:)")
        man = [n for tag, _ in page.get(section.upper(), []) if tag for n in entry_names(tag)]
        compare(what, truth, man, f"packaging/man/kelmar.1 (section {section.upper()})")
    # The README names some keys in passing; each must be one the viewer has.
    usage = markdown_section(os.path.join(root, "README.md"), "Using the viewer")
    for name in sorted(set(re.findall(r"\b(F\d{1,2}|Page(?:Down|Up)|Home|End|(?:Alt|Ctrl|Shift)\+\w+|Tab|Esc)\b", usage))):
        if name.lower() not in {k.lower() for k in keys}:
            problem(f"README.md (Using the viewer) names the key {name}, which the viewer does not have")


# --- options ---------------------------------------------------------------

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def source_options(root, folders):
    """Every option name the parser compares its arguments with: the string
    literals that are one option ("--size", "-s", "--size=")."""
    found = set()
    for _, text in source_files(root, folders):
        for m in re.finditer(r'"(--?[A-Za-z][\w-]*)=?"', text):
            found.add(m.group(1))
    return found


def help_options(text):
    """The options of the lines that start with one (after blanks)."""
    found = set()
    for line in text.splitlines():
        if re.match(r"\s+-", line):
            found.update(OPTION.findall(re.split(r"(?<=\S)\s{2,}", line.strip(), maxsplit=1)[0]))
    return found


def check_options(root, program, folders, binary, page):
    truth = source_options(root, folders)
    if not truth:
        problem(f"no options found in the source of {program} ({', '.join(folders)})")
    result = run([binary, "--help"])
    if result.returncode != 0:
        problem(f"{program} --help exits with status {result.returncode}")
    compare("option", truth, help_options(result.stdout), f"{program} --help")
    sections = roff_sections(os.path.join(root, page))
    man = set()
    for tag, _ in sections.get("OPTIONS", []):
        if tag:
            man.update(OPTION.findall(tag.replace("`", " ")))
    compare("option", truth, man, f"{page} (section OPTIONS)")


# --- texture lookup ----------------------------------------------------------


def markdown_section(path, heading):
    text = read(path)
    m = re.search(r"^#+ " + re.escape(heading) + r"\s*$(.*?)(?=^#|\Z)", text, re.M | re.S)
    if not m:
        problem(f"{path} has no section '{heading}'")
        return ""
    return m.group(1)


def lookup_rules(text, where):
    """The order a text gives: (folders, bmp first, own name before the
    extensions, extensions, any letter case). The text is a numbered list
    whose items name folders as `textures/`, the extensions as one
    `.png .jpg ...` and the map's own name with the words "own name"."""
    # The items: from a line that starts "1. " to the next item or blank line.
    items = [" ".join(m.group(1).split()) for m in re.finditer(r"(?ms)^\s*\d+\.\s(.*?)(?=^\s*\d+\.\s|\n\s*\n|\Z)", text)]
    text = " ".join(text.split())
    if not items:
        problem(f"{where}: no numbered list of where maps are looked for")
        return None
    exts, ext_item, own_item = [], None, None
    folders = [""]
    for k, item in enumerate(items):
        for token in re.findall(r"`([^`]+)`", item):
            token = token.strip()
            if re.fullmatch(r"(\.\./)?[A-Za-z_]+/", token) and token not in folders:
                folders.append(token)
            elif re.fullmatch(r"(\.\w+ ){2,}\.\w+", token):
                exts, ext_item = token.split(), k
        if "own name" in item and own_item is None:
            own_item = k
    bmp_first = ".bmp`" in items[0] and ext_item != 0 and own_item != 0
    if not exts or own_item is None:
        problem(f"{where}: the list gives no extensions (`.png .jpg ...`) or no step for the map's own name")
        return None
    return {
        "folders": folders,
        "bmp_first": bmp_first,
        "own_first": own_item < ext_item,
        "exts": exts,
        "any_case": "any letter case" in text,
    }


def folders_in_line(text):
    """Folders a one-paragraph summary names, as textures/ or ../maps/."""
    return [""] + re.findall(r"(?<![\w./])((?:\.\./)?[A-Za-z_]+/)(?=[\s,.;)]|$)", text)


OWN, CUT = "", ""  # the sample crate's map name (CRATE.PNG) and that name cut at its last "."


def sequence(rules):
    """Every (folder, file name) in the order the rules try them."""
    seq = []
    if rules["bmp_first"]:
        seq.append(("", CUT + ".bmp"))
    for folder in rules["folders"]:
        names = [CUT + e for e in rules["exts"]]
        names = [OWN] + names if rules["own_first"] else names + [OWN]
        seen = {n.lower() for f, n in seq if f == folder}
        for name in names:
            if name.lower() not in seen:
                seen.add(name.lower())
                seq.append((folder, name))
    return seq


class Trees:
    """One folder tree per case: the sample model in CASE/model/, image
    files placed relative to it, all read by one kelmar-info run."""

    def __init__(self, work, samples):
        self.work, self.samples, self.cases = work, samples, []
        # A 1 x 1 BMP, which decodes under any name.
        self.image = os.path.join(work, "pixel.bmp")
        with open(self.image, "wb") as f:
            f.write(b"BM" + struct.pack("<IHHI", 58, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0)
                    + b"\x40\x80\xc0\x00")

    def add(self, files, expect):
        """files: [(folder relative to the model's, name)]; expect: the one
        that must be used, or None for not found."""
        case = os.path.join(self.work, f"case{len(self.cases):03d}")
        model = os.path.join(case, "model")
        os.makedirs(model)
        shutil.copy(os.path.join(self.samples, "crate.3ds"), model)
        for folder, name in files:
            os.makedirs(os.path.join(model, folder), exist_ok=True)
            shutil.copy(self.image, os.path.join(model, folder, name))
        path = os.path.join(model, "crate.3ds")
        want = os.path.normpath(os.path.join(model, *expect)) if expect else None
        self.cases.append((path, files, want))

    def check(self, info, where):
        out = run([info, "--textures"] + [c[0] for c in self.cases]).stdout
        found = {}
        for block in re.split(r"\n(?=\S)", out):
            lines = block.splitlines()
            if not lines:
                continue
            m = re.search(r'texture "[^"]*" (?:from (.*)|not found)$', block, re.M)
            found[lines[0]] = os.path.normpath(m.group(1)) if m and m.group(1) else None
        for path, files, want in self.cases:
            got = found.get(path, "no output")
            if got != want:

                def say(p):
                    return os.path.relpath(p, os.path.dirname(path)) if p and p != "no output" else str(p or "not found")

                placed = ", ".join(os.path.join(f, n) for f, n in files)
                problem(f"{where}: with {placed} beside {os.path.basename(path)}, the text says {say(want)}, "
                        f"kelmar-info --textures finds {say(got)}")


# Folders where maps could be looked for: those a text does not give must
# not be searched.
ELSEWHERE = ["textures/", "maps/", "images/", "../textures/", "../maps/", "../", "../images/", "../../textures/",
             "../../maps/", "textures/textures/", "texture/", "tex/"]


def check_lookup(rules, info, samples, where):
    with tempfile.TemporaryDirectory(prefix="kelmar-docs.") as work:
        trees = Trees(work, samples)
        seq = sequence(rules)
        for entry in seq:
            trees.add([entry], entry)
        for a, b in zip(seq, seq[1:]):
            trees.add([b, a], a)  # both there: the one tried first is used
        for folder in ELSEWHERE:
            if folder not in rules["folders"]:
                trees.add([(folder, OWN)], None)
        # Any letter case, in names and in folder names.
        sub = rules["folders"][1] if len(rules["folders"]) > 1 else ""
        other = (sub[:-1].swapcase() + "/") if sub else ""
        trees.add([(other, OWN.lower())], (other, OWN.lower()) if rules["any_case"] else None)
        before = len(problems)
        trees.check(info, where)
        return len(problems) == before


def check_textures(root, info, samples, render):
    global OWN, CUT
    m = re.search(r'texture "([^"]+)"', run([info, "--textures", os.path.join(samples, "crate.3ds")]).stdout)
    if not m:
        problem("kelmar-info --textures names no texture map in the sample crate.3ds")
        return
    OWN = m.group(1)
    CUT = OWN.rsplit(".", 1)[0]
    texts = [
        ("doc/textures.md", markdown_section(os.path.join(root, "doc/textures.md"), "Where a map is looked for")),
    ]
    page = roff_sections(os.path.join(root, "packaging/man/kelmar.1"))
    if "TEXTURES" not in page:
        problem("packaging/man/kelmar.1 has no section TEXTURES")
    texts.append(("packaging/man/kelmar.1 (TEXTURES)", "\n\n".join(body for _, body in page.get("TEXTURES", []))))
    rules = {}
    for where, text in texts:
        r = lookup_rules(text, where)
        if r:
            rules[where] = r
    # Each order the texts give, tried once.
    folders = None  # as a text that kelmar-info bears out gives them
    for r in {repr(r): r for r in rules.values()}.values():
        if check_lookup(r, info, samples, " and ".join(w for w in rules if rules[w] == r)):
            folders = r["folders"]

    # The summaries name the same folders, in the same order.
    paragraph = re.search(r"^Textures\b.*(?:\n.+)*", run([render, "--help"]).stdout, re.M)
    render_page = roff_sections(os.path.join(root, "packaging/man/kelmar-render.1")).get("TEXTURES", [])
    summaries = [
        ("kelmar-render --help", paragraph.group(0) if paragraph else ""),
        ("packaging/man/kelmar-render.1 (TEXTURES)", " ".join(body for _, body in render_page)),
    ]
    readme = re.search(r"^Textures\b.*(?:\n.+)*", read(os.path.join(root, "README.md")), re.M)
    summaries.append(("README.md", readme.group(0) if readme else ""))
    for where, text in summaries:
        said = folders_in_line(text.replace("`", ""))
        if folders and said != folders:
            problem(f"{where} names the texture folders {said[1:]}, the lookup uses {folders[1:]}")


def main():
    mode, root, *bins = sys.argv[1:]
    if mode == "keys":
        kelmar, render, info = bins
        check_keys(root, kelmar)
        check_options(root, "kelmar", ["app", "viewer"], kelmar, "packaging/man/kelmar.1")
        check_options(root, "kelmar-render", ["tools/render"], render, "packaging/man/kelmar-render.1")
        check_options(root, "kelmar-info", ["tools/info"], info, "packaging/man/kelmar-info.1")
    elif mode == "textures":
        info, samples, render = bins
        check_textures(root, info, samples, render)
    else:
        sys.exit(f"unknown mode {mode}")
    for p in problems:
        print("FAIL:", p)
    if problems:
        sys.exit(1)
    print("-- passed")


if __name__ == "__main__":
    main()
