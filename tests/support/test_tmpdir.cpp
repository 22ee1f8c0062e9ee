#include "tests/support/test_tmpdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "roamdock-test-";

/// Removes the folders of runs whose process is gone ("roamdock-test-<pid>-...").
void RemoveStaleFolders(const fs::path& base) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(kPrefix, 0) != 0) {
            continue;
        }
        const long nPid = std::strtol(strName.c_str() + std::char_traits<char>::length(kPrefix), nullptr, 10);
        if (nPid > 0 && kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH) {
            fs::remove_all(entry.path(), ec);
        }
    }
}

} // namespace

CScopedTestTmpDir::CScopedTestTmpDir() {
    const char* pszBase = std::getenv("TMPDIR");
    const fs::path base = pszBase != nullptr && pszBase[0] == '/' ? fs::path(pszBase) : fs::path("/tmp");
    RemoveStaleFolders(base);
    std::string strTemplate = (base / (std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(strTemplate.data()) == nullptr) {
        return; // the tests then use the usual folder
    }
    // Like /tmp itself: programs a test runs as another user write here too.
    chmod(strTemplate.c_str(), 01777);
    m_strPath = strTemplate;
    setenv("TEST_TMPDIR", (m_strPath + "/").c_str(), 1);
    setenv("TMPDIR", m_strPath.c_str(), 1);
    // Programs a test starts remember devices under $XDG_DATA_HOME: never in the real user's folder.
    setenv("XDG_DATA_HOME", (m_strPath + "/data").c_str(), 1);
}

CScopedTestTmpDir::~CScopedTestTmpDir() {
    if (!m_strPath.empty()) {
        std::error_code ec;
        fs::remove_all(m_strPath, ec);
    }
}
