"""Reference pass for the ranking-page benchmark: the same row rules on Python's html.parser.

Usage: data_sources_html_parser.py PAGE REPEATS
Prints the best processor time in seconds and the number of rows read.
"""
import re
import sys
import time
from html.parser import HTMLParser

_SPACE = re.compile(r"\s+")


def _clean(pieces):
    return _SPACE.sub(" ", " ".join(pieces)).strip()


class RowReader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.in_row = self.in_cell = self.in_link = False
        self.cell = []
        self.cells = []
        self.link = []
        self.href = ""

    def handle_starttag(self, tag, attrs):
        if tag == "tr" and dict(attrs).get("data-test") == "gpu-row":
            self.in_row, self.in_cell, self.in_link = True, False, False
            self.cell, self.cells, self.link, self.href = [], [], [], ""
            return
        if not self.in_row:
            return
        if tag == "td":
            self.in_cell = True
            self.cell = []
        elif tag == "a" and not self.href:
            href = dict(attrs).get("href") or ""
            if href.startswith("/gpus/"):
                self.href = href
                self.in_link = True

    def handle_data(self, data):
        if self.in_row and self.in_cell:
            self.cell.append(data)
        if self.in_row and self.in_link:
            self.link.append(data)

    def handle_endtag(self, tag):
        if not self.in_row:
            return
        if tag == "a":
            self.in_link = False
        elif tag == "td" and self.in_cell:
            self.cells.append(_clean(self.cell))
            self.in_cell = False
        elif tag == "tr":
            name = _clean(self.link)
            if name and self.href and len(self.cells) >= 6:
                cells = (self.cells + [""] * 8)[:8]
                self.rows.append((name, cells, "https://whattomine.com" + self.href))
            self.in_row = False


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        html = f.read()
    repeats = int(sys.argv[2])
    best = None
    count = 0
    for _ in range(repeats):
        start = time.process_time()
        reader = RowReader()
        reader.feed(html)
        reader.close()
        elapsed = time.process_time() - start
        count = len(reader.rows)
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.6f} {count}")


if __name__ == "__main__":
    main()
