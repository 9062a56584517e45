#pragma once
// CStrList: a text split into pieces at a separator.

#include <string>
#include <vector>

// An ordered list of non-empty pieces, filled only by Split.
class CStrList {
public:
    CStrList() = default;
    virtual ~CStrList() = default;

    // Replaces the contents with the pieces of text between occurrences of separator (byte-exact,
    // must not be empty); empty pieces are never stored. Returns the number of pieces.
    int Split(const std::string& text, const std::string& separator);

    // Number of pieces.
    int GetCount() const { return static_cast<int>(m_vecPieces.size()); }

    // The piece at index (from 0), or an empty text for an index out of range.
    const std::string& GetAt(int index) const;

private:
    std::vector<std::string> m_vecPieces;
};
