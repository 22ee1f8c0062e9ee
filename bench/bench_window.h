#pragma once
// The main window as a user sees it, for the window's benchmarks: offscreen, its skin written to a
// temporary data folder, its settings in a temporary config folder, English. The engine is never
// started, so its searches send nothing; the countdown is left to the benchmark (OnTimer).

#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

class CBenchWindow {
public:
    /// Sets the environment and makes the application; `pszName` prefixes failure lines.
    CBenchWindow(int& argc, char** argv, const char* pszName) : m_pszName(pszName) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_DATA_HOME", m_dataRoot.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dataRoot.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("LC_ALL", "en_US.UTF-8");
        m_pApp = std::make_unique<CQuarloApp>(argc, argv);
    }

    /// The shown dialog with its layout, or nullptr after a line on stderr saying why not.
    CQuarloDlg* Show() {
        if (!m_pApp->PrepareDataFolder()) {
            std::fprintf(stderr, "%s: cannot write the skin to %s\n", m_pszName,
                         qUtf8Printable(m_dataRoot.path()));
            return nullptr;
        }
        m_pDlg = std::make_unique<CQuarloDlg>();
        m_pDlg->SetSearchTimerPeriod(24 * 3600 * 1000);
        m_pDlg->show();
        if (!QTest::qWaitForWindowExposed(m_pDlg.get()) || !m_pDlg->AreControlsReady()) {
            std::fprintf(stderr, "%s: the dialog did not come up\n", m_pszName);
            return nullptr;
        }
        return m_pDlg.get();
    }

private:
    const char* m_pszName;
    QTemporaryDir m_dataRoot;
    std::unique_ptr<CQuarloApp> m_pApp;
    std::unique_ptr<CQuarloDlg> m_pDlg;
};
