#include "app/log_panel.h"

#include <QItemSelection>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <QMetaObject>
#include <QThread>

#include "app/coding_font.h"
#include "app/log_model.h"
#include "app/text_convert.h"
#include "config/encoding.h"
#include "config/text_search.h"
#include "emulators/log_file_writer.h"

CLogPanel::CLogPanel(QListView* pView, QObject* parent)
    : QObject(parent), m_pView(pView), m_pModel(new CLogModel(this))
{
    m_pView->setModel(m_pModel);
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Addresses and hex read unmistakably in a monospaced Korean font ("192.0.2.2", never
    // "192,0,2,2"); the dialog's own controls keep theirs.
    m_pView->setFont(MakeCodingFont(m_pView->font()));
    m_pNewLinesHint = new QPushButton(QString::fromUtf8("▼ 새 로그가 아래에 있습니다"), m_pView);
    m_pNewLinesHint->setCursor(Qt::PointingHandCursor);
    m_pNewLinesHint->hide();
    connect(m_pNewLinesHint, &QPushButton::clicked, this, &CLogPanel::JumpToEnd);
    // Reaching the end by hand makes the hint needless.
    connect(m_pView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (IsAtBottom())
            m_pNewLinesHint->hide();
    });
}

bool CLogPanel::IsAtBottom() const
{
    const QScrollBar* bar = m_pView->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void CLogPanel::PlaceNewLinesHint()
{
    const QSize size = m_pNewLinesHint->sizeHint();
    const QRect area = m_pView->viewport()->geometry();
    m_pNewLinesHint->setGeometry(area.right() - size.width() - 2, area.bottom() - size.height() - 2,
                                 size.width(), size.height());
}

void CLogPanel::JumpToEnd()
{
    m_pView->scrollToBottom();
    m_pNewLinesHint->hide();
}

CLogPanel::~CLogPanel() = default;

void CLogPanel::AddLine(const std::string& line)
{
    if (QThread::currentThread() == thread()) {
        // Lines queued earlier by other threads go first, so nothing overtakes them needlessly.
        DrainQueue();
        AppendLine(line);
        return;
    }
    bool postWake = false;
    {
        std::lock_guard<std::mutex> guard(m_mtxQueue);
        m_vecQueue.push_back(line);
        if (!m_bWakePending) {
            m_bWakePending = true;
            postWake = true;
        }
    }
    if (postWake)
        QMetaObject::invokeMethod(this, &CLogPanel::DrainQueue, Qt::QueuedConnection);
}

void CLogPanel::DrainQueue()
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(m_mtxQueue);
        lines.swap(m_vecQueue);
        m_bWakePending = false;
    }
    if (!lines.empty())
        AppendBatch(lines);
}

void CLogPanel::AppendLine(const std::string& line)
{
    AppendBatch(std::vector<std::string>{line});
}

void CLogPanel::AppendBatch(const std::vector<std::string>& lines)
{
    if (!m_bSelectPending) {
        m_nEndBeforeAppend = m_pModel->Count() - 1;
        m_bAtBottomBeforeAppend = IsAtBottom();
    }
    m_pModel->Append(lines);
    // Only a copy into the writer's buffer; the disk is its own thread's business.
    if (m_pFileWriter != nullptr)
        m_pFileWriter->AddLines(lines);
    // Selecting and scrolling lay out every row of the list, so they happen once per turn of
    // the event loop, before anything is painted, however many lines the turn brought.
    if (!m_bSelectPending) {
        m_bSelectPending = true;
        QMetaObject::invokeMethod(this, &CLogPanel::SelectLast, Qt::QueuedConnection);
    }
}

void CLogPanel::SelectLast()
{
    m_bSelectPending = false;
    const int last = m_pModel->Count() - 1;
    if (last < 0)
        return;
    if (!IsFollowingEnd()) {
        // The user's selection stays; the view still follows when it showed the end.
        if (m_bAtBottomBeforeAppend) {
            m_pView->scrollToBottom();
        } else {
            PlaceNewLinesHint();
            m_pNewLinesHint->show();
            m_pNewLinesHint->raise();
        }
        return;
    }
    m_pNewLinesHint->hide();
    const QModelIndex index = m_pModel->index(last, 0);
    // Explicit flags: the view would otherwise read the keyboard's modifiers and could add to the
    // selection while Ctrl happens to be held.
    m_pView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_pView->scrollTo(index, QAbstractItemView::PositionAtBottom);
}

void CLogPanel::Clear()
{
    // Lines other threads have handed over but the list has not shown yet are not part of the
    // list: they stay queued and appear after the Clear, so no reported line goes unseen.
    m_pModel->Clear();
}

int CLogPanel::Count() const
{
    return m_pModel->Count();
}

std::string CLogPanel::LineAt(int row) const
{
    return m_pModel->LineAt(row);
}

int CLogPanel::SelectedRow() const
{
    const QModelIndexList selected = m_pView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

bool CLogPanel::IsFollowingEnd() const
{
    const QItemSelectionModel* selection = m_pView->selectionModel();
    if (!selection->hasSelection())
        return true;
    const QItemSelection ranges = selection->selection();
    return ranges.size() == 1 && ranges.first().top() == ranges.first().bottom()
           && ranges.first().top() == m_nEndBeforeAppend;
}

void CLogPanel::SetFileWriter(CLogFileWriter* writer)
{
    m_pFileWriter = writer;
}

std::vector<int> CLogPanel::SelectedRows() const
{
    std::vector<int> rows;
    const QItemSelection ranges = m_pView->selectionModel()->selection();
    for (const QItemSelectionRange& range : ranges)
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<int> CLogPanel::AllRows() const
{
    std::vector<int> rows(static_cast<size_t>(m_pModel->Count()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    return rows;
}

std::string CLogPanel::AnsiTextOfRows(const std::vector<int>& rows) const
{
    std::string text;
    for (int row : rows) {
        text += m_pModel->LineAt(row);
        text += '\n';
    }
    return text;
}

QString CLogPanel::TextOfRows(const std::vector<int>& rows) const
{
    // One conversion for the whole text: a malformed byte never swallows a line end, so this is
    // line for line what the list shows.
    std::string utf8 = AnsiToUtf8(AnsiTextOfRows(rows));
    if (!utf8.empty())
        utf8.pop_back();
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void CLogPanel::SelectAll()
{
    m_pView->selectAll();
}

int CLogPanel::Find(const QString& text, bool forward)
{
    const std::string needle = ToAnsi(text);
    const int count = m_pModel->Count();
    if (needle.empty() || count == 0)
        return -1;
    const QModelIndex current = m_pView->currentIndex();
    const int start = current.isValid() ? current.row() : (forward ? -1 : count);
    for (int step = 1; step <= count; ++step) {
        const int row = forward ? (start + step) % count : ((start - step) % count + count) % count;
        if (FindAnsiNoCase(m_pModel->LineAt(row), needle) == std::string::npos)
            continue;
        const QModelIndex index = m_pModel->index(row, 0);
        m_pView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_pView->scrollTo(index, QAbstractItemView::PositionAtCenter);
        return row;
    }
    return -1;
}
