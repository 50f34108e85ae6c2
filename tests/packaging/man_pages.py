# SPDX-License-Identifier: MIT
"""The manual pages an install puts down, English and translated."""
import collections
import os
import re
import tempfile

from packaging_common import Checker, installed, run


def render_man(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    return run(["man", "--warnings", "-l", page], env=env)


def man_languages(source):
    """The languages po/man/po4a.cfg translates the page into."""
    with open(os.path.join(source, "po/man/po4a.cfg")) as f:
        for line in f:
            if line.startswith("[po4a_langs]"):
                return line.split()[1:]
    return []


def installed_pages(args, root):
    """(language, path) of each manual page an install under ROOT holds,
    English first."""
    pages = [("en", f"{root}/share/man/man1/talvik.1.gz")]
    return pages + [(lang, f"{root}/share/man/{lang}/man1/talvik.1.gz")
                    for lang in man_languages(args.source)]


def check_man_page(args):
    """Every page renders without a warning, names the program in its first
    section, carries the version and fits the terminal."""
    c = Checker()
    with installed(args) as (destdir, prefix):
        for lang, page in installed_pages(args, destdir + prefix):
            result = render_man(page)
            c.check(result.returncode == 0, f"{lang}: man exits {result.returncode}")
            c.check(not result.stderr.strip(), f"{lang}: man warns:\n{result.stderr}")
            text = result.stdout
            first = re.search(r"^(\S[^\n]*)\n +(talvik - \S)?", text, re.M)
            c.check(first is not None and first.group(2) is not None,
                    f"{lang}: the first section does not start 'talvik - '")
            if lang == "en":
                c.check(first is not None and first.group(1) == "NAME", "no NAME section")
            c.check(f"talvik {args.version}" in text,
                    f"{lang}: the footer does not say version {args.version}")
            # Read as UTF-8, a page in another encoding shows Ã for its accents.
            c.check("\u00c3" not in text, f"{lang}: the page is not read as UTF-8")
            long_lines = [line for line in text.splitlines() if len(line) > 80]
            c.check(not long_lines, f"{lang}: lines wider than the terminal: {long_lines}")
            # `man talvik` in that language finds this very page.
            env = dict(os.environ, MANPATH=f"{destdir}{prefix}/share/man", LC_ALL="C.UTF-8")
            found = run(["man", "-w", "-L", "C" if lang == "en" else lang, "talvik"], env=env)
            c.check(found.stdout.strip() == page,
                    f"{lang}: man talvik finds {found.stdout.strip()!r}, not {page}")
    return c.done()


def fixed_window_texts(source):
    """The program's own upper-case texts (window, status line, alert): the
    string literals of src/ outside the command line, whose words are
    translated."""
    texts = set()
    for folder, _, names in os.walk(os.path.join(source, "src")):
        if os.path.relpath(folder, source).startswith("src/cli"):
            continue
        for name in names:
            if not name.endswith((".cpp", ".h", ".ui")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                code = re.sub(r"//[^\n]*", "", f.read())
            for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"|>([^<>]*)</', code):
                text = "".join(literal).strip()
                if re.fullmatch(r"[A-Z0-9 .:>()-]*[A-Z]{2}[A-Z0-9 .:>()-]*", text):
                    texts.add(text)
    return texts


def json_keys(source):
    """The keys of `talvik listen --json`, as the program writes them."""
    with open(os.path.join(source, "src/cli/page_output.cpp"), encoding="utf-8") as f:
        return re.findall(r'\\"([a-z0-9_]+)\\":', f.read())


def flat_text(page):
    """The rendered page as one line: words groff hyphenated joined again."""
    text = re.sub("\u2010\n\\s*", "", render_man(page).stdout)
    return re.sub(r"\s+", " ", text)


def counts(texts, page):
    return collections.Counter({t: len(re.findall(rf"(?<!\w){re.escape(t)}(?!\w)", page))
                                for t in texts})


def check_man_translations(args):
    """Each translation covers the whole English page (po4a makes it at
    100%), and quotes the program's fixed texts as the English page does:
    the window's and status line's upper-case texts as often, word for word,
    and every key of listen --json."""
    c = Checker()
    languages = man_languages(args.source)
    c.check(languages, "po/man/po4a.cfg names no language")
    with tempfile.TemporaryDirectory() as out:
        run(["po4a", "--no-update", "--keep", "100", "--srcdir", args.source, "--destdir", out,
             os.path.join(args.source, "po/man/po4a.cfg")])
        for lang in languages:
            c.check(os.path.isfile(f"{out}/man/{lang}/talvik.1.in"),
                    f"po/man/{lang}.po does not translate all of data/talvik.1.in")
    keys = json_keys(args.source)
    c.check(keys, "no listen --json keys found in src/cli/page_output.cpp")
    with installed(args) as (destdir, prefix):
        pages = installed_pages(args, destdir + prefix)
        english = flat_text(pages[0][1])
        quoted = +counts(fixed_window_texts(args.source), english)
        c.check(quoted, "the English page quotes none of the program's fixed texts")
        for key in keys:
            c.check(f'"{key}"' in english, f'the English page does not list the key "{key}"')
        for lang, page in pages[1:]:
            translated = flat_text(page)
            for text, count in sorted(counts(quoted, translated).items()):
                c.check(count == quoted[text], f"{lang}: {text!r} is quoted {count} times, "
                                               f"the English page {quoted[text]}")
            for key in keys:
                c.check(f'"{key}"' in translated, f'{lang}: the key "{key}" is not listed')
    return c.done()


def check_man_covers_help(args):
    """Every subcommand and option that `talvik --help` lists is in the
    manual page."""
    c = Checker()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    help_run = run([os.path.join(args.build, "talvik"), "--help"], env=env, timeout=60)
    c.check(help_run.returncode == 0, f"talvik --help exits {help_run.returncode}")
    with installed(args) as (destdir, prefix):
        manual = render_man(f"{destdir}{prefix}/share/man/man1/talvik.1.gz").stdout
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_run.stdout))
    commands = set(re.findall(r"\btalvik ([a-z]+)\b", help_run.stdout))
    c.check(options, "--help lists no option")
    for option in sorted(options):
        c.check(option in manual, f"{option} is not in the manual page")
    for command in sorted(commands):
        c.check(f"talvik {command}" in manual, f"talvik {command} is not in the manual page")
    return c.done()
