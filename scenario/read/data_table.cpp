/*
 * Turns a CSV or JSON file into rows of named text values. LoadDataTable reads the bytes and hands
 * them to ParseDataTable, which brings them to UTF-8 and picks the parser by the first character
 * that is not blank. Both parsers fill the same DataTable and stop at the first problem, with one
 * message. RowVariables and DataRowLabel then work on single rows of the result.
 */
#include "scenario/read/data_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "config/encoding.h"

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
// A CP949 file almost never passes: its lead bytes 0x81..0xFE are followed by bytes that break
// UTF-8's continuation rules within a few characters.
bool IsUtf8(const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        unsigned minimum = 0;
        unsigned value = 0;
        if (c < 0x80) {
            ++at;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The minimum is the smallest value that needs this many bytes. C0 AF would decode to
            // 0x2F, below 0x80, and is refused below as an overlong form.
            length = 2, minimum = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop would read past
        // it.
        if (at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives
            // 0xE9.
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

// Adding '=' turns a plain name into an assignment of nothing, so ParseVariableAssignment decides
// and the name rule has no second copy here.
bool IsVariableName(const std::string& text)
{
    std::string name, value;
    return ParseVariableAssignment(text + "=", name, value);
}

// Counts the line feeds before offset, so an offset on a line feed still belongs to the line it
// ends. An offset past the text is cut to its end.
size_t LineAt(const std::string& text, size_t offset)
{
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

std::string At(const std::string& fileName, size_t line)
{
    return fileName + ":" + std::to_string(line) + ": ";
}

// One CSV record as RFC 4180 reads it: fields split at commas, a field in double quotes may hold
// commas, line breaks and "" for a quote. Records end at LF or CR LF.
struct CsvRecord {
    size_t nLine = 0;
    std::vector<std::string> vecFields;
};

// Walks the text once, with at on the next unread byte and line on the line it stands in. Line
// feeds inside quoted fields are counted too, so the records after them keep their true line
// numbers. On failure, records holds what was read before the problem.
bool SplitCsv(const std::string& text, const std::string& fileName, std::vector<CsvRecord>& records,
              std::string& problem)
{
    size_t at = 0;
    size_t line = 1;
    while (at < text.size()) {
        CsvRecord record;
        record.nLine = line;
        std::string field;
        bool recordDone = false;
        // Each pass reads one field and then its comma or the record's end. After a comma another
        // pass always follows, so "a," at the end of the text gives two fields, the second one
        // empty.
        while (!recordDone) {
            field.clear();
            if (at < text.size() && text[at] == '"') {
                // Kept for the message: a missing quote is noticed only at the end of the text,
                // perhaps many lines after the field began.
                const size_t openedOn = line;
                ++at;
                for (;;) {
                    if (at >= text.size()) {
                        problem = At(fileName, openedOn) + "a quoted field is never closed (a '\"' missing)";
                        return false;
                    }
                    const char c = text[at++];
                    if (c == '"') {
                        // A quote followed by another is one quote of data; a single one closes
                        // the field. "a""b" in quotes thus gives a"b.
                        if (at < text.size() && text[at] == '"') {
                            field += '"';
                            ++at;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                // After the closing quote only a comma or the record's end may follow.
                if (at < text.size() && text[at] != ',' && text[at] != '\n' &&
                    !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') &&
                    !(text[at] == '\r' && at + 1 == text.size())) {
                    problem = At(fileName, line) + "text after a quoted field's closing '\"'";
                    return false;
                }
            } else {
                // A CR ends the field only before an LF or at the end of the text; elsewhere it is
                // kept as data.
                while (at < text.size() && text[at] != ',' && text[at] != '\n' &&
                       !(text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'))) {
                    if (text[at] == '"') {
                        problem = At(fileName, line) + "a '\"' inside a field that is not quoted "
                                                       "(quote the whole field and write it as \"\")";
                        return false;
                    }
                    if (text[at] == '\0') {
                        problem = At(fileName, line) + "not a CSV or JSON table (a NUL byte)";
                        return false;
                    }
                    field += text[at++];
                }
            }
            record.vecFields.push_back(field);
            if (record.vecFields.size() > kMaxDataColumns) {
                problem = At(fileName, record.nLine) + "more than " + std::to_string(kMaxDataColumns) + " columns";
                return false;
            }
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            // Both branches above stop at a CR only when an LF or the end follows, so skipping it
            // loses no data.
            if (at < text.size() && text[at] == '\r')
                ++at;
            if (at < text.size() && text[at] == '\n') {
                ++at;
                ++line;
            }
            recordDone = true;
        }
        // A blank line (a spreadsheet's trailing ones too) is no record.
        if (record.vecFields.size() == 1 && record.vecFields[0].empty())
            continue;
        // The header is a record too, so the list may reach kMaxDataRows + 1: the header and the
        // full number of rows.
        if (records.size() > kMaxDataRows) {
            problem = At(fileName, record.nLine) + "more than " + std::to_string(kMaxDataRows) + " rows";
            return false;
        }
        records.push_back(std::move(record));
    }
    return true;
}

// Takes the first record as the header, checks its names, then pairs each later record's fields
// with them by position. The table gets its columns only once the header has passed and at least
// one row follows.
bool ParseCsv(const std::string& text, const std::string& fileName, DataTable& table, std::string& problem)
{
    std::vector<CsvRecord> records;
    if (!SplitCsv(text, fileName, records, problem))
        return false;
    if (records.empty()) {
        problem = fileName + ": the table is empty (a header row naming the variables, then one row per run)";
        return false;
    }
    const CsvRecord& header = records.front();
    std::set<std::string> seen;
    for (size_t i = 0; i < header.vecFields.size(); ++i) {
        const std::string& name = header.vecFields[i];
        if (!IsVariableName(name)) {
            problem = At(fileName, header.nLine) + "column " + std::to_string(i + 1) + ": '" + name +
                      "' is not a variable name (letters, digits and '_', not starting with a digit)";
            return false;
        }
        // A name given twice would put two values for one variable in each row, and RowVariables
        // would keep only the later one.
        if (!seen.insert(name).second) {
            problem = At(fileName, header.nLine) + "column '" + name + "' named twice";
            return false;
        }
    }
    if (records.size() == 1) {
        problem = At(fileName, header.nLine) + "a header row and no rows to run";
        return false;
    }
    table.vecColumns = header.vecFields;
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        // The counts must be equal because the loop below uses one index for both the header and
        // the record.
        if (record.vecFields.size() != header.vecFields.size()) {
            problem = At(fileName, record.nLine) + "row " + std::to_string(r) + " has " +
                      std::to_string(record.vecFields.size()) + " fields, the header " +
                      std::to_string(header.vecFields.size());
            return false;
        }
        DataRow row;
        row.nLine = record.nLine;
        for (size_t i = 0; i < record.vecFields.size(); ++i)
            row.vecValues.emplace_back(header.vecFields[i], record.vecFields[i]);
        table.vecRows.push_back(std::move(row));
    }
    return true;
}

// A JSON value as a variable's text: a string without its quotes, a number or true/false as
// written, null as nothing. Arrays and objects have no one text: false.
bool JsonValueText(const nlohmann::ordered_json& value, std::string& text)
{
    // The order matters. A string is taken directly because dump would add quotes and escapes, and
    // null is caught before is_primitive, which is true for it as well and would give the text
    // "null".
    if (value.is_string())
        text = value.get<std::string>();
    else if (value.is_null())
        text.clear();
    else if (value.is_primitive())
        text = value.dump();
    else
        return false;
    return true;
}

bool ParseJsonTable(const std::string& text, const std::string& fileName, DataTable& table, std::string& problem)
{
    // The ordered type keeps the keys as the file has them; the plain json type would sort them.
    // DataRowLabel relies on this, since it takes a row's first value.
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The library counts bytes from 1, so byte 1 is offset 0. A byte of 0 carries no position
        // and is kept from wrapping round to a huge offset.
        problem = At(fileName, LineAt(text, error.byte == 0 ? 0 : error.byte - 1)) + "not JSON: " + error.what();
        return false;
    } catch (const nlohmann::json::exception& error) {
        // A number no JSON number type holds (1e99999) is the parser's out_of_range error.
        problem = fileName + ": not JSON: " + error.what();
        return false;
    }
    // A text that starts with '{' is sent here as well, so a lone object gets this message and not
    // one about a CSV header.
    if (!document.is_array() || document.empty()) {
        problem = fileName + ": a JSON table is an array of at least one object, one per run";
        return false;
    }
    if (document.size() > kMaxDataRows) {
        problem = fileName + ": more than " + std::to_string(kMaxDataRows) + " rows";
        return false;
    }
    // Shared by the rows, which may have different keys: rows with A, B and then A, C give the
    // columns A, B, C.
    std::set<std::string> seen;
    for (size_t r = 0; r < document.size(); ++r) {
        const auto& object = document[r];
        const std::string where = fileName + ": row " + std::to_string(r + 1) + ": ";
        if (!object.is_object()) {
            problem = where + "a row is a JSON object of NAME: value";
            return false;
        }
        if (object.size() > kMaxDataColumns) {
            problem = where + "more than " + std::to_string(kMaxDataColumns) + " columns";
            return false;
        }
        DataRow row;
        // For a JSON table this is the object's place in the array, not a line of the file.
        row.nLine = r + 1;
        for (const auto& [name, value] : object.items()) {
            std::string valueText;
            if (!IsVariableName(name)) {
                problem = where + "'" + name + "' is not a variable name (letters, digits and '_', "
                                               "not starting with a digit)";
                return false;
            }
            if (!JsonValueText(value, valueText)) {
                problem = where + name + ": a value is a string, a number, true, false or null";
                return false;
            }
            if (seen.insert(name).second)
                table.vecColumns.push_back(name);
            row.vecValues.emplace_back(name, valueText);
        }
        table.vecRows.push_back(std::move(row));
    }
    return true;
}

// Reads the regular file at path whole, at most kMaxDataFileBytes.
bool ReadDataBytes(const std::string& path, std::string& bytes, std::string& problem)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = path + ": cannot open the file: " + std::strerror(errno);
        return false;
    }
    // Asks about the open descriptor and not the path, so the file that is checked is the one that
    // is read even if the path is replaced meanwhile.
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        problem = path + ": cannot read the file: " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = path + ": not a regular file";
        // A failure clears ok and does not return, so that the descriptor is closed at the one
        // exit below.
        ok = false;
    } else if (static_cast<unsigned long long>(info.st_size) > kMaxDataFileBytes) {
        problem = path + ": the file is larger than " + std::to_string(kMaxDataFileBytes) + " bytes";
        ok = false;
    }
    bytes.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal broke in before any byte was read; the read is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = path + ": cannot read the file: " + std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            bytes.append(buffer, static_cast<size_t>(got));
            // Checked again because the file may grow after fstat. At most one buffer is read
            // beyond the limit.
            if (bytes.size() > kMaxDataFileBytes) {
                problem = path + ": the file is larger than " + std::to_string(kMaxDataFileBytes) + " bytes";
                ok = false;
            }
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool ParseDataTable(const std::string& bytes, const std::string& fileName, DataTable& table,
                    std::string& problem)
{
    // Old contents are dropped first, so rows of an earlier table cannot mix with the new ones.
    // After a failure the table may hold the rows read before the problem and is not to be used.
    table = DataTable();
    table.strFile = fileName;
    // Bytes can come straight from a caller, without the check in ReadDataBytes.
    if (bytes.size() > kMaxDataFileBytes) {
        problem = fileName + ": the file is larger than " + std::to_string(kMaxDataFileBytes) + " bytes";
        return false;
    }
    // The mark has to go before the parsing, or it would become part of the first column's name. A
    // text shorter than three bytes compares unequal and is taken as it is.
    std::string text = bytes.compare(0, 3, kUtf8Bom) == 0 ? bytes.substr(3) : bytes;
    // Spreadsheets on Korean systems save CSV in CP949; what is not UTF-8 is taken as that.
    if (!IsUtf8(text))
        text = AnsiToUtf8(std::move(text));
    // Only used to choose the parser. The whole text is passed on, so blank lines at the top still
    // count in the line numbers of messages.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        problem = fileName + ": the table is empty (a header row naming the variables, then one row per run)";
        return false;
    }
    // A CSV header starts with a variable name, never with '[': the two forms cannot be mistaken.
    if (text[first] == '[' || text[first] == '{')
        return ParseJsonTable(text, fileName, table, problem);
    return ParseCsv(text, fileName, table, problem);
}

bool LoadDataTable(const std::string& path, DataTable& table, std::string& problem)
{
    std::string bytes;
    // When the file cannot be read, the caller's table stays as it was.
    if (!ReadDataBytes(path, bytes, problem))
        return false;
    return ParseDataTable(bytes, path, table, problem);
}

// Works on a copy, so base can serve the next row. An empty CSV field or a JSON null still
// replaces the base value, with empty text; only a name the row leaves out keeps it.
ScenarioVariables RowVariables(const DataRow& row, const ScenarioVariables& base)
{
    ScenarioVariables variables = base;
    for (const auto& [name, value] : row.vecValues)
        variables[name] = value;
    return variables;
}

// Only a JSON row written as {} has no values, since a CSV row has as many as its header.
std::string DataRowLabel(const DataRow& row)
{
    return row.vecValues.empty() ? std::string() : row.vecValues.front().second;
}
