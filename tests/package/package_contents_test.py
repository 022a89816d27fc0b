#!/usr/bin/env python3
"""The installable package as a file: what it holds, what it declares, its menu entry, its
launcher and lintian's verdict. Usage: package_contents_test.py PACKAGE.deb PRIVATE_DIR

Exits 77 (skipped) when the package has not been built. None of the package's programs is run
here: outside a lab namespace they would look for devices on every card.
"""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

PACKAGE = sys.argv[1] if len(sys.argv) > 1 else ""
PRIVATE = sys.argv[2] if len(sys.argv) > 2 else "usr/lib/quorlin"  # the window and the SDK

EXPECTED_FILES = {
    "./usr/bin/quorlin",
    "./usr/bin/quorlin-scan",
    "./usr/bin/quorlin-devsim",
    f"./{PRIVATE}/quorlin",
    f"./{PRIVATE}/libZQ_NetSDK.so",
    "./usr/share/applications/quorlin.desktop",
    "./usr/share/quorlin/res/Quorlin.ico",
    "./usr/share/quorlin/en/language.xml",
    "./usr/share/quorlin/de/language.xml",
    "./usr/share/quorlin/fr/language.xml",
    "./usr/share/man/man1/quorlin.1.gz",
    "./usr/share/man/man1/quorlin-scan.1.gz",
    "./usr/share/man/man1/quorlin-devsim.1.gz",
    "./usr/share/doc/quorlin/copyright",
    "./usr/share/doc/quorlin/changelog.gz",
} | {f"./usr/share/icons/hicolor/{size}x{size}/apps/quorlin.png"
     for size in (16, 22, 24, 32, 48, 64, 128, 256)}


def run(*argv, **options):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **options).stdout


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="quorlin-package-")
        cls.root = cls.folder.name + "/root"
        run("dpkg-deb", "-x", PACKAGE, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_holds_exactly_the_expected_files_owned_by_root(self):
        listing = run("dpkg-deb", "-c", PACKAGE).splitlines()
        files = {line.split()[-1] for line in listing if not line.startswith("d")}
        self.assertEqual(files, EXPECTED_FILES)
        for line in listing:
            self.assertEqual(line.split()[1], "root/root", line)

    def test_declares_its_libraries_instead_of_bundling_them(self):
        fields = run("dpkg-deb", "-f", PACKAGE, "Depends", "Package", "Architecture")
        depends = fields.split("Depends:")[1].split("\n")[0]
        for needed in ("libc6", "libqt6widgets6", "libtinyxml2.6.2v5", "libnl-route-3-200",
                       "qt6-qpa-plugins"):
            self.assertIn(needed, depends)
        self.assertIn("Package: quorlin", fields)
        self.assertIn("Architecture: " + run("dpkg", "--print-architecture").strip(), fields)

    def test_programs_find_the_sdk_in_the_private_folder(self):
        for program in (f"{PRIVATE}/quorlin", "usr/bin/quorlin-scan"):
            dynamic = run("readelf", "-d", f"{self.root}/{program}")
            self.assertIn(f"[/{PRIVATE}]", dynamic, program)
            self.assertIn("libZQ_NetSDK.so", dynamic, program)

    def test_menu_entry_is_valid_and_starts_the_launcher(self):
        entry = f"{self.root}/usr/share/applications/quorlin.desktop"
        run("desktop-file-validate", entry)
        with open(entry, encoding="utf-8") as text:
            lines = text.read().splitlines()
        self.assertIn("Exec=quorlin", lines)
        self.assertIn("Icon=quorlin", lines)

    def test_icons_have_their_sizes(self):
        for size in (16, 48, 256):
            path = f"{self.root}/usr/share/icons/hicolor/{size}x{size}/apps/quorlin.png"
            self.assertIn(f"{size} x {size}", run("file", path))

    def test_site_icon_holds_every_size_the_window_may_ask_for(self):
        sizes = run("identify", "-format", "%w ", f"{self.root}/usr/share/quorlin/res/Quorlin.ico")
        self.assertEqual(sorted(map(int, sizes.split())), [16, 32, 48, 64, 256])

    def test_language_samples_supply_all_nineteen_texts(self):
        for language in ("en", "de", "fr"):
            root = ElementTree.parse(f"{self.root}/usr/share/quorlin/{language}/language.xml")
            texts = [root.findtext("TitleName")]
            texts += [child.text for child in root.find("ListCtrlColumnTitle")]
            texts += [child.text for child in root.find("Buttons")]
            texts += [root.findtext(name) for name in
                      ("MessageCaption", "MessageOKText", "MessageErrorText")]
            self.assertEqual(len(texts), 19, language)
            self.assertTrue(all(text and text.strip() for text in texts), language)

    def launch(self, folder, home):
        """The launcher with the window replaced by a stand-in that prints where it runs."""
        with open(f"{self.root}/usr/bin/quorlin", encoding="utf-8") as text:
            script = text.read()
        window = f"{self.folder.name}/window"
        with open(window, "w", encoding="utf-8") as stand_in:
            stand_in.write("#!/bin/sh\npwd\n")
        os.chmod(window, 0o755)
        script = script.replace(f"/{PRIVATE}/quorlin", window)
        script = script.replace("/usr/share/quorlin", f"{self.root}/usr/share/quorlin")
        return run("sh", "-c", script, "quorlin", cwd=folder,
                   env={"HOME": home, "PATH": "/usr/bin:/bin"}).strip()

    def test_launcher_runs_the_window_in_the_site_folder(self):
        home = f"{self.folder.name}/home"
        site = f"{self.folder.name}/site"
        elsewhere = f"{self.folder.name}/elsewhere"
        for folder in (home, site, elsewhere):
            os.makedirs(folder, exist_ok=True)
        for name in ("Config.xml", "language.xml", "Discovery.Xml"):
            with open(f"{site}/{name}", "w", encoding="utf-8"):
                pass
            self.assertEqual(self.launch(site, home), site, name)
            os.remove(f"{site}/{name}")
        self.assertEqual(self.launch(elsewhere, home), home + "/Quorlin")
        self.assertTrue(os.path.isfile(home + "/Quorlin/res/Quorlin.ico"))
        self.assertEqual(self.launch(elsewhere, home), home + "/Quorlin")

    def test_launcher_gives_a_new_site_folder_the_english_texts(self):
        english = f"{self.root}/usr/share/quorlin/en/language.xml"
        home = f"{self.folder.name}/new-site-home"
        elsewhere = f"{self.folder.name}/elsewhere"
        os.makedirs(home)
        os.makedirs(elsewhere, exist_ok=True)
        self.launch(elsewhere, home)
        with open(f"{home}/Quorlin/language.xml", "rb") as copied, open(english, "rb") as sample:
            self.assertEqual(copied.read(), sample.read())

    def test_launcher_leaves_the_installers_own_files_alone(self):
        home = f"{self.folder.name}/own-site-home"
        elsewhere = f"{self.folder.name}/elsewhere"
        os.makedirs(f"{home}/Quorlin/res")
        os.makedirs(elsewhere, exist_ok=True)
        own = {"language.xml": b"<Quorlin><TitleName>Baustelle</TitleName></Quorlin>",
               "res/Quorlin.ico": b"the site's own icon"}
        for name, content in own.items():
            with open(f"{home}/Quorlin/{name}", "wb") as file:
                file.write(content)
        self.launch(elsewhere, home)
        for name, content in own.items():
            with open(f"{home}/Quorlin/{name}", "rb") as file:
                self.assertEqual(file.read(), content, name)
        # A link that leads nowhere is the installer's too: nothing is written through it.
        os.remove(f"{home}/Quorlin/language.xml")
        os.symlink(f"{self.folder.name}/nowhere.xml", f"{home}/Quorlin/language.xml")
        self.launch(elsewhere, home)
        self.assertFalse(os.path.lexists(f"{self.folder.name}/nowhere.xml"))

    def test_licence_is_apache_2_with_spdx_lines_and_no_placeholder(self):
        with open(f"{self.root}/usr/share/doc/quorlin/copyright", encoding="utf-8") as text:
            copyright = text.read()
        self.assertIn("License: Apache-2.0", copyright)
        self.assertIn("SPDX-License-Identifier: Apache-2.0", copyright)
        self.assertNotIn("Proprietary", copyright)
        homepage = run("dpkg-deb", "-f", PACKAGE, "Homepage")
        self.assertEqual(homepage.strip(), "")
        for line in copyright.splitlines() + run("dpkg-deb", "-f", PACKAGE).splitlines():
            if "Maintainer:" not in line:
                self.assertNotIn("example.org", line)

    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--no-tag-display-limit", PACKAGE],
                                capture_output=True, text=True)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout + result.stderr)
        self.assertNotIn("maintscript-calls-ldconfig", result.stdout)

    def test_every_binary_is_hardened(self):
        # The hardening tags are informational, shown only with -I.
        result = subprocess.run(["lintian", "-I", "--pedantic", "--no-tag-display-limit", PACKAGE],
                                capture_output=True, text=True)
        hardening = [line for line in result.stdout.splitlines() if "hardening-" in line]
        self.assertEqual(hardening, [], result.stdout + result.stderr)


if __name__ == "__main__":
    if not os.path.isfile(PACKAGE):
        print(f"skipped: no package at {PACKAGE} (scripts/package builds it)")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
