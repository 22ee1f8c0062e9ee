/*
 * Creates a background-watch toggle, a quit item and a per-device notify toggle, and places them
 * in the list and row menus. The items act on the window keeper or on the window's device memory.
 * Each checkable item is re-read from its source when its menu opens, and is rolled back when the
 * store refuses a change. Both updates run under a signal blocker, so syncing never fires a toggle
 * handler.
 */
#include "app/watch_menu.h"

#include "app/device_list_model.h"
#include "app/quarlo_app.h"
#include "app/quarlo_dlg.h"
#include "app/quarlo_dlg_assist.h"
#include "app/ui_texts.h"
#include "app/watch_settings.h"
#include "app/window_keeper.h"
#include "app/window_memory.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace {

/// The selected row's memory key; empty when the row's device is not remembered.
std::string SelectedKey(const CQuarloDlg& dlg) {
    // No selection also yields an empty key, which the callers treat as nothing to act on.
    const std::optional<DeviceListEntry> entry = dlg.SelectedDevice();
    return entry ? entry->memo.strKey : std::string();
}

// The setting is written first, and the keeper is told only after that succeeds. On failure the
// item is flipped back while blocked, so setChecked does not re-enter this handler.
void OnWatchToggled(CQuarloDlg& dlg, CWindowKeeper& keeper, QAction& action, bool bOn) {
    QString strError;
    if (!SetWatchInBackground(bOn, &strError)) {
        const QSignalBlocker blocker(&action);
        action.setChecked(!bOn);
        ShowMessageBox(UiText(UiTextId::WatchSwitchFailed).arg(strError));
        return;
    }
    keeper.SetWatching(bOn);
    // The window's own notifications follow the same setting, which watching turns on.
    if (bOn)
        dlg.SetNotifyEnabled(true);
}

} // namespace

WatchMenuActions AttachWatchMenu(CQuarloDlg& dlg, CQuarloDlgAssist& assist, CWindowKeeper& keeper) {
    WatchMenuActions actions;
    // Parented to the assist object, which deletes them with itself; the returned pointers do not
    // own them.
    actions.pWatch = new QAction(UiText(UiTextId::MenuWatchBackground), &assist);
    actions.pWatch->setCheckable(true);
    actions.pWatch->setChecked(keeper.IsWatching());
    actions.pQuit = new QAction(UiText(UiTextId::MenuQuit), &assist);
    actions.pNotifyDevice = new QAction(UiText(UiTextId::MenuNotifyDevice), &assist);
    actions.pNotifyDevice->setCheckable(true);

    // Becomes null once the keeper is destroyed, so a handler that outlives it skips its work.
    QPointer<CWindowKeeper> pKeeper(&keeper);
    QAction* pWatch = actions.pWatch;
    QObject::connect(pWatch, &QAction::toggled, &dlg, [&dlg, pKeeper, pWatch](bool bOn) {
        if (pKeeper)
            OnWatchToggled(dlg, *pKeeper, *pWatch, bOn);
    });
    QObject::connect(actions.pQuit, &QAction::triggered, &dlg, [pKeeper] {
        if (pKeeper)
            pKeeper->Quit();
    });
    QAction* pNotifyDevice = actions.pNotifyDevice;
    QObject::connect(pNotifyDevice, &QAction::toggled, &dlg, [&dlg, pNotifyDevice](bool bOn) {
        const std::string strKey = SelectedKey(dlg);
        // Either no remembered device is selected or the memory refused the change; in both cases
        // the check mark returns to its earlier state.
        if (strKey.empty() || !dlg.Memory().SetNotify(strKey, bOn)) {
            const QSignalBlocker blocker(pNotifyDevice);
            pNotifyDevice->setChecked(!bOn);
        }
    });

    // Program-wide, so in the list menu only; the row menu stays short enough to open below its row.
    assist.ListMenu()->addSeparator();
    assist.ListMenu()->addAction(actions.pWatch);
    assist.ListMenu()->addAction(actions.pQuit);
    // After Forget Device: it is about the device of the row, as the items above it are.
    QMenu* pRowMenu = assist.RowMenu();
    const QList<QAction*> rowActions = pRowMenu->actions();
    const int nForget = static_cast<int>(rowActions.indexOf(assist.ForgetAction()));
    // insertAction puts the item before pBefore, so the action after Forget Device is taken. With
    // actions Rename, Forget, X, nForget is 1 and pBefore is X. When Forget is last or absent,
    // null appends the item at the end.
    QAction* pBefore = nForget >= 0 && nForget + 1 < rowActions.size() ? rowActions.at(nForget + 1) : nullptr;
    pRowMenu->insertAction(pBefore, actions.pNotifyDevice);
    QObject::connect(pRowMenu, &QMenu::aboutToShow, pNotifyDevice, [&dlg, pNotifyDevice] {
        const RememberedDevice* pDevice = dlg.Memory().Find(SelectedKey(dlg));
        const QSignalBlocker blocker(pNotifyDevice);
        pNotifyDevice->setEnabled(pDevice != nullptr);
        pNotifyDevice->setChecked(pDevice && pDevice->bNotify);
    });
    // Re-read on every opening, so the check mark shows the keeper's current state.
    QObject::connect(assist.ListMenu(), &QMenu::aboutToShow, pWatch, [pKeeper, pWatch] {
        if (pKeeper) {
            const QSignalBlocker watchBlocker(pWatch);
            pWatch->setChecked(pKeeper->IsWatching());
        }
    });
    return actions;
}
