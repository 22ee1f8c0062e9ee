#pragma once
// The window's menu items for the watcher: Watch in the Background and Quit Roamdock in the list
// menu, and the row menu's Notify Me About This Device.

class CQuarloDlg;
class CQuarloDlgAssist;
class CWindowKeeper;
class QAction;

/// The items added to a window's menus.
struct WatchMenuActions {
    QAction* pWatch = nullptr;
    QAction* pQuit = nullptr;
    QAction* pNotifyDevice = nullptr;
};

/// Adds the items to the assist's menus; they act on `keeper` and on the window's memory.
WatchMenuActions AttachWatchMenu(CQuarloDlg& dlg, CQuarloDlgAssist& assist, CWindowKeeper& keeper);
