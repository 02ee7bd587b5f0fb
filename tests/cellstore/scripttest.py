"""What the script tests here share: the failures gathered on the way and told at the
end as the exit status, and a work folder of the run's own."""
import contextlib
import shutil
import tempfile

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


@contextlib.contextmanager
def work_folder(prefix):
    """A fresh folder, removed after the block however it ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def failures_told():
    """Prints each failure; 1 when there was one, else 0."""
    for failure in FAILURES:
        print('FAILED:', failure)
    return 1 if FAILURES else 0
