#pragma once
// CClientListModel: the rows of the "VMS 클라이언트" window, one per client connected to the NewSol
// bell, in order of connection.

#include <QAbstractTableModel>
#include <vector>

#include "emulators/newsol_server.h"

// The columns, left to right.
enum class EClientColumn {
    Peer,       // "a.b.c.d:port"
    Since,      // connected since, local time
    Sent,       // event frames sent to it
    Received,   // whole frames read from it
    LastFrame,  // type of the last frame read ("0xE9"), "-" for none
    LastCamera, // its camera ID, "-" for none
    Count,
};

// The column's index in the model, as Qt's model and view calls take it.
constexpr int ColumnIndex(EClientColumn column)
{
    return static_cast<int>(column);
}
constexpr int kClientColumnCount = ColumnIndex(EClientColumn::Count);

// A table model over a snapshot of the client list. Update merges a newer snapshot row by row
// (removals, insertions and changed cells each announced as such), so a view keeps its selection
// and scroll position on the clients that stay, and a thousand rows cost only what changed. GUI
// thread only.
class CClientListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CClientListModel(QObject* parent = nullptr);

    // Takes the clients as CBrannic_NewSol::Clients returns them (ascending ids); an empty list
    // empties the model.
    void Update(const std::vector<NewSolClientInfo>& clients);

    // The client id of row, 0 when out of range.
    int IdAt(int row) const;
    // The row of the client id, -1 when not listed.
    int RowOf(int clientId) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Announces that the cells of rows first..last changed.
    void EmitRowsChanged(int first, int last);

    std::vector<NewSolClientInfo> m_vecRows; // ascending ids
};
