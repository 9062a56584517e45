#pragma once
// The log panel: the list view 1012 over the line model, fed from any thread.

#include <QObject>
#include <mutex>
#include <string>
#include <vector>

#include "emulators/log_target.h"

class CLogFileWriter;
class CLogModel;
class QListView;
class QPushButton;
class QString;

// Path A of the log: emulators call AddLine from any thread. On the panel's own thread the
// line is appended at once; from another thread it joins a locked queue, one queued wake-up is
// posted only when none is pending, and the panel's thread drains the whole queue in one
// insertion. The caller never waits for the window, and each thread's lines keep their order.
// After lines were added the last one is selected and scrolled into view before the window next
// paints (once per turn of the event loop, as both lay out the whole list) - unless the user has
// selected other lines (to copy them, or a found line): then the selection stays where it is
// until nothing, or the last line, is selected again. Even then a view that was at its bottom
// follows the new lines; one scrolled away shows a "new lines below" button over its foot, which
// jumps there.
// The view takes extended selection (Shift and Ctrl with the mouse and the keys).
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
    // The "new lines below" button; shown while lines arrived out of view. GUI thread only.
    QPushButton* NewLinesHint() const { return m_pNewLinesHint; }
    // Scrolls to the newest line and hides the hint. GUI thread only.
    void JumpToEnd();

    // Selects the last line and brings it into view (queued once per event-loop turn after
    // lines were added) when the selection follows the end of the list. GUI thread only.
    void SelectLast();

    // Every line shown from now on is handed to writer as well (not owned; it must outlive the
    // panel or be replaced first). Null: none. GUI thread only.
    void SetFileWriter(CLogFileWriter* writer);

    // The selected rows, ascending. GUI thread only.
    std::vector<int> SelectedRows() const;
    // The lines of rows as shown, one per line, joined by LF. GUI thread only.
    QString TextOfRows(const std::vector<int>& rows) const;
    // The CP949 lines of rows, each ended by LF. GUI thread only.
    std::string AnsiTextOfRows(const std::vector<int>& rows) const;
    // Every row, ascending. GUI thread only.
    std::vector<int> AllRows() const;
    // Selects every line. GUI thread only.
    void SelectAll();
    // Finds text without regard to the case of Latin letters, from the line after the current
    // one (forward) or before it (backward), going round the end of the list once. A hit is
    // selected alone and scrolled into view. The row found, or -1. GUI thread only.
    int Find(const QString& text, bool forward);

private:
    void AppendBatch(const std::vector<std::string>& lines);
    // True when nothing is selected or only the line that was last before the newest lines.
    bool IsFollowingEnd() const;
    // True when the view shows the end of the list.
    bool IsAtBottom() const;
    void PlaceNewLinesHint();

    QListView* m_pView;
    CLogModel* m_pModel;

    std::mutex m_mtxQueue; // guards m_vecQueue and m_bWakePending
    std::vector<std::string> m_vecQueue;
    bool m_bWakePending = false;
    bool m_bSelectPending = false; // GUI thread only
    int m_nEndBeforeAppend = -1;   // the last row before the lines of this turn; GUI thread only
    bool m_bAtBottomBeforeAppend = true; // the view showed the end before this turn's lines
    QPushButton* m_pNewLinesHint = nullptr; // child of the view
    CLogFileWriter* m_pFileWriter = nullptr; // GUI thread only
};
