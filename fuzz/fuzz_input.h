#pragma once
// Taking a fuzzer's bytes apart: a few leading choices, then texts split at a separator byte.

#include <cstddef>
#include <cstdint>
#include <string>

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}

    // The next byte, or 0 once everything was taken.
    uint8_t TakeByte()
    {
        if (m_nSize == 0)
            return 0;
        --m_nSize;
        return *m_pData++;
    }

    // The bytes up to the next separator (which is consumed), or all that is left.
    std::string TakeText(uint8_t separator = 0xFF)
    {
        size_t length = 0;
        while (length < m_nSize && m_pData[length] != separator)
            ++length;
        std::string text(reinterpret_cast<const char*>(m_pData), length);
        const size_t used = length < m_nSize ? length + 1 : length;
        m_pData += used;
        m_nSize -= used;
        return text;
    }

    // Everything that is left.
    std::string TakeRest()
    {
        std::string text(reinterpret_cast<const char*>(m_pData), m_nSize);
        m_pData += m_nSize;
        m_nSize = 0;
        return text;
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
};

// Stops the fuzzer with a finding when a property the code promises does not hold.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition))                                                                      \
            __builtin_trap();                                                                  \
    } while (false)
