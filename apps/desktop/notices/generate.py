#!/usr/bin/env python3
"""Writes the third-party notices document of this build, and a C++ source carrying it.

What the build contains is read from the lists the build itself installs from:
  - the Debian packages of scripts/debian-packages.txt whose libraries (or headers) are
    built into the program: every "-dev" package but those only tests and benchmarks use;
    each one's version from dpkg and its licence and copyright from its machine-readable
    Debian copyright file;
  - the npm packages built into the page: the non-development entries of the page's lock
    file, each read from its installed package.json and licence file;
  - the files installed beside the program by scripts/ocr-runtime.sh (the recogniser's
    runtime library and models).

The document is pretty-printed with two-space indentation and its members in order of
their names. Usage: generate.py SOURCE_ROOT OUT_JSON OUT_CPP
"""

import gzip
import json
import os
import re
import subprocess
import sys

# Only the tests and the benchmarks link these; they never ship.
TEST_ONLY = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev"}

# Debian's short licence names, as SPDX identifiers.
SPDX = {
    "Expat": "MIT", "MIT": "MIT", "BSD-2-clause": "BSD-2-Clause", "BSD-3-clause": "BSD-3-Clause",
    "BSD-2-Clause": "BSD-2-Clause", "BSD-3-Clause": "BSD-3-Clause", "ISC": "ISC",
    "Apache-2.0": "Apache-2.0", "Apache-2": "Apache-2.0", "Zlib": "Zlib", "zlib": "Zlib",
    "BSL-1.0": "BSL-1.0", "Boost-1.0": "BSL-1.0", "public-domain": "LicenseRef-public-domain",
    "GPL-2": "GPL-2.0-only", "GPL-2+": "GPL-2.0-or-later", "GPL-3": "GPL-3.0-only",
    "GPL-3+": "GPL-3.0-or-later", "LGPL-2": "LGPL-2.0-only", "LGPL-2+": "LGPL-2.0-or-later",
    "LGPL-2.1": "LGPL-2.1-only", "LGPL-2.1+": "LGPL-2.1-or-later", "LGPL-3": "LGPL-3.0-only",
    "LGPL-3+": "LGPL-3.0-or-later", "MPL-2.0": "MPL-2.0", "MPL-1.1": "MPL-1.1",
    "Unicode-DFS-2016": "Unicode-DFS-2016", "ICU": "ICU", "BSD-3-Clause-LBNL": "BSD-3-Clause-LBNL",
}
# Where Debian keeps a common licence's full text.
COMMON = {
    "GPL-2.0-only": "GPL-2", "GPL-2.0-or-later": "GPL-2", "GPL-3.0-only": "GPL-3",
    "GPL-3.0-or-later": "GPL-3", "LGPL-2.0-only": "LGPL-2", "LGPL-2.0-or-later": "LGPL-2",
    "LGPL-2.1-only": "LGPL-2.1", "LGPL-2.1-or-later": "LGPL-2.1", "LGPL-3.0-only": "LGPL-3",
    "LGPL-3.0-or-later": "LGPL-3", "Apache-2.0": "Apache-2.0", "MPL-2.0": "MPL-2.0",
    "MPL-1.1": "MPL-1.1",
}
PERMISSIVE = ("MIT", "BSD-", "ISC", "Apache-", "Zlib", "BSL-", "LicenseRef-public-domain",
              "Unicode-", "ICU", "0BSD", "CC0-", "X11", "curl", "OpenSSL", "Libpng", "IJG")


def spdx(name):
    name = name.strip()
    return SPDX.get(name, SPDX.get(name.rstrip(",."), name))


def expression(debian):
    """A Debian licence expression with SPDX names; "or" and "and" kept as written."""
    debian = re.sub(r"^Expat with embedded exception$", "MIT", debian.strip())
    debian = re.sub(r"^BSD-3-snowball$", "BSD-3-Clause", debian)
    parts = re.split(r"(\s+or\s+|\s+and\s+|,\s*)", debian.strip())
    out = []
    for p in parts:
        if re.fullmatch(r"\s+or\s+", p):
            out.append(" OR ")
        elif re.fullmatch(r"\s+and\s+|,\s*", p):
            out.append(" AND ")
        elif p:
            out.append(spdx(p))
    return "".join(out)


def names_in(expr):
    return [n for n in re.split(r"\s+(?:OR|AND)\s+", expr) if n]


def chosen(expr):
    """The licences followed: the first of every choice."""
    return [names_in(alt)[0] if " OR " in alt else alt
            for alt in re.split(r"\s+AND\s+", expr)]


def verdict(expr):
    return "permissive" if all(n.startswith(PERMISSIVE) for n in chosen(expr)) else "weak-copyleft"


def paragraphs(text):
    paras, cur = [], []
    for line in text.splitlines():
        if line.strip() == "":
            if cur:
                paras.append(cur)
            cur = []
        else:
            cur.append(line)
    if cur:
        paras.append(cur)
    out = []
    for lines in paras:
        fields, key = {}, None
        for line in lines:
            if line[:1] in (" ", "\t") and key:
                fields[key].append(line[1:])
            elif ":" in line:
                key, value = line.split(":", 1)
                fields[key] = [value.strip()]
        out.append(fields)
    return out


def field_text(lines):
    return "\n".join("" if l.strip() == "." else l for l in lines[1:]).strip()


def dpkg(pkg, fmt):
    r = subprocess.run(["dpkg-query", "-W", "-f", fmt, pkg], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else ""


def copyright_file(pkg, seen=None):
    seen = seen or set()
    path = f"/usr/share/doc/{pkg}/copyright"
    if os.path.isfile(path):
        return path
    seen.add(pkg)
    for dep in re.split(r",\s*", dpkg(pkg, "${Depends}")):
        name = dep.split()[0].split(":")[0] if dep.strip() else ""
        if name and name not in seen:
            found = copyright_file(name, seen)
            if found:
                return found
    return None


def debian_entry(pkg, texts):
    version = dpkg(pkg, "${Version}")
    entry = {"name": pkg, "version": version, "licence": "LicenseRef-unknown", "copyright": [],
             "url": dpkg(pkg, "${Homepage}"), "verdict": "weak-copyleft", "gate": None}
    path = copyright_file(pkg)
    if path is None:
        return entry
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    paras = paragraphs(text)
    if not paras or "Format" not in paras[0]:
        name = f"LicenseRef-debian-{pkg}"
        entry["licence"] = name
        texts.setdefault(name, text)
        entry["verdict"] = "weak-copyleft"
        return entry
    header = paras[0]
    if header.get("Source"):
        entry["url"] = entry["url"] or header["Source"][0]
    files = next((p for p in paras[1:] if p.get("Files", [""])[0].split()[:1] == ["*"]),
                 next((p for p in paras[1:] if "Files" in p), None))
    if files:
        lic = files.get("License", ["LicenseRef-unknown"])
        entry["licence"] = expression(lic[0])
        entry["copyright"] = [c.strip() for c in files.get("Copyright", [""]) if c.strip()]
        if len(lic) > 1 and " " not in entry["licence"]:
            texts.setdefault(entry["licence"], field_text(lic))
    for p in paras[1:]:
        if "License" in p and "Files" not in p:
            name = expression(p["License"][0])
            body = field_text(p["License"])
            if body and name in names_in(entry["licence"]):
                texts.setdefault(name, body)
    entry["verdict"] = verdict(entry["licence"])
    return entry


def npm_entries(web, texts):
    with open(os.path.join(web, "package-lock.json")) as f:
        lock = json.load(f)
    out = []
    for where, info in sorted(lock.get("packages", {}).items()):
        if not where or info.get("dev") or info.get("devOptional"):
            continue
        folder = os.path.join(web, where)
        meta = {}
        if os.path.isfile(os.path.join(folder, "package.json")):
            with open(os.path.join(folder, "package.json")) as f:
                meta = json.load(f)
        licence = meta.get("license") or info.get("license") or "LicenseRef-unknown"
        repo = meta.get("repository")
        url = repo.get("url") if isinstance(repo, dict) else (repo or meta.get("homepage", ""))
        copyright_lines = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.upper().startswith(("LICENSE", "LICENCE", "COPYING")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    body = f.read().strip()
                copyright_lines = [l.strip() for l in body.splitlines()
                                   if l.strip().lower().startswith(("copyright", "(c)"))]
                for n in chosen(licence):
                    texts.setdefault(n, body)
                break
        out.append({"name": meta.get("name", where.split("node_modules/")[-1]),
                    "version": meta.get("version", info.get("version", "")),
                    "licence": licence, "copyright": copyright_lines, "url": url or "",
                    "verdict": verdict(licence), "gate": None})
    return out


def models(root):
    with open(os.path.join(root, "scripts", "ocr-runtime.sh")) as f:
        script = f.read()
    runtime = re.search(r"runtime_pkg=(\S+)", script).group(1)
    model_pkg = re.search(r"models_pkg=(\S+)", script).group(1)
    how = "installed beside the program by scripts/ocr-runtime.sh"
    out = [{"name": "ONNX Runtime (libonnxruntime.so.1)", "licence": "MIT",
            "copyright": "Copyright (c) Microsoft Corporation", "kind": "binary",
            "url": "https://github.com/microsoft/onnxruntime", "how": how,
            "via": runtime, "status": "shipped", "used_for": "running the text recogniser"}]
    for file in re.findall(r'"models/([^|]+)\|', script):
        out.append({"name": file, "licence": "Apache-2.0",
                    "copyright": "Copyright (c) PaddlePaddle Authors", "kind": None,
                    "url": "https://github.com/PaddlePaddle/PaddleOCR", "how": how,
                    "via": model_pkg, "status": "shipped", "used_for": "recognising text"})
    return out


def main():
    root, out_json, out_cpp = sys.argv[1:4]
    texts = {}
    with open(os.path.join(root, "scripts", "debian-packages.txt")) as f:
        wanted = [l.split("#")[0].strip() for l in f]
    linked = sorted(p for p in wanted if p.endswith("-dev") and p not in TEST_ONLY)
    debian = [debian_entry(p, texts) for p in linked]
    npm = npm_entries(os.path.join(root, "apps", "desktop", "web"), texts)
    shipped = models(root)
    everything = debian + npm
    for lic in {n for e in everything for n in chosen(e["licence"])} | {m["licence"] for m in shipped}:
        if lic not in texts and lic in COMMON:
            path = f"/usr/share/common-licenses/{COMMON[lic]}"
            if os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    texts[lic] = f.read()
    followed = {n for e in everything for n in chosen(e["licence"])}
    offered = {n for e in everything for n in names_in(e["licence"])}
    unbundled = sorted(offered - followed - set(texts))
    doc = {
        "concerns": [e for e in everything if e["verdict"] == "weak-copyleft"],
        "debian": debian,
        "features": [{"name": "automation", "verdict": "never", "adds": 0},
                     {"name": "bench", "verdict": "never", "adds": 1},
                     {"name": "tests", "verdict": "never", "adds": 2}],
        "gated": [],
        "models": shipped,
        "npm": npm,
        "stale_models": [],
        "texts": {k: texts[k] for k in sorted(texts)},
        "unbundled": unbundled,
        "undeclared_features": [],
    }
    text = json.dumps(doc, indent=2, sort_keys=True, ensure_ascii=False)
    with open(out_json, "w", encoding="utf-8") as f:
        f.write(text)
    delimiter = "notices"
    while f"){delimiter}\"" in text:
        delimiter += "_"
    # A raw literal may hold no more than the compiler's longest literal: written in pieces.
    pieces = [text[i:i + 30000] for i in range(0, len(text), 30000)] or [""]
    with open(out_cpp, "w", encoding="utf-8") as f:
        f.write("// Generated when the program is built (apps/desktop/notices/generate.py).\n")
        f.write('#include "apps/desktop/notices/notices.hpp"\n\n')
        f.write("namespace parimonde::desktop::notices {\nnamespace {\n")
        f.write("constexpr char kText[] =\n")
        for p in pieces:
            f.write(f'    R"{delimiter}({p}){delimiter}"\n')
        f.write(";\n}  // namespace\n\n")
        f.write("std::string_view stored_text() { return {kText, sizeof kText - 1}; }\n\n")
        f.write("}  // namespace parimonde::desktop::notices\n")


if __name__ == "__main__":
    main()
