/*
 * Builds the form for a repeated alarm and keeps its widgets in step with whether a run is going
 * on. The constructor makes the widgets, sets their limits and hides what the form's type has no
 * use for, then ends in SetRunning, the one place that decides what is enabled. Start and Stop
 * only pass their clicks on as signals, so a click changes nothing here until the owner calls
 * SetRunning. Progress and notes share one label, so the later text replaces the earlier.
 */
#include "app/repeat_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

#include "app/repeat_run.h"

namespace {

// A camera of the range: up to 18 digits (the engine's bound), leading zeros kept.
constexpr const char* kCameraPattern = "[0-9]{1,18}";
constexpr int kDefaultCount = 10;
constexpr int kDefaultIntervalMs = 1000;

} // namespace

CRepeatDlg::CRepeatDlg(bool cameraRange, bool answerWait, QWidget* parent)
    : QDialog(parent), m_pCount(new QSpinBox(this)), m_pInterval(new QSpinBox(this)),
      m_pRange(new QCheckBox(QString::fromUtf8("카메라 범위"), this)), m_pFirst(new QLineEdit(QStringLiteral("1"), this)),
      m_pLast(new QLineEdit(QStringLiteral("1"), this)), m_pAnswerWait(new QComboBox(this)), m_pStart(new QPushButton(QString::fromUtf8("시작"), this)),
      m_pStop(new QPushButton(QString::fromUtf8("중지"), this)), m_pProgress(new QLabel(this)),
      m_bCameraRange(cameraRange), m_bAnswerWait(answerWait)
{
    setWindowTitle(QString::fromUtf8("반복 이벤트"));
    // CustomizeWindowHint drops the default title-bar buttons, so just the title and the close
    // button named here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // As far as a spin box goes towards the repeat-plan builder's limits, which check the values.
    m_pCount->setRange(1, std::numeric_limits<int>::max());
    m_pCount->setValue(kDefaultCount);
    m_pInterval->setRange(0, std::numeric_limits<int>::max());
    m_pInterval->setValue(kDefaultIntervalMs);
    // The validator stops letters and a 19th digit while typing, but an empty field stays
    // possible, so whoever reads the range must still check for it.
    for (QLineEdit* camera : {m_pFirst, m_pLast})
        camera->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kCameraPattern)), camera));

    auto* form = new QFormLayout(this);
    form->addRow(QString::fromUtf8("횟수"), m_pCount);
    // The engine's meaning: the pause from one alarm's end to the next one's start.
    form->addRow(QString::fromUtf8("간격 (ms, 끝→다음 시작)"), m_pInterval);
    auto* range = new QHBoxLayout;
    range->addWidget(m_pFirst);
    range->addWidget(new QLabel(QStringLiteral("~"), this));
    range->addWidget(m_pLast);
    form->addRow(m_pRange, range);
    // The bell waits 2 s for each answer; the first bytes may end the wait for faster exchanges.
    m_pAnswerWait->addItem(QString::fromUtf8("전체 대기 (2초, 기본)"), 0);
    m_pAnswerWait->addItem(QString::fromUtf8("첫 응답 바이트에서 끝"), 1);
    // Made by hand, not by addRow's text overload, so that it can be hidden together with its box.
    auto* answerWaitLabel = new QLabel(QString::fromUtf8("응답 대기"), this);
    form->addRow(answerWaitLabel, m_pAnswerWait);
    answerWaitLabel->setVisible(answerWait);
    m_pAnswerWait->setVisible(answerWait);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pProgress, 1);
    buttons->addWidget(m_pStart);
    buttons->addWidget(m_pStop);
    form->addRow(buttons);
    m_pStart->setDefault(true);

    // The range applies to the TCP client types.
    m_pRange->setVisible(cameraRange);
    m_pFirst->setVisible(cameraRange);
    m_pLast->setVisible(cameraRange);
    // A tick must free or lock the two camera edits at once. Stop's enabled state tells whether a
    // run is on, so no separate flag is kept.
    connect(m_pRange, &QCheckBox::toggled, this, [this] { SetRunning(m_pStop->isEnabled()); });
    connect(m_pStart, &QPushButton::clicked, this, &CRepeatDlg::startRequested);
    connect(m_pStop, &QPushButton::clicked, this, &CRepeatDlg::stopRequested);
    SetRunning(false);
}

QString CRepeatDlg::ProgressText() const
{
    return m_pProgress->text();
}

void CRepeatDlg::SetRunning(bool running)
{
    m_pStart->setEnabled(!running);
    m_pStop->setEnabled(running);
    m_pCount->setEnabled(!running);
    m_pInterval->setEnabled(!running);
    m_pAnswerWait->setEnabled(!running && m_bAnswerWait);
    m_pRange->setEnabled(!running && m_bCameraRange);
    // The ends follow the tick as well as the run: idle and ticked they are editable, idle and
    // unticked they are not.
    m_pFirst->setEnabled(!running && m_pRange->isChecked());
    m_pLast->setEnabled(!running && m_pRange->isChecked());
}

void CRepeatDlg::ShowProgress(quint64 done, quint64 failed, quint64 count)
{
    // The text puts the count before the failures, unlike the parameters: done 7, failed 2, count
    // 10 reads "7 / 10, 실패 2".
    m_pProgress->setText(QString::fromUtf8("%1 / %2, 실패 %3").arg(done).arg(count).arg(failed));
}

void CRepeatDlg::ShowNote(const QString& text)
{
    m_pProgress->setText(text);
}
