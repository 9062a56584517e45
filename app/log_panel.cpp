#include "app/log_panel.h"

#include <QListView>
#include <QMetaObject>
#include <QThread>

#include "app/log_model.h"

CLogPanel::CLogPanel(QListView* pView, QObject* parent)
    : QObject(parent), m_pView(pView), m_pModel(new CLogModel(this))
{
    m_pView->setModel(m_pModel);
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
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(line);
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
        std::lock_guard<std::mutex> guard(m_queueLock);
        lines.swap(m_queue);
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
    m_pModel->Append(lines);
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
    const QModelIndex index = m_pModel->index(last, 0);
    m_pView->setCurrentIndex(index); // selects it (single selection)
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
