/*
 * Puts a tray icon with a two-item menu in front of a CWindowKeeper: the menu's Show and a click
 * on the icon call ShowWindow, and Quit calls Quit. Each handler holds only a QPointer to the
 * keeper and does nothing once the keeper is gone.
 */
#include "app/watch_tray.h"

#include "app/ui_texts.h"
#include "app/window_keeper.h"
#include "platform/single_instance.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

CWatchTray::CWatchTray(CWindowKeeper& keeper) : QObject(&keeper) {
    m_pMenu = new QMenu();
    QPointer<CWindowKeeper> pKeeper(&keeper);
    connect(m_pMenu->addAction(UiText(UiTextId::NotifyShow)), &QAction::triggered, this, [pKeeper] {
        if (pKeeper)
            pKeeper->ShowWindow();
    });
    connect(m_pMenu->addAction(UiText(UiTextId::MenuQuit)), &QAction::triggered, this, [pKeeper] {
        if (pKeeper)
            pKeeper->Quit();
    });
    m_pIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/ICON/128")), this);
    m_pIcon->setToolTip(QString::fromUtf8(kProductTitle));
    m_pIcon->setContextMenu(m_pMenu);
    connect(m_pIcon, &QSystemTrayIcon::activated, this, [pKeeper](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click or a double click shows the window; other activation reasons show
        // nothing.
        if (pKeeper && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick))
            pKeeper->ShowWindow();
    });
}

CWatchTray::~CWatchTray() {
    // The menu was made without a parent, so it is freed here by hand; the icon is a child of this
    // object and goes with it.
    delete m_pMenu;
}

void CWatchTray::Show() {
    m_pIcon->show();
}
