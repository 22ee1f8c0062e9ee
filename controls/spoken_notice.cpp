#include "controls/spoken_notice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimerEvent>

namespace {

QAccessibleInterface* SpokenNoticeAccessible(const QString& strClass, QObject* pObject) {
    // Qt asks with the meta-object's class name: taken from there, the match survives a rename.
    if (strClass != QLatin1String(CSpokenNotice::staticMetaObject.className()) || !pObject ||
        !pObject->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(pObject), QAccessible::Notification);
}

} // namespace

CSpokenNotice::CSpokenNotice(QWidget* pParent) : QWidget(pParent) {
    // Before the first accessibility query of this object: interfaces are made once and cached.
    static const bool bInstalled = [] {
        QAccessible::installFactory(SpokenNoticeAccessible);
        return true;
    }();
    Q_UNUSED(bInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(1, 1);
    hide();
}

void CSpokenNotice::Say(const QString& strText, int nMs) {
    if (strText.isEmpty())
        return;
    setAccessibleName(strText);
    // Becoming showing is what is spoken: hidden first if the last message still shows.
    if (!isHidden())
        hide();
    show();
    m_hideTimer.start(nMs, this);
    emit said(strText);
}

void CSpokenNotice::Withdraw(const QString& strText) {
    if (isHidden() || (!strText.isEmpty() && strText != accessibleName()))
        return;
    m_hideTimer.stop();
    hide();
}

void CSpokenNotice::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() != m_hideTimer.timerId()) {
        QWidget::timerEvent(pEvent);
        return;
    }
    Withdraw();
}
