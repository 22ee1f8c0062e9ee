#include "controls/click_target.h"

#include "controls/buttons.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

CClickTarget::CClickTarget(CBasicButton* pButton, int nSize)
    : QWidget(pButton ? pButton->parentWidget() : nullptr), m_pButton(pButton), m_nSize(nSize) {
    // Nothing drawn: the picture under it shows through. Not a place for the keyboard or a reader:
    // the button itself is both.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    if (!pButton)
        return;
    pButton->installEventFilter(this);
    connect(pButton, &QObject::destroyed, this, &QObject::deleteLater);
    FollowButton();
}

bool CClickTarget::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pButton) {
        switch (pEvent->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            FollowButton();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CClickTarget::FollowButton() {
    if (!m_pButton)
        return;
    if (parentWidget() != m_pButton->parentWidget())
        setParent(m_pButton->parentWidget());
    const QRect rcButton = m_pButton->geometry();
    QRect rcTarget(0, 0, std::max(m_nSize, rcButton.width()), std::max(m_nSize, rcButton.height()));
    rcTarget.moveCenter(rcButton.center());
    setGeometry(rcTarget);
    setVisible(!m_pButton->isHidden());
    // Over every sibling (a title beside the button must not take its clicks), beneath the button
    // alone: where both are, the button takes the click itself.
    raise();
    m_pButton->raise();
}

void CClickTarget::mousePressEvent(QMouseEvent* pEvent) {
    m_bPressed = pEvent->button() == Qt::LeftButton;
    pEvent->accept();
}

void CClickTarget::mouseReleaseEvent(QMouseEvent* pEvent) {
    const bool bClick =
        m_bPressed && pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint());
    m_bPressed = false;
    pEvent->accept();
    auto* pButton = qobject_cast<CBasicButton*>(m_pButton.data());
    if (bClick && pButton && pButton->IsAvailable() && pButton->isVisible())
        pButton->click();
}
