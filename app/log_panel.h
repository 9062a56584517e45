#pragma once
// The log panel: the list view 1012 over the line model, fed from any thread.

#include <QObject>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/log_target.h"

class CLogModel;
class QListView;

// Path A of the log: emulators call AddLine from any thread. On the panel's own thread the
// line is appended at once; from another thread it joins a locked queue, one queued wake-up is
// posted only when none is pending, and the panel's thread drains the whole queue in one
// insertion. The caller never waits for the window, and each thread's lines keep their order.
// After lines were added the last one is selected and scrolled into view before the window next
// paints (once per turn of the event loop, as both lay out the whole list).
class CLogPanel : public QObject, public CLogList {
    Q_OBJECT
public:
    // Attaches to the list view (not owned; it must outlive the panel or the panel be destroyed
    // with it). Create on the GUI thread.
    explicit CLogPanel(QListView* pView, QObject* parent = nullptr);
    ~CLogPanel() override;

    // Any thread; never blocks for longer than a queue append.
    void AddLine(const std::string& line) override;

    // Appends a finished line now. GUI thread only.
    void AppendLine(const std::string& line);
    // Removes every line shown; lines still queued from other threads appear afterwards. GUI
    // thread only.
    void Clear();
    // Appends every queued line now (also what the wake-up does). GUI thread only.
    void DrainQueue();

    int Count() const;
    // The line at the row (CP949), empty when out of range.
    std::string LineAt(int row) const;
    // The selected row, -1 when none.
    int SelectedRow() const;
    CLogModel* Model() const { return m_pModel; }
    QListView* View() const { return m_pView; }

    // Selects the last line and brings it into view (queued once per event-loop turn after
    // lines were added). GUI thread only.
    void SelectLast();

private:
    void AppendBatch(const std::vector<std::string>& lines);

    QListView* m_pView;
    CLogModel* m_pModel;

    std::mutex m_queueLock; // guards m_queue and m_bWakePending
    std::vector<std::string> m_queue;
    bool m_bWakePending = false;
    bool m_bSelectPending = false; // GUI thread only
};
