/*
 * Trims both ends by searching for the outermost bytes to keep.
 */
#include "config/white_space.h"

std::string TrimWhiteSpace(const std::string& text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return std::string();
    // Finds at least the byte at first, so this is never npos.
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}
