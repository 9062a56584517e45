/*
 * Cuts a text at each separator and keeps the non-empty pieces for reading by index.
 */
#include "config/str_list.h"

int CStrList::Split(const std::string& text, const std::string& separator)
{
    m_vecPieces.clear();
    // An empty separator would match without moving forward, so the loop below would never end.
    if (separator.empty()) {
        if (!text.empty())
            m_vecPieces.push_back(text);
        return GetCount();
    }
    size_t position = 0;
    for (size_t found = text.find(separator); found != std::string::npos;
         found = text.find(separator, position)) {
        if (found != position)
            m_vecPieces.push_back(text.substr(position, found - position));
        position = found + separator.size();
    }
    if (position < text.size())
        m_vecPieces.push_back(text.substr(position));
    return GetCount();
}

const std::string& CStrList::GetAt(int index) const
{
    // Static, so the returned reference outlives the call.
    static const std::string empty;
    if (index < 0 || index >= GetCount())
        return empty;
    return m_vecPieces[static_cast<size_t>(index)];
}
