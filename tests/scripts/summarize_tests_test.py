#!/usr/bin/env python3
"""scripts/summarize-tests over small runner logs: each case is a folder of
logs and exit statuses as scripts/test leaves them, and the lines the
summary prints for it. Exits 1 with every case that printed otherwise.

    summarize_tests_test.py PATH_OF_SUMMARIZE_TESTS
"""
import pathlib
import subprocess
import sys
import tempfile


def ctest(results, counted, failed, did_not_run=(), failed_list=()):
    """A ctest log: one line per test, the count, and its two lists."""
    lines = ["Test project /work/build/windows-release"]
    for i, (name, outcome) in enumerate(results, 1):
        lines.append(f"    Start {i}: {name}")
        lines.append(f"{i}/{len(results)} Test #{i}: {name} {'.' * 20}{outcome}   0.01 sec")
    passed = counted - failed
    lines += ["", f"{100 * passed // counted}% tests passed, {failed} tests failed out of {counted}",
              "", "Total Test time (real) =   0.50 sec"]
    if did_not_run:
        lines += ["", "The following tests did not run:"] + [f"\t{line}" for line in did_not_run]
    if failed_list:
        lines += ["", "The following tests FAILED:"] + [f"\t{line}" for line in failed_list]
        lines += ["Errors while running CTest"]
    return "\n".join(lines) + "\n"


def tap(passed, failed=0, cancelled=0, skipped=0, body=""):
    """A node --test log: the cases' lines, then its closing counts."""
    total = passed + failed + cancelled + skipped
    return ("TAP version 13\n" + body + f"1..{total}\n# tests {total}\n# suites 0\n"
            f"# pass {passed}\n# fail {failed}\n# cancelled {cancelled}\n"
            f"# skipped {skipped}\n# todo 0\n# duration_ms 2048.5\n")


CTEST_CLEAN = ctest([("layers.includes", "   Passed"), ("scripts.summarize-tests", "   Passed"),
                     ("WinTests.Utf8RoundTrip", "   Passed")], counted=3, failed=0)

# ctest's count leaves the disabled test out: "out of 1" is the one pass.
CTEST_DISABLED = ctest([("EngineTest.Status", "   Passed"), ("EngineTest.Old", "***Not Run (Disabled)")],
                       counted=1, failed=0, did_not_run=["  2 - EngineTest.Old (Disabled)"])

# A skipped test is in the count and among its passes.
CTEST_SKIPPED = ctest(
    [("HostTest.Echo", "   Passed"), ("HostTest.Exit", "***Failed"), ("HostTest.Proxy", "***Skipped"),
     ("HostTest.Old", "***Not Run (Disabled)")],
    counted=3, failed=1,
    did_not_run=["  3 - HostTest.Proxy (Skipped)", "  4 - HostTest.Old (Disabled)"],
    failed_list=["  2 - HostTest.Exit (Failed)"])

# A selection that matched nothing.
CTEST_NO_TESTS = "Test project /work/build/windows-release\nNo tests were found!!!\n"

# A case that timed out.
TAP_CANCELLED = tap(4, cancelled=1, body=(
    "# Subtest: the update check\nok 1 - the update check\n"
    "# Subtest: the dialog\nnot ok 5 - the dialog\n  ---\n  duration_ms: 30000.1\n"
    "  failureType: 'testTimeoutFailure'\n  error: 'test timed out after 30000ms'\n  ...\n"))

# The host went away in the middle: no closing counts.
TAP_DIED = "TAP version 13\n# Subtest: the page against the command host\nok 1 - the page loads\n"

RETRIES = ("wine-run: win_tests.exe --gtest_filter=A.B ended before any output with Wine's start-failure status 53; running it once more\n"
           "wine-run: host_tests.exe --gtest_filter=C.D ended before any output with Wine's start-failure status 66; running it once more\n")

# (what, files of the folder, the lines printed)
CASES = [
    ("a clean run",
     {"ctest.log": CTEST_CLEAN, "ctest.status": "0\n", "page.log": tap(5), "page.status": "0\n",
      "webshell.log": tap(2), "webshell.status": "0\n", "e2e.log": tap(4), "e2e.status": "0\n"},
     ["tests: 14 passed, 0 failed, 0 skipped"]),
    ("a cancelled test counts as failed",
     {"ctest.log": CTEST_CLEAN, "ctest.status": "0\n", "page.log": TAP_CANCELLED, "page.status": "1\n"},
     ["tests: 7 passed, 1 failed, 0 skipped"]),
    ("a disabled ctest test is shown apart, not taken from the passes",
     {"ctest.log": CTEST_DISABLED, "ctest.status": "0\n"},
     ["tests: 1 passed, 0 failed, 0 skipped, 1 disabled"]),
    ("a skipped ctest test is taken from the passes; a counted failure names no runner",
     {"ctest.log": CTEST_SKIPPED, "ctest.status": "8\n"},
     ["tests: 1 passed, 1 failed, 1 skipped, 1 disabled"]),
    ("a runner that failed without a count",
     {"ctest.log": CTEST_NO_TESTS, "ctest.status": "8\n"},
     ["tests: 0 passed, 0 failed, 0 skipped, 1 runner failed (ctest)"]),
    ("each runner that failed without a count is named, beside the others' counts",
     {"ctest.log": CTEST_CLEAN, "ctest.status": "0\n", "page.log": tap(5), "page.status": "0\n",
      "webshell.log": "", "webshell.status": "1\n", "e2e.log": TAP_DIED, "e2e.status": "1\n"},
     ["tests: 8 passed, 0 failed, 0 skipped, 2 runners failed (webshell, e2e)"]),
    ("a runner that failed while its count shows no failure is named",
     {"ctest.log": CTEST_CLEAN, "ctest.status": "0\n", "page.log": tap(5), "page.status": "1\n"},
     ["tests: 8 passed, 0 failed, 0 skipped, 1 runner failed (page)"]),
    ("a log without a status is read by its count alone",
     {"ctest.log": CTEST_CLEAN, "e2e.log": TAP_DIED},
     ["tests: 3 passed, 0 failed, 0 skipped"]),
    ("retries are listed above the line and counted after the disabled tests",
     {"ctest.log": CTEST_DISABLED, "ctest.status": "0\n", "retries.log": RETRIES},
     RETRIES.splitlines() + ["tests: 1 passed, 0 failed, 0 skipped, 1 disabled, 2 retried"]),
]


def main():
    script = pathlib.Path(sys.argv[1])
    wrong = []
    for what, files, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                (pathlib.Path(folder) / name).write_text(text, encoding="utf-8")
            run = subprocess.run(["bash", str(script), folder], capture_output=True, text=True)
        got = run.stdout.splitlines()
        if run.returncode != 0 or got != expected:
            wrong.append(f"{what}:\n  expected {expected}\n  got      {got} (exit {run.returncode})"
                         + (f"\n  stderr   {run.stderr.strip()}" if run.stderr.strip() else ""))
    for line in wrong:
        print(line)
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases as expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
