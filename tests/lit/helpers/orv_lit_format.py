"""The test format of the end-to-end tests: lit's shell tests, each with an
empty TMPDIR of its own ("%t.tmpdir"), which must be empty again when the
test ends. It lives in a module of its own so that lit's worker processes can
load it."""
import copy
import os
import shutil

import lit.Test
import lit.TestRunner
import lit.formats


class PerTestTempShTest(lit.formats.ShTest):
    """Shell tests whose TMPDIR is an empty directory of their own."""

    def execute(self, test, lit_config):
        _, tmp_base = lit.TestRunner.getTempPaths(test)
        tmpdir = tmp_base + ".tmp.tmpdir"
        shutil.rmtree(tmpdir, ignore_errors=True)
        os.makedirs(tmpdir)
        test.config = copy.copy(test.config)
        test.config.environment = dict(test.config.environment, TMPDIR=tmpdir)
        result = super().execute(test, lit_config)
        left = sorted(os.listdir(tmpdir))
        if left and result.code == lit.Test.PASS:
            return lit.Test.Result(
                lit.Test.FAIL, "files left in TMPDIR %s: %s" % (tmpdir, " ".join(left)))
        return result
