#pragma once
// CFindDlg: the small "찾기" window of the log list: the text, next and previous.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Modeless; it finds nothing itself but asks through findRequested, and shows the answer it is
// given with ShowResult. Enter searches forward, Esc closes. GUI thread.
class CFindDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFindDlg(QWidget* parent = nullptr);

    QLineEdit* TextEdit() const { return m_pText; }
    QPushButton* NextButton() const { return m_pNext; }
    QPushButton* PreviousButton() const { return m_pPrevious; }
    // "찾을 수 없습니다." when found is false, empty otherwise.
    void ShowResult(bool found);
    QString ResultText() const;

signals:
    void findRequested(const QString& text, bool forward);

private:
    QLineEdit* m_pText;
    QPushButton* m_pNext;
    QPushButton* m_pPrevious;
    QLabel* m_pResult;
};
