"""Where the table generators find their Unicode 12.1 data files: beside
them, or, for the full character database (UnicodeData-12.1.0.txt, 1.8 MB,
not kept in the repository), in the project's shared Unicode data directory
next to the checkout (../shared/unicode), whose README gives its provenance
and SHA-256."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "unicode"))


def data_path(name):
    for directory in (HERE, SHARED):
        path = os.path.join(directory, name)
        if os.path.exists(path):
            return path
    sys.exit("%s: not found beside the script nor in %s" % (name, SHARED))
