#!/usr/bin/env python3
"""Checks a DOS, Windows or web release archive: the program and the three
texts (the page, the README and the licence alone for the web), nothing
else, the texts with CR LF line ends and the program unchanged."""
import sys
import zipfile

archive, program = sys.argv[1], sys.argv[2]
name = program.rsplit("/", 1)[-1]
with zipfile.ZipFile(archive) as z:
    names = sorted(z.namelist())
    page = name.endswith(".html")
    texts = ["README.TXT", "LICENSE.TXT"] + ([] if page else ["HARPFOLD.TXT"])
    expected = sorted([name] + texts)
    if names != expected:
        sys.exit(f"{archive}: holds {names}, expected {expected}")
    with open(program, "rb") as f:
        if z.read(name) != f.read():
            sys.exit(f"{archive}: {name} differs from the built program")
    for text in texts:
        data = z.read(text)
        lines = data.split(b"\n")[:-1]
        if not lines or any(not line.endswith(b"\r") for line in lines):
            sys.exit(f"{archive}: {text} does not end every line with CR LF")
    if not page and b"EXIT STATUS" not in z.read("HARPFOLD.TXT"):
        sys.exit(f"{archive}: HARPFOLD.TXT is not the manual page")
    if not z.read("LICENSE.TXT").startswith(b"MIT License\r\n"):
        sys.exit(f"{archive}: LICENSE.TXT is not the licence")
print(f"{archive}: {', '.join(names)}")
