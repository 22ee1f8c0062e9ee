#pragma once
// "Why Is Nothing Found?": the last search's account in plain words, with a Copy button so that it
// can be pasted into a question to someone who helps.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class CWhyNothingDlg : public QDialog {
    Q_OBJECT
public:
    CWhyNothingDlg(const QString& strAccount, QWidget* pParent);

    QString Text() const { return m_strAccount; }
    QPushButton* CopyButton() const { return m_pCopy; }
    /// Puts the account on the clipboard.
    void CopyText();

private:
    QString m_strAccount;
    QPlainTextEdit* m_pText = nullptr;
    QPushButton* m_pCopy = nullptr;
};
