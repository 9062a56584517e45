#pragma once
// One line of progress on standard error, rewritten in place, for a person at a terminal only.

#include <string>

class CProgressLine {
public:
    // Shows lines only when standard error is a terminal; otherwise every call does nothing.
    CProgressLine();
    // Erases a shown line.
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    bool IsShown() const { return m_bTerminal; }
    // Replaces the line with text (UTF-8, one line). Caller's thread.
    void Show(const std::string& text);
    // Removes the line, leaving the cursor at the start of an empty line.
    void Erase();

private:
    bool m_bTerminal = false;
    bool m_bVisible = false;
};
