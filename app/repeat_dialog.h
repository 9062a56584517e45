#pragma once
// CRepeatDlg: the small "반복 이벤트" window: count, interval, an optional camera range, Start and
// Stop, and the progress. It runs nothing itself: the main window does, off its own thread.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Modeless. GUI thread.
class CRepeatDlg : public QDialog {
    Q_OBJECT
public:
    // cameraRange: whether the form's type takes a camera range (the TCP client types).
    // answerWait: whether it offers how the IDM answer waits end.
    CRepeatDlg(bool cameraRange, bool answerWait, QWidget* parent = nullptr);

    QSpinBox* CountBox() const { return m_pCount; }
    QSpinBox* IntervalBox() const { return m_pInterval; }
    QCheckBox* RangeCheck() const { return m_pRange; }
    // The range's first and last camera as typed: digits, a leading zero pads every camera.
    QLineEdit* FirstCameraEdit() const { return m_pFirst; }
    QLineEdit* LastCameraEdit() const { return m_pLast; }
    // The IDM answer wait: item data 0 the bell's full wait (default), 1 the first bytes.
    QComboBox* AnswerWaitBox() const { return m_pAnswerWait; }
    bool OffersAnswerWait() const { return m_bAnswerWait; }
    QPushButton* StartButton() const { return m_pStart; }
    QPushButton* StopButton() const { return m_pStop; }
    QString ProgressText() const;

    // Start enabled and the fields editable when not running; Stop the other way round.
    void SetRunning(bool running);
    // "done / count, 실패 N".
    void ShowProgress(quint64 done, quint64 failed, quint64 count);
    // A text in place of the progress (why a run could not start).
    void ShowNote(const QString& text);

signals:
    void startRequested();
    void stopRequested();

private:
    QSpinBox* m_pCount;
    QSpinBox* m_pInterval;
    QCheckBox* m_pRange;
    QLineEdit* m_pFirst;
    QLineEdit* m_pLast;
    QComboBox* m_pAnswerWait;
    QPushButton* m_pStart;
    QPushButton* m_pStop;
    QLabel* m_pProgress;
    bool m_bCameraRange;
    bool m_bAnswerWait;
};
