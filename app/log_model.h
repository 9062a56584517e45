#pragma once
// The lines of the log list, compactly stored: a million lines cost little more than their text.

#include <QAbstractListModel>
#include <cstdint>
#include <string>
#include <vector>

// Holds CP949 lines in large text blocks with a small index per line and shows them converted
// to Unicode on demand. Lines are only appended, in batches, or all cleared. GUI thread only.
class CLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Appends the lines at the end as one insertion.
    void Append(const std::vector<std::string>& lines);
    // Removes every line.
    void Clear();

    // The line as stored (CP949); empty for a row out of range.
    std::string LineAt(int row) const;
    int Count() const { return static_cast<int>(m_vecIndex.size()); }

private:
    struct LineRef {
        uint32_t nBlock;
        uint32_t nOffset;
        uint32_t nLength;
    };

    void Store(const std::string& line);

    std::vector<std::string> m_vecBlocks;
    std::vector<LineRef> m_vecIndex;
};
