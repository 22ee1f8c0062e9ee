#pragma once
// The program's start and end: one copy per user, the skin written into the data folder, discovery
// started before the window and stopped when the window has closed.

#include "app/command_line.h"
#include "skin/skin_files.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QApplication;
class CAccessibilityBridge;
class CAccessibilityStatus;
class CQuarloDlg;
class CInstanceGuard;
class CNetworkWatch;
class CWindowKeeper;
struct WindowServices;

/// The start-up's only message box (one OK button). Tests install a hook that answers it; an empty
/// hook restores the real box.
using MessageBoxHook = std::function<void(const QString& strText)>;
void SetMessageBoxHook(MessageBoxHook pfnHook);
void ShowMessageBox(const QString& strText);

/// "Failed to create the configuration file!" in the language of a language code (1 to 13).
QString GetConfigFailureMessage(int nLanguageCode);
/// The layout resource written for a language code: 149, 150 or 151.
uint16_t GetLayoutResourceID(int nLanguageCode);

/// Writes the resource ":/<strType>/<nResourceID>" to `strPath` through a temporary file in the same
/// folder renamed over it, so a symlink at `strPath` is replaced, never followed. False for an empty
/// path, a missing resource, or a file that cannot be written completely (the old file then stays).
bool ExtractResourceToFile(uint16_t nResourceID, const QString& strType, const QString& strPath);

/// The Qt locale whose own translations (qtbase) match the layout of language code `nLanguageCode`;
/// empty for English, which needs none.
QString QtTranslationLocale(int nLanguageCode);
/// Installs Qt's own translations for that language from the system's Qt translations folder, so
/// standard dialogs speak the window's language; false when there are none to load.
bool LoadQtTranslations(int nLanguageCode);

/// The system's services for the window: the desktop's URL handler, file-manager windows, mount
/// table, command runner and notifications.
WindowServices SystemWindowServices();

/// `roamdock --quit`: asks the running copy to end and waits until it has. 0 when it ended or none
/// ran, 1 when it could not be asked or did not end.
int QuitRunningCopy();

class CQuarloApp {
public:
    /// Creates the QApplication unless one exists already (tests make their own). The application
    /// it creates follows the session's accessibility status (a screen reader starting or stopping
    /// later) unless `bFollowAccessibilityBus` is false, which leaves Qt's own start-time choice.
    CQuarloApp(int& argc, char** argv, bool bFollowAccessibilityBus = true);
    virtual ~CQuarloApp();
    CQuarloApp(const CQuarloApp&) = delete;
    CQuarloApp& operator=(const CQuarloApp&) = delete;

    /// Background: no window until a later start asks for one; the watcher runs meanwhile.
    void SetStartMode(StartMode mode) { m_startMode = mode; }
    /// False: the run ends with its first window whatever the user's choice to watch (programs that
    /// show the window for a purpose of their own, such as the demo).
    void AllowWatching(bool bAllow) { m_bMayWatch = bAllow; }

    /// The whole run: single instance, data folder, discovery, the dialog; then, while watching, the
    /// watcher until Quit. Always false, so that the caller goes on to ExitInstance.
    bool InitInstance();
    /// Stops discovery and releases the single-instance lock; the process's exit code.
    int ExitInstance();

    /// Creates the data and picture folders when missing and writes the layout and the eight images,
    /// in order; stops at the first failure.
    bool PrepareDataFolder();

protected:
    /// PrepareDataFolder, and the start-up's message box when it fails.
    bool PrepareDataFolderOrTell();
    /// Runs the main dialog modally; tests override it to drive the window.
    virtual void RunMainDialog(CQuarloDlg& dlg);
    /// The services, the row menu and the watcher's items, for every window the run makes.
    void SetUpWindow(CQuarloDlg& dlg);
    /// The run goes on without a window: the watcher, until Quit.
    void RunWatching();
    /// The keeper of the window and the watcher; exists once InitInstance runs the program.
    CWindowKeeper* Keeper() const { return m_pKeeper.get(); }

private:
    std::unique_ptr<QApplication> m_pApplication;
    std::unique_ptr<CAccessibilityStatus> m_pAccessibilityStatus;
    std::unique_ptr<CAccessibilityBridge> m_pAccessibilityBridge;
    std::unique_ptr<CInstanceGuard> m_hInstanceMutex;
    /// Non-zero when the start-up failed before the window, so scripts can tell.
    int m_nExitCode = 0;
    StartMode m_startMode = StartMode::Window;
    bool m_bMayWatch = true;
    std::unique_ptr<CNetworkWatch> m_pNetworkWatch;
    std::unique_ptr<CWindowKeeper> m_pKeeper;
};
