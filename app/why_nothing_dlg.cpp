/*
 * Builds a dialog that shows the given account in a wrapped, read-only text box, with Copy and
 * Close buttons below it. The box is sized from its own font to at least 72 average characters
 * wide and 14 lines high. Copy puts the stored account string on the clipboard, whatever part of
 * the box is selected, and Close rejects the dialog.
 */
#include "app/why_nothing_dlg.h"

#include "app/ui_texts.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CWhyNothingDlg::CWhyNothingDlg(const QString& strAccount, QWidget* pParent)
    : QDialog(pParent), m_strAccount(strAccount) {
    setWindowTitle(UiText(UiTextId::MenuWhyNothing));
    m_pText = new QPlainTextEdit(strAccount, this);
    m_pText->setReadOnly(true);
    // Read-only, yet the keyboard still walks and selects it, and a screen reader reads it line by line.
    m_pText->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_pText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pText->setAccessibleName(UiText(UiTextId::MenuWhyNothing));
    const QFontMetrics metrics(m_pText->font());
    // For a font averaging 7 px per character with 17 px line spacing, the minimum is 504 by 238
    // pixels.
    m_pText->setMinimumSize(metrics.averageCharWidth() * 72, metrics.lineSpacing() * 14);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_pCopy = pButtons->addButton(UiText(UiTextId::WhyCopy), QDialogButtonBox::ActionRole);
    // The standard Close button keeps its reject role and takes the program's own label.
    pButtons->button(QDialogButtonBox::Close)->setText(UiText(UiTextId::CloseButtonName));
    connect(m_pCopy, &QPushButton::clicked, this, &CWhyNothingDlg::CopyText);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pText);
    pLayout->addWidget(pButtons);
}

void CWhyNothingDlg::CopyText() {
    QGuiApplication::clipboard()->setText(m_strAccount);
}
