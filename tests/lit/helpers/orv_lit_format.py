"""The test format of the end-to-end tests: lit's shell tests, each with an
empty TMPDIR of its own ("%t.tmpdir"). It lives in a module of its own so that
lit's worker processes can load it."""
import copy
import os
import shutil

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
        return super().execute(test, lit_config)
