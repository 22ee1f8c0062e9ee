#include "app/status_line.h"

#include "controls/spoken_notice.h"
#include "skin/property_frame.h"

#include <QTimerEvent>
#include <QWidget>

void CStatusLine::Attach(QWidget* pCtrl) {
    m_pCtrl = pCtrl;
    // The line starts as the layout made it.
    const auto* pFrame = dynamic_cast<const CBasicPropertyFrame*>(pCtrl);
    m_strText = pFrame ? pFrame->m_strCaption.value_or(QString()) : QString();
    m_bVisible = pCtrl && !pCtrl->isHidden();
    if (!m_pSpoken && pCtrl && pCtrl->parentWidget()) {
        m_pSpoken = new CSpokenNotice(pCtrl->parentWidget());
        m_pSpoken->move(pCtrl->pos());
    }
}

void CStatusLine::SetText(const QString& strText) {
    m_strText = strText;
    m_briefTimer.stop();
    Apply();
}

void CStatusLine::SetTip(const QString& strTip) {
    m_strTip = strTip;
    Apply();
}

void CStatusLine::SetVisible(bool bVisible) {
    m_bVisible = bVisible;
    m_briefTimer.stop();
    Apply();
}

void CStatusLine::Show(const QString& strText, const QString& strTip) {
    m_strText = strText;
    m_strTip = strTip;
    SetVisible(true);
    // The whole reason, not its short form.
    Say(strTip.isEmpty() ? strText : strTip);
}

void CStatusLine::ShowBriefly(const QString& strText, const QString& strTip, int nMs) {
    Show(strText, strTip);
    m_briefTimer.start(nMs, this);
}

void CStatusLine::Say(const QString& strText) {
    if (m_pSpoken)
        m_pSpoken->Say(strText);
}

void CStatusLine::ShowNotice(const NoticeText& notice) {
    m_notice = notice;
    m_bNotice = true;
    m_noticeTimer.start(STATUS_NOTICE_MS, this);
    Apply();
    Say(notice.strFull.isEmpty() ? notice.strLine : notice.strFull);
}

void CStatusLine::HideNotice() {
    if (!m_bNotice)
        return;
    m_bNotice = false;
    m_noticeTimer.stop();
    Apply();
}

void CStatusLine::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() == m_noticeTimer.timerId()) {
        HideNotice();
    } else if (pEvent->timerId() == m_briefTimer.timerId()) {
        m_briefTimer.stop();
        m_bVisible = false;
        m_strTip.clear();
        Apply();
    }
}

void CStatusLine::Apply() {
    auto* pFrame = dynamic_cast<CBasicPropertyFrame*>(m_pCtrl.data());
    if (!pFrame)
        return;
    const QString& strText = m_bNotice ? m_notice.strLine : m_strText;
    // The caption keeps its text offset; the whole control repaints.
    pFrame->SetCaption(strText, pFrame->m_nCaptionX, pFrame->m_nCaptionY);
    m_pCtrl->setToolTip(m_bNotice ? m_notice.ToolTip() : m_strTip);
    m_pCtrl->setVisible(m_bNotice || m_bVisible);
    m_pCtrl->update();
}
