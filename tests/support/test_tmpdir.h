#pragma once
// Every test process gets a temporary folder of its own, handed to GoogleTest (TEST_TMPDIR) and to
// everything else (TMPDIR, and XDG_DATA_HOME below it), and removes it when the tests end: the
// files a test writes never pile up in /tmp nor land in the user's data. Folders of killed runs
// are removed by the next run.

#include <string>

class CScopedTestTmpDir {
public:
    CScopedTestTmpDir();
    ~CScopedTestTmpDir();
    CScopedTestTmpDir(const CScopedTestTmpDir&) = delete;
    CScopedTestTmpDir& operator=(const CScopedTestTmpDir&) = delete;

private:
    std::string m_strPath;
};
