/*
 * Keeps log text in large string blocks, with an index entry per line giving its block, offset and
 * length. Append announces the new rows to the view and passes each line to Store; reads go back
 * through the index, and data converts the bytes to Unicode only when asked.
 */
#include "app/log_model.h"

#include <limits>

#include "app/text_convert.h"

namespace {

// Lines are packed into blocks of this size; a longer line gets a block of its own.
constexpr size_t kLogBlockBytes = 256 * 1024;
// A row count the view can address.
constexpr size_t kMaxLogRows = static_cast<size_t>(std::numeric_limits<int>::max());

} // namespace

CLogModel::CLogModel(QObject* parent) : QAbstractListModel(parent) {}

int CLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant CLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return FromAnsi(LineAt(index.row()));
    return QVariant();
}

std::string CLogModel::LineAt(int row) const
{
    if (row < 0 || row >= Count())
        return std::string();
    const LineRef& ref = m_vecIndex[static_cast<size_t>(row)];
    return m_vecBlocks[ref.nBlock].substr(ref.nOffset, ref.nLength);
}

void CLogModel::Store(const std::string& line)
{
    const size_t length = std::min(line.size(), static_cast<size_t>(std::numeric_limits<uint32_t>::max()));
    // Measured against capacity, so appending never reallocates a block. With 262,144 bytes
    // reserved and 262,100 used, a 50-byte line opens a new block.
    if (m_vecBlocks.empty() || m_vecBlocks.back().size() + length > m_vecBlocks.back().capacity()) {
        m_vecBlocks.emplace_back();
        m_vecBlocks.back().reserve(std::max(kLogBlockBytes, length));
    }
    std::string& block = m_vecBlocks.back();
    // Recorded before the append, while the block's size is still the line's offset.
    m_vecIndex.push_back(LineRef{static_cast<uint32_t>(m_vecBlocks.size() - 1), static_cast<uint32_t>(block.size()),
                               static_cast<uint32_t>(length)});
    block.append(line, 0, length);
}

void CLogModel::Append(const std::vector<std::string>& lines)
{
    size_t count = lines.size();
    // Lines beyond the int row limit are dropped from the batch's end.
    if (m_vecIndex.size() + count > kMaxLogRows)
        count = kMaxLogRows - m_vecIndex.size();
    // An empty range must not reach beginInsertRows, whose last row would precede the first.
    if (count == 0)
        return;
    const int first = Count();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
    for (size_t i = 0; i < count; ++i)
        Store(lines[i]);
    endInsertRows();
}

void CLogModel::Clear()
{
    beginResetModel();
    m_vecBlocks.clear();
    // clear() alone would keep the vector's capacity.
    m_vecBlocks.shrink_to_fit();
    m_vecIndex.clear();
    m_vecIndex.shrink_to_fit();
    endResetModel();
}
