"""`zekora models`, and `zekora print` and `zekora status` with --model,
against the virtual printer in its generic profile (Epson's code page
table): the text comes back as it was written, the real-time status is read
and shown, and a text the model cannot print sends nothing."""
import os
import subprocess
import tempfile
import textwrap
import unittest

import printer_session  # noqa: F401  (binds the package to this build)
from zekora.testing import VirtualPrinter

BUILD = os.environ.get("ZEKORA_BUILD_DIR", "build")
ZEKORA = os.path.join(BUILD, "zekora")

LATIN = "Crème brûlée, Grüße, Zażółć gęślą jaźń, Съешь ещё, Καλημέρα"


def tool(*args):
    return subprocess.run([ZEKORA, "-q"] + list(args), capture_output=True, text=True, timeout=60)


class Models(unittest.TestCase):
    def test_the_list(self):
        r = tool("models")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        names = [line.split("\t")[0] for line in lines]
        self.assertEqual(names[0], "zekora")
        for name in ("epson-tm-t88iv", "epson-tm-t20iii", "epson-tm-m30", "pos-5890", "pos-8360"):
            self.assertIn(name, names)
        t20 = lines[names.index("epson-tm-t20iii")]
        self.assertIn("ESC/POS", t20)
        self.assertIn("80 mm (576 dots)", t20)
        self.assertIn("cp1252", t20)
        self.assertIn("GB18030", lines[names.index("pos-5890")])

    def test_bad_model_names_and_places(self):
        for args in (["print", "--model", "tm-9000", "zekora://net/127.0.0.1:9", "x.txt"],
                     ["print", "--model"],
                     ["send", "--model", "pos-5890", "zekora://net/127.0.0.1:9"],
                     ["models", "extra"]):
            r = tool(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("zekora:", r.stderr)
        self.assertIn("no such model", tool("print", "--model", "tm-9000", "u", "f").stderr)


class PrintAndStatus(unittest.TestCase):
    def setUp(self):
        self.vp = VirtualPrinter(profile="generic")
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.vp.close()
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def uri(self):
        return "zekora://net/127.0.0.1:%d" % self.vp.port

    def test_text_in_the_models_code_pages(self):
        path = self.write("latin.txt", LATIN + "\n")
        r = tool("print", "--model", "epson-tm-t20iii", "--cut", self.uri(), path)
        self.assertEqual(r.returncode, 0, r.stderr)
        job = self.vp.wait_job(timeout=20)
        # Wrapped by words at the model's 48 columns.
        self.assertEqual([t.rstrip() for t in job.text if t.strip()], textwrap.wrap(LATIN, 48))

    def test_text_wraps_by_words(self):
        text = "Receipts are read at a glance, so a line breaks between words and never inside one that fits. " * 3
        path = self.write("words.txt", text + "\n")
        for args, width in ((["--model", "pos-5890"], 32), ([], 48), (["--paper", "58"], 32)):
            r = tool("print", *args, self.uri(), path)
            self.assertEqual(r.returncode, 0, r.stderr)
            job = self.vp.wait_job(timeout=20)
            self.assertEqual([t.rstrip() for t in job.text if t.strip()], textwrap.wrap(text, width), args)

    def test_a_character_the_model_lacks_sends_nothing(self):
        path = self.write("chinese.txt", "Total\n光咖啡\n")
        r = tool("print", "--model", "epson-tm-t20iii", self.uri(), path)
        self.assertEqual(r.returncode, 1)
        self.assertIn("line 2", r.stderr)
        self.assertIn("epson-tm-t20iii", r.stderr)
        r = tool("print", "--model", "epson-tm-t20iii", "--lossy", self.uri(), path)
        self.assertEqual(r.returncode, 0, r.stderr)
        job = self.vp.wait_job(timeout=20)
        self.assertEqual([t.rstrip("\n") for t in job.text if t.strip()], ["Total", "???"])
        # The refused run never connected: the lossy one was the first job.
        self.assertEqual(len(self.vp.jobs()), 1)

    def test_real_time_status(self):
        r = tool("status", "--model", "epson-tm-t20iii", self.uri())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("online: yes", r.stdout)
        self.assertIn("paper: present", r.stdout)
        self.vp.status = 0x01
        r = tool("status", "--model", "pos-8360", self.uri())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("paper: out", r.stdout)


class OverUsb(unittest.TestCase):
    def test_real_time_status_over_usb(self):
        # The virtual printer runs the tool with its fake USB printer
        # attached (umockdev, under the real libusb).
        vp = os.path.join(BUILD, "zekora-virtual-printer")
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([vp, "--model", "epson-tm-t20iii", "--status", "1", "--out", out, "--usb", "--",
                                ZEKORA, "-q", "status", "--model", "epson-tm-t20iii", "zekora://usb"],
                               capture_output=True, text=True, timeout=120)
        if "attached" not in r.stdout + r.stderr:
            self.skipTest("the fake USB printer cannot be attached here: " + (r.stdout + r.stderr)[-300:])
        self.assertIn("online: yes", r.stdout)
        self.assertIn("paper: out", r.stdout)


if __name__ == "__main__":
    unittest.main()
