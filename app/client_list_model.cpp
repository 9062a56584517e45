#include "app/client_list_model.h"

#include <QDateTime>
#include <algorithm>

#include "app/text_convert.h"

namespace {

// The column headings (UTF-8).
const char* const kColumnTitles[kClientColumnCount] = {
    "주소", "연결 시각", "보낸 프레임", "받은 프레임", "마지막 수신", "카메라",
};

// Shown for a client that has sent no frame yet, or a frame without a camera ID.
constexpr const char* kNone = "-";

bool SameCells(const NewSolClientInfo& a, const NewSolClientInfo& b)
{
    return a.nFramesSent == b.nFramesSent && a.nFramesReceived == b.nFramesReceived &&
           a.nLastFrameType == b.nLastFrameType && a.nLastCamera == b.nLastCamera;
}

// The same connection: a restarted server numbers its clients from 1 again.
bool SameClient(const NewSolClientInfo& a, const NewSolClientInfo& b)
{
    return a.nId == b.nId && a.tpConnected == b.tpConnected && a.strPeer == b.strPeer;
}

bool ById(const NewSolClientInfo& a, const NewSolClientInfo& b)
{
    return a.nId < b.nId;
}

QString ConnectedText(std::chrono::system_clock::time_point when)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString CellText(const NewSolClientInfo& client, int column)
{
    switch (static_cast<EClientColumn>(column)) {
    case EClientColumn::Peer:
        return FromAnsi(client.strPeer);
    case EClientColumn::Since:
        return ConnectedText(client.tpConnected);
    case EClientColumn::Sent:
        return QString::number(client.nFramesSent);
    case EClientColumn::Received:
        return QString::number(client.nFramesReceived);
    case EClientColumn::LastFrame:
        if (client.nLastFrameType < 0)
            return QString::fromUtf8(kNone);
        return QStringLiteral("0x") + QStringLiteral("%1").arg(client.nLastFrameType, 2, 16, QLatin1Char('0')).toUpper();
    case EClientColumn::LastCamera:
        // -1 is how the server says the frame held no camera ID.
        if (client.nLastFrameType < 0 || client.nLastCamera == -1)
            return QString::fromUtf8(kNone);
        return QString::number(client.nLastCamera);
    default:
        return QString();
    }
}

} // namespace

CClientListModel::CClientListModel(QObject* parent) : QAbstractTableModel(parent) {}

void CClientListModel::Update(const std::vector<NewSolClientInfo>& clients)
{
    // The server lists its clients in order of acceptance, which is the order of their ids; a
    // list in another order is put right rather than merged wrongly.
    std::vector<NewSolClientInfo> sorted;
    const std::vector<NewSolClientInfo>* fresh = &clients;
    if (!std::is_sorted(clients.begin(), clients.end(), ById)) {
        sorted = clients;
        std::stable_sort(sorted.begin(), sorted.end(), ById);
        fresh = &sorted;
    }

    // One walk over both ascending lists: a run of rows whose ids are gone is removed, a run of
    // new ids is inserted where it belongs, a row that stays takes the new figures. Rows before
    // the walk's position never move again, so the changed range is known in final positions.
    size_t row = 0;
    size_t next = 0;
    int firstChanged = -1;
    int lastChanged = -1;
    while (row < m_vecRows.size() || next < fresh->size()) {
        const bool rowsLeft = row < m_vecRows.size();
        const bool freshLeft = next < fresh->size();
        if (rowsLeft && (!freshLeft || m_vecRows[row].nId < (*fresh)[next].nId)) {
            size_t end = row;
            while (end < m_vecRows.size() && (!freshLeft || m_vecRows[end].nId < (*fresh)[next].nId))
                ++end;
            beginRemoveRows(QModelIndex(), int(row), int(end) - 1);
            m_vecRows.erase(m_vecRows.begin() + long(row), m_vecRows.begin() + long(end));
            endRemoveRows();
        } else if (!rowsLeft || (*fresh)[next].nId < m_vecRows[row].nId) {
            size_t end = next;
            while (end < fresh->size() && (!rowsLeft || (*fresh)[end].nId < m_vecRows[row].nId))
                ++end;
            beginInsertRows(QModelIndex(), int(row), int(row + (end - next)) - 1);
            m_vecRows.insert(m_vecRows.begin() + long(row), fresh->begin() + long(next), fresh->begin() + long(end));
            endInsertRows();
            row += end - next;
            next = end;
        } else if (!SameClient(m_vecRows[row], (*fresh)[next])) {
            // Another connection under a known id: the old row goes (and its selection with it).
            beginRemoveRows(QModelIndex(), int(row), int(row));
            m_vecRows.erase(m_vecRows.begin() + long(row));
            endRemoveRows();
            beginInsertRows(QModelIndex(), int(row), int(row));
            m_vecRows.insert(m_vecRows.begin() + long(row), (*fresh)[next]);
            endInsertRows();
            ++row;
            ++next;
        } else {
            if (!SameCells(m_vecRows[row], (*fresh)[next])) {
                m_vecRows[row] = (*fresh)[next];
                if (firstChanged < 0)
                    firstChanged = int(row);
                lastChanged = int(row);
            }
            ++row;
            ++next;
        }
    }
    if (firstChanged >= 0)
        EmitRowsChanged(firstChanged, lastChanged);
}

void CClientListModel::EmitRowsChanged(int first, int last)
{
    emit dataChanged(index(first, 0), index(last, kClientColumnCount - 1), {Qt::DisplayRole});
}

int CClientListModel::IdAt(int row) const
{
    return row >= 0 && size_t(row) < m_vecRows.size() ? m_vecRows[size_t(row)].nId : 0;
}

int CClientListModel::RowOf(int clientId) const
{
    NewSolClientInfo key;
    key.nId = clientId;
    const auto it = std::lower_bound(m_vecRows.begin(), m_vecRows.end(), key, ById);
    return it != m_vecRows.end() && it->nId == clientId ? int(it - m_vecRows.begin()) : -1;
}

int CClientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_vecRows.size());
}

int CClientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kClientColumnCount;
}

QVariant CClientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_vecRows.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return CellText(m_vecRows[size_t(index.row())], index.column());
    if (role == Qt::TextAlignmentRole && index.column() >= ColumnIndex(EClientColumn::Sent))
        return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    return QVariant();
}

QVariant CClientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kClientColumnCount)
        return QVariant();
    return QString::fromUtf8(kColumnTitles[section]);
}
