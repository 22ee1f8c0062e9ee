// Test entry for the tests without a QApplication.
#include "tests/support/test_tmpdir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const CScopedTestTmpDir tmpDir;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
