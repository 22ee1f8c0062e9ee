#pragma once
// A tray icon while the program runs in the background, only where the desktop shows
// StatusNotifierItems; never the only way back to the window (a plain start shows it too).

#include <QObject>

class CWindowKeeper;
class QMenu;
class QSystemTrayIcon;

class CWatchTray : public QObject {
    Q_OBJECT
public:
    /// A click shows the window; its menu offers Show and Quit Roamdock.
    explicit CWatchTray(CWindowKeeper& keeper);
    ~CWatchTray() override;
    void Show();
    /// Show, then Quit Roamdock.
    QMenu* Menu() const { return m_pMenu; }

private:
    QSystemTrayIcon* m_pIcon = nullptr;
    QMenu* m_pMenu = nullptr;
};
