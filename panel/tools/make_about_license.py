#!/usr/bin/python3
"""Put the GNU LGPL version 3 text into the About dialog's form as rich text.

Reads Debian's plain-text copy of the licence and writes one paragraph per
line, blank lines as empty paragraphs and leading blanks kept, in the HTML
that Qt's rich-text writer produces, into the html property of LicenseTB in
panel/ui/about.ui. The result is committed; run this again only if the form's
licence text has to be regenerated. The notices of the libraries that ask to be named
(Qwt) follow the licence.

    panel/tools/make_about_license.py [LICENSE_FILE] [UI_FILE]
"""

import html
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LICENSE = "/usr/share/common-licenses/LGPL-3"
UI_FILE = os.path.join(ROOT, "ui", "about.ui")

# Libraries whose licences ask the program to name them, after the LGPL text and a blank line; no longer than
# the licence's own lines, so that none wraps in the pane.
NOTICES = [
    "The trend window is based in part on the work of the Qwt project",
    "(https://qwt.sourceforge.io), released under the Qwt License 1.0:",
    "the GNU LGPL 2.1 with exceptions.",
]

HEAD = (
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
    '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; "
    'font-style:normal;">\n'
)
TAIL = "</body></html>"
CHAR_STYLE = "font-family:'Courier New,courier'; font-size:8pt; color:#000000;"


def margins(top, bottom):
    return (
        f"margin-top:{top}px; margin-bottom:{bottom}px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;"
    )


def paragraph(line, top, bottom):
    if not line:
        return f'<p style="-qt-paragraph-type:empty; {margins(top, bottom)} {CHAR_STYLE}"><br /></p>'
    text = html.escape(line, quote=True).replace("&#x27;", "'")
    return f'<p style=" {margins(top, bottom)}"><span style=" {CHAR_STYLE}">{text}</span></p>'


def licence_html(lines):
    last = len(lines) - 1
    paras = [paragraph(line, 12 if i == 0 else 0, 12 if i == last else 0) for i, line in enumerate(lines)]
    return HEAD + "\n".join(paras) + TAIL


def xml_text(text):
    # uic reads the property back exactly; only markup characters need escaping
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main(argv):
    licence = argv[1] if len(argv) > 1 else LICENSE
    ui_file = argv[2] if len(argv) > 2 else UI_FILE
    with open(licence, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    lines += [""] + NOTICES
    with open(ui_file, encoding="utf-8") as f:
        form = f.read()
    pattern = re.compile(
        r'(<widget class="QTextEdit" name="LicenseTB">.*?<property name="html">\s*)<string\b[^>]*?(?:/>|>.*?</string>)',
        re.DOTALL,
    )
    replacement = "<string>" + xml_text(licence_html(lines)) + "</string>"
    form, count = pattern.subn(lambda m: m.group(1) + replacement, form, count=1)
    if count != 1:
        sys.exit(f"{ui_file}: no html property on LicenseTB")
    with open(ui_file, "w", encoding="utf-8") as f:
        f.write(form)
    print(f"{ui_file}: {len(lines)} paragraphs, {sum(1 for l in lines if not l)} empty")


if __name__ == "__main__":
    main(sys.argv)
