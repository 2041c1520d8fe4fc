#!/usr/bin/python3
"""The set-up check takes as programs only the words of a shell script that
run a command: never words inside quoted text, here-documents, comments, case
patterns, for lists or the arguments of another command."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import check_setup  # noqa: E402

CASES = [
    # (what the script holds, the programs it runs)
    ("cat a | sort -u > b && wc -l b; tail b &", ["cat", "sort", "wc", "tail"]),
    ('expect_eq "$(q "$style")" "$title|Parvel|display|2.6" "stored style"', ["expect_eq", "q"]),
    ("python3 - x <<'PY'\nimport sys\ndisplay = 1\nPY\nrm -f x\n", ["python3", "rm"]),
    ("cat <<-EOF\n\timport os\n\tEOF\nls\n", ["cat", "ls"]),
    ("x=$(pkg-config --libs vips) y=`dirname a` make -j2\n", ["pkg-config", "dirname", "make"]),
    ("env -u A B=1 timeout 60 xvfb-run -a node run.js import", ["env", "timeout", "xvfb-run", "node"]),
    ("exec ./test.sh\ncommand -v qpdf >/dev/null", ["qpdf"]),
    ("for t in import display; do\n  case $t in\n    import) convert a b ;;\n    display|*) identify a ;;\n  esac\ndone",
     ["convert", "identify"]),
    ("if [[ $a == import ]]; then grep -q x y; fi", ["grep"]),
    ("mod() { find a -name '*.cpp'; }\nfunction show { sed -n 1p; }", ["find", "sed"]),
    ("echo done # import this\n# display\nn=$((a + 1)); ( cd x && make )", ["echo", "cd", "make"]),
    ('echo "a \\"import\\" b" \'display\' ${v:-import x} $(( 2 * 3 ))', ["echo"]),
    ("trap 'rm -rf \"$tmp\"' EXIT\ncurl -s url \\\n  -o file 2>&1 | head", ["trap", "curl", "head"]),
    ('"$parvel" --batch a; $CXX $flags -o b', []),
]


class ShellCommandsTest(unittest.TestCase):
    def test_commands(self):
        for text, want in CASES:
            with self.subTest(text=text):
                self.assertEqual(check_setup.shell_commands(text), want)

    def test_project_scripts_name_no_data_word(self):
        # The words that made the check fail where ImageMagick is installed.
        root = check_setup.ROOT
        for script, word in (("tests/genre_kits/kit_ebook_cli_test.sh", "display"), ("fuzz/build.sh", "import")):
            with self.subTest(script=script):
                self.assertNotIn(word, check_setup.shell_commands((root / script).read_text()))


if __name__ == "__main__":
    unittest.main()
