/*
 * Keeps the status line's text, tooltip, visibility and a timed notice as state and pushes them
 * onto the attached skinned control in Apply; each setter stores its value, then applies. A notice
 * overrides the text and tooltip and keeps the control visible until HideNotice, called directly
 * or by the timer after STATUS_NOTICE_MS. Screen readers are told through one CSpokenNotice made
 * beside the control.
 */
#include "app/status_line.h"

#include "controls/spoken_notice.h"
#include "controls/text_ctrls.h"
#include "skin/property_frame.h"

#include <QTimerEvent>
#include <QWidget>

void CStatusLine::Attach(QWidget* pCtrl) {
    m_pCtrl = pCtrl;
    if (pCtrl)
        pCtrl->setProperty(kStatusBarProperty, true);
    // The line starts as the layout made it.
    const auto* pFrame = dynamic_cast<const CBasicPropertyFrame*>(pCtrl);
    // A control that is not a CBasicPropertyFrame, or none, starts with an empty text.
    m_strText = pFrame ? pFrame->m_strCaption.value_or(QString()) : QString();
    m_bVisible = pCtrl && !pCtrl->isHidden();
    // Made only once, and only when the control has a parent to hold it.
    if (!m_pSpoken && pCtrl && pCtrl->parentWidget()) {
        m_pSpoken = new CSpokenNotice(pCtrl->parentWidget());
        m_pSpoken->move(pCtrl->pos());
    }
}

void CStatusLine::SetText(const QString& strText) {
    m_strText = strText;
    Apply();
}

void CStatusLine::SetTip(const QString& strTip) {
    m_strTip = strTip;
    Apply();
}

void CStatusLine::SetVisible(bool bVisible) {
    m_bVisible = bVisible;
    Apply();
}

void CStatusLine::Show(const QString& strText, const QString& strTip) {
    m_strText = strText;
    m_strTip = strTip;
    SetVisible(true);
    // The whole reason, not its short form.
    Say(strTip.isEmpty() ? strText : strTip);
}

void CStatusLine::Say(const QString& strText) {
    if (m_pSpoken)
        m_pSpoken->Say(strText);
}

void CStatusLine::ShowNotice(const NoticeText& notice) {
    m_notice = notice;
    m_bNotice = true;
    // Starting a running timer restarts it, so a second notice also gets the full
    // STATUS_NOTICE_MS.
    m_noticeTimer.start(STATUS_NOTICE_MS, this);
    Apply();
    m_strSpokenNotice = notice.strFull.isEmpty() ? notice.strLine : notice.strFull;
    if (m_pSpoken)
        m_pSpoken->Say(m_strSpokenNotice, STATUS_NOTICE_MS);
}

void CStatusLine::HideNotice() {
    // Without this check, a timer or a second call would withdraw spoken text that belongs to no
    // notice.
    if (!m_bNotice)
        return;
    m_bNotice = false;
    m_noticeTimer.stop();
    Apply();
    // Unless something else was said since, the spoken object goes with the notice.
    if (m_pSpoken)
        m_pSpoken->Withdraw(m_strSpokenNotice);
}

void CStatusLine::timerEvent(QTimerEvent* pEvent) {
    if (pEvent->timerId() == m_noticeTimer.timerId())
        HideNotice();
}

void CStatusLine::Apply() {
    auto* pFrame = dynamic_cast<CBasicPropertyFrame*>(m_pCtrl.data());
    // Without a skinned frame the state is only kept, so a later Attach and setter can still show
    // it.
    if (!pFrame)
        return;
    const QString& strText = m_bNotice ? m_notice.strLine : m_strText;
    // The caption keeps its text offset; the whole control repaints.
    pFrame->SetCaption(strText, pFrame->m_nCaptionX, pFrame->m_nCaptionY);
    m_pCtrl->setToolTip(m_bNotice ? m_notice.ToolTip() : m_strTip);
    // A notice shows even while the line itself is hidden.
    m_pCtrl->setVisible(m_bNotice || m_bVisible);
    m_pCtrl->update();
}
