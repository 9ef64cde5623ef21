#!/usr/bin/env python3
"""Writes a web export of the web application's shape and scale, for benchmarks and tests.

    make_synthetic_export.py OUT_DIR

1065 files over 563 distinct contents: 46 route folders under each of "/ko/" and "/en/" with
their pre-rendered page, payload and segment files, the root, not-found and password-reset
pages, two hand-written guide documents, 118 chunk scripts, 2 style sheets, 19 fonts and
media files, and the static files with a video near 2 MB. The 97 generated pages carry 12 to
19 inline scripts each and the whole message catalog of their locale. The content is made
from a fixed seed, so every run writes the same bytes.
"""
import os
import random
import shutil
import sys

ROUTES = [
    "", "about", "beans", "beans/detail", "beans/new", "ble-test", "community", "community/cupping",
    "community/profile", "cupping", "cupping/team", "cupping/team/compare", "demo", "developers", "donate",
    "download", "factory", "factory/cost-calculator", "factory/customers", "factory/customers/stats",
    "factory/delivery", "factory/inventory", "factory/orders", "factory/production", "factory/products",
    "factory/reports", "factory/roasting-journal", "factory/statistics", "forgot-password", "guides",
    "guides/troubleshooting", "guides/view", "korvi-delta", "invite/placeholder", "live", "login", "mypage",
    "pricing", "privacy", "roasting", "roasting-logs", "roasting/new-log", "roasting/templates",
    "roasting/view-log", "signup", "terms",
]
SEGMENT_FILES = ["__next._full.txt", "__next._head.txt", "__next._index.txt", "__next._tree.txt",
                 "__next.$d$locale.txt"]
KEYS_PER_LOCALE = 439
TOTAL_KEYS = 1065
DISTINCT = 563
SHARED_GROUPS = 143
SHARED_KEYS = 645
LARGEST_GROUP = 77

rng = random.Random(20260101)
SYLLABLES_KO = "로스팅 원두 생두 커피 기록 배전 온도 시간 포트 연결 저장 분석 향미 산미 단맛 바디 컵핑 주문 고객 재고".split()
SYLLABLES_EN = ("roast bean green coffee log batch temperature time port connect save analysis flavor acidity "
                "sweetness body cupping order customer stock profile charge drop crack turning").split()


def words(n, vocabulary):
    return " ".join(rng.choice(vocabulary) for _ in range(n))


def text_block(size, vocabulary):
    out = []
    length = 0
    while length < size:
        line = words(rng.randint(6, 14), vocabulary) + f" {rng.randint(0, 99999)}\n"
        out.append(line)
        length += len(line.encode())
    return "".join(out)


def catalog(locale, size):
    vocabulary = SYLLABLES_KO if locale == "ko" else SYLLABLES_EN
    entries = []
    length = 0
    n = 0
    while length < size:
        entry = f'"{locale}.key{n}":"{words(rng.randint(2, 8), vocabulary)}"'
        entries.append(entry)
        length += len(entry.encode()) + 1
        n += 1
    return "{" + ",".join(entries) + "}"


CATALOGS = {"ko": catalog("ko", 150_000), "en": catalog("en", 110_000)}


def script_body(size):
    parts = []
    length = 0
    n = 0
    while length < size:
        part = (f"function f{n}_{rng.randint(0, 1 << 30)}(a,b){{return a*{rng.randint(1, 999)}+b."
                f"{rng.choice(['map', 'filter', 'reduce', 'slice'])}(x=>x+{rng.randint(0, 99)});}}\n")
        parts.append(part)
        length += len(part)
        n += 1
    return "".join(parts)


def html_page(locale, title, scripts, small=False):
    inline = []
    for i in range(scripts):
        if i == scripts - 1 and not small:
            payload = repr(CATALOGS[locale])  # the locale's whole catalog
        else:
            payload = f"\"{words(rng.randint(5, 20) if small else rng.randint(20, 400), SYLLABLES_EN)}\""
        inline.append(f"<script>(self.__next_f=self.__next_f||[]).push([1,{payload}])</script>")
    main = text_block(rng.randint(500, 1500) if small else rng.randint(190_000, 370_000),
                      SYLLABLES_KO if locale == "ko" else SYLLABLES_EN)
    return ("<!DOCTYPE html><html lang=\"" + locale + "\"><head><meta charset=\"utf-8\">"
            f"<title>{title}</title><link rel=\"stylesheet\" href=\"/_next/static/chunks/app.css\">"
            "<script src=\"/_next/static/chunks/webpack.js\" defer></script></head><body>"
            f"<main>{main}</main>"
            + "".join(inline) + "</body></html>")


def binary(size, header=b""):
    return header + rng.randbytes(max(0, size - len(header)))


PNG = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"
WOFF2 = b"wOF2\x00\x01\x00\x00"


def mp4(size):
    box = b"\x00\x00\x00\x18ftypisom\x00\x00\x02\x00isommp41"
    return binary(size, box)


def route_keys(locale, route):
    folder = f"/{locale}/" + (route + "/" if route else "")
    keys = [folder + "index.html", folder + "index.txt"] + [folder + s for s in SEGMENT_FILES]
    segments = [s for s in route.split("/") if s]
    keys += [folder + "__next.$d$locale/" + s + ".txt" for s in segments]
    keys.append(folder + "__next.$d$locale/__PAGE__.txt")
    return keys


def build_files():
    files = {}  # key -> bytes
    for locale in ("ko", "en"):
        keys = [k for route in ROUTES for k in route_keys(locale, route)]
        keys.append(f"/{locale}/opengraph-image")
        # The route list gives a few keys fewer than the real build; the rest are extra segment files.
        n = 0
        while len(keys) < KEYS_PER_LOCALE:
            keys.append(f"/{locale}/__next.$d$locale/extra-{n}.txt")
            n += 1
        for key in keys:
            if key.endswith("index.html"):
                files[key] = html_page(locale, "Korvi Log", rng.randint(12, 19)).encode()
            elif key.endswith("opengraph-image"):
                files[key] = binary(40_000, PNG)
            elif key.endswith("/index.txt"):
                files[key] = ("1:\"$Sreact.fragment\"\n" + text_block(rng.randint(30_000, 90_000), SYLLABLES_EN)).encode()
            else:
                files[key] = text_block(rng.randint(200, 3000), SYLLABLES_EN).encode()

    files["/index.html"] = html_page("ko", "Korvi Log", 12).encode()
    for name in ["index.txt", "__next.__PAGE__.txt", "__next._full.txt", "__next._head.txt", "__next._index.txt",
                 "__next._tree.txt"]:
        files["/" + name] = text_block(rng.randint(300, 4000), SYLLABLES_EN).encode()
    files["/404.html"] = html_page("ko", "404", 13, small=True).encode()
    files["/404/index.html"] = html_page("ko", "404", 13).encode()
    files["/_not-found/index.html"] = html_page("ko", "404", 14).encode()
    for name in ["index.txt"] + SEGMENT_FILES[:4] + ["__next._not-found.txt", "__next._not-found/__PAGE__.txt"]:
        files["/_not-found/" + name] = text_block(rng.randint(300, 4000), SYLLABLES_EN).encode()
    files["/auth/reset-password/index.html"] = html_page("ko", "reset", 15).encode()
    for name in ["index.txt"] + SEGMENT_FILES[:4] + ["__next.auth.txt", "__next.auth/reset-password.txt",
                                                     "__next.auth/reset-password/__PAGE__.txt"]:
        files["/auth/reset-password/" + name] = text_block(rng.randint(300, 4000), SYLLABLES_EN).encode()
    for level in ("advanced", "beginner"):
        files[f"/downloads/korvi-delta-{level}-ko.html"] = (
            "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Korvi-Δ</title>"
            "<style>body{font-family:sans-serif;max-width:50rem;margin:auto}h1{color:#8a4b22}</style></head><body>"
            f"<h1>Korvi-Δ {level}</h1>{text_block(80_000, SYLLABLES_KO)}</body></html>").encode()

    # 118 scripts under /_next/static/ (one of 300 KB), three of them build manifests, and /sw.js.
    files["/_next/static/chunks/big-300k.js"] = script_body(300_000).encode()
    # Runs after the page's inline scripts: a test build reports how many of them ran.
    files["/_next/static/chunks/webpack.js"] = (script_body(3_000) + (
        "console.log('E2E ' + JSON.stringify({name: 'synthetic', path: location.pathname, "
        "ran: (self.__next_f || []).length, inline: document.querySelectorAll('script:not([src])').length}));\n"
    )).encode()
    for i in range(113):
        files[f"/_next/static/chunks/c{i:03d}-{rng.randint(0, 1 << 40):010x}.js"] = \
            script_body(rng.randint(2_000, 60_000)).encode()
    for name in ["_buildManifest.js", "_ssgManifest.js", "_clientMiddlewareManifest.js"]:
        files["/_next/static/synthetic-build/" + name] = script_body(800).encode()
    files["/sw.js"] = script_body(6000).replace("\n", "\r\n").encode()
    files["/_next/static/chunks/app.css"] = text_block(60_000, SYLLABLES_EN).encode()
    files["/_next/static/chunks/pages.css"] = text_block(20_000, SYLLABLES_EN).encode()
    for i in range(18):
        files[f"/_next/static/media/font{i:02d}.woff2"] = binary(rng.randint(20_000, 120_000), WOFF2)
    files["/_next/static/media/logo.png"] = binary(30_000, PNG)
    statics = {"/manifest.json": b'{"name":"Korvi Log"}', "/robots.txt": b"User-agent: *\nAllow: /\n",
               "/sitemap.xml": b'<?xml version="1.0" encoding="UTF-8"?><urlset></urlset>', "/ads.txt": b"",
               "/icon.png": binary(20_000, PNG), "/icon-192.png": binary(25_000, PNG),
               "/icon-512.png": binary(90_000, PNG)}
    for i in range(10):
        statics[f"/landing/screen-{i}.png"] = binary(rng.randint(200_000, 500_000), PNG)
    statics["/screenshots/roasting-live-ko.mp4"] = mp4(1_991_435)
    statics["/screenshots/roasting-live-ko.png"] = binary(300_000, PNG)
    files.update(statics)
    assert len(files) == TOTAL_KEYS, len(files)

    # Sharing: one small segment file stands for 77 keys, then groups of four or five.
    shareable = sorted(k for k in files if k.endswith(".txt") and not k.endswith("/index.txt"))
    rng.shuffle(shareable)
    groups = [shareable[:LARGEST_GROUP]]
    rest = shareable[LARGEST_GROUP:]
    remaining_keys = SHARED_KEYS - LARGEST_GROUP
    remaining_groups = SHARED_GROUPS - 1
    at = 0
    for g in range(remaining_groups):
        size = remaining_keys // remaining_groups + (1 if g < remaining_keys % remaining_groups else 0)
        groups.append(rest[at:at + size])
        at += size
    for group in groups:
        for key in group[1:]:
            files[key] = files[group[0]]
    distinct = len(set(files.values()))
    assert distinct == DISTINCT, distinct
    return files


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_synthetic_export.py OUT_DIR")
    out = sys.argv[1]
    files = build_files()
    temp = out + ".tmp"
    shutil.rmtree(temp, ignore_errors=True)
    for key, data in files.items():
        path = os.path.join(temp, key[1:])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    shutil.rmtree(out, ignore_errors=True)
    os.rename(temp, out)
    total = sum(len(v) for v in set(files.values()))
    print(f"synthetic export: {len(files)} files, {len(set(files.values()))} distinct, {total} bytes distinct")


if __name__ == "__main__":
    main()
