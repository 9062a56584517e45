// Data tables for runs per row: CSV as spreadsheets write it (RFC 4180 quoting, a BOM, CP949)
// and JSON arrays, read from memory; and every malformed table refused naming file and line.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scenario/read/data_table.h"
#include "support/temp_dir.h"

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Feeds table text straight to ParseDataTable and compares columns, row values and line numbers,
// then feeds it broken text and compares the message. The last test goes through LoadDataTable and
// real files instead, and carries the loaded row on into DataRowLabel and RowVariables. Results
// come back through a table and a problem string that the caller passes in, and the returned bool
// tells which of the two to look at.
TEST(DataTable, ReadsCsvAndJsonTablesRowByRow)
{
    // The three vectors are the expected result. vecLines holds the file line on which each row
    // starts, counted from 1, and needs one entry per row because the loop below reads it with the
    // row's index.
    struct Case {
        const char* pName;
        std::string strBytes;
        std::vector<std::string> vecColumns;
        std::vector<Values> vecRows;
        std::vector<size_t> vecLines;
    };
    const Case cases[] = {
        {"plain", "NAME,CAMERA\ndoor-1,1\ndoor-2,2\n", {"NAME", "CAMERA"},
         {{{"NAME", "door-1"}, {"CAMERA", "1"}}, {{"NAME", "door-2"}, {"CAMERA", "2"}}}, {2, 3}},
        {"quoted comma, doubled quote, empty field", "A,B,C\n\"x, y\",\"say \"\"hi\"\"\",\n",
         {"A", "B", "C"}, {{{"A", "x, y"}, {"B", "say \"hi\""}, {"C", ""}}}, {2}},
        {"line break inside quotes counts lines", "A,B\n\"one\ntwo\",1\nlast,2", {"A", "B"},
         {{{"A", "one\ntwo"}, {"B", "1"}}, {{"A", "last"}, {"B", "2"}}}, {2, 4}},
        {"CR LF and trailing blank lines", "A,B\r\n1,\"2\"\r\n\r\n\r\n", {"A", "B"},
         {{{"A", "1"}, {"B", "2"}}}, {2}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFNAME\n\xEC\xA0\x95\xEB\xAC\xB8\n", {"NAME"},
         {{{"NAME", "\xEC\xA0\x95\xEB\xAC\xB8"}}}, {2}},
        {"CP949 comes out as UTF-8", "NAME,CAMERA\n\xC1\xA4\xB9\xAE,3\n", {"NAME", "CAMERA"},
         {{{"NAME", "\xEC\xA0\x95\xEB\xAC\xB8"}, {"CAMERA", "3"}}}, {2}},
        {"JSON: strings, numbers, null, keys in order", R"([{"NAME":"door-1","CAMERA":7,"ON":true,"X":null},
 {"CAMERA":8}])", {"NAME", "CAMERA", "ON", "X"},
         {{{"NAME", "door-1"}, {"CAMERA", "7"}, {"ON", "true"}, {"X", ""}}, {{"CAMERA", "8"}}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        DataTable table;
        std::string problem;
        // The JSON case passes the name bells.csv too, so the format has to be told from the bytes
        // and not from the extension.
        ASSERT_TRUE(ParseDataTable(c.strBytes, "bells.csv", table, problem)) << problem;
        EXPECT_EQ(table.vecColumns, c.vecColumns);
        // A wrong row count must end the test here, since the loop indexes the parsed rows by the
        // expected count.
        ASSERT_EQ(table.vecRows.size(), c.vecRows.size());
        for (size_t i = 0; i < c.vecRows.size(); ++i) {
            EXPECT_EQ(table.vecRows[i].vecValues, c.vecRows[i]) << "row " << i + 1;
            EXPECT_EQ(table.vecRows[i].nLine, c.vecLines[i]) << "row " << i + 1;
        }
    }
}

TEST(DataTable, RefusesMalformedTablesNamingFileAndLine)
{
    struct Case {
        const char* pName;
        // A std::string and not a const char*, because the binary case holds a zero byte that
        // would cut a C string short.
        std::string strBytes;
        std::string strProblem; // the message starts with this
    };
    const Case cases[] = {
        {"empty", "", "t.csv: the table is empty"},
        {"blank lines only", "\n\r\n  \n", "t.csv: the table is empty"},
        {"header without rows", "A,B\n", "t.csv:1: a header row and no rows to run"},
        {"unterminated quote names where it opened", "A,B\n1,2\n3,\"four\n5,6\n",
         "t.csv:3: a quoted field is never closed"},
        {"ragged row", "A,B\n1,2\n3\n", "t.csv:3: row 2 has 1 fields, the header 2"},
        {"quote inside an unquoted field", "A\nab\"c\n", "t.csv:2: a '\"' inside a field that is not quoted"},
        {"text after a closing quote", "A,B\n\"a\"b,1\n", "t.csv:2: text after a quoted field's closing"},
        {"header that is no variable name", "NAME,2nd\nx,y\n", "t.csv:1: column 2: '2nd' is not a variable name"},
        {"header named twice", "A,A\n1,2\n", "t.csv:1: column 'A' named twice"},
        {"binary", std::string("A\n\x01\x00\x02\n", 5), "t.csv:2: not a CSV or JSON table"},
        {"not JSON", "[{\"A\": 1},\n {\"A\": }]", "t.csv:2: not JSON"},
        {"JSON not an array of objects", "{\"A\": 1}", "t.csv: a JSON table is an array"},
        {"JSON empty array", "[]", "t.csv: a JSON table is an array"},
        {"JSON number no type holds", "[{\"A\": 1e99999}]", "t.csv: not JSON"},
        {"JSON row not an object", "[{\"A\":1}, 2]", "t.csv: row 2: a row is a JSON object"},
        {"JSON nested value", "[{\"A\":{\"B\":1}}]", "t.csv: row 1: A: a value is a string"},
        {"JSON key no variable name", "[{\"a-b\":1}]", "t.csv: row 1: 'a-b' is not a variable name"},
        {"too big", "A\n" + std::string(kMaxDataFileBytes, 'x'), "t.csv: the file is larger than"},
        {"too many rows", "A\n" + [] {
             std::string rows;
             for (size_t i = 0; i <= kMaxDataRows; ++i)
                 rows += "1\n";
             return rows;
         }(), "t.csv:10002: more than 10000 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        DataTable table;
        std::string problem;
        EXPECT_FALSE(ParseDataTable(c.strBytes, "t.csv", table, problem));
        // rfind with position 0 can match only at the start, which makes this a prefix check: 0 on
        // a match, npos otherwise. Wording after the prefix may change without failing the test.
        EXPECT_EQ(problem.rfind(c.strProblem, 0), 0u) << problem;
    }
}

TEST(DataTable, LoadsOnlyRegularFilesAndLaysRowsOverVariables)
{
    CTempDir dir;
    DataTable table;
    std::string problem;
    EXPECT_FALSE(LoadDataTable(dir.Path(), table, problem));
    EXPECT_EQ(problem, dir.Path() + ": not a regular file");
    EXPECT_FALSE(LoadDataTable(dir.File("missing.csv"), table, problem));
    // problem still held the directory's message before this call, so finding the new one at
    // position 0 shows that it is replaced and not appended to.
    EXPECT_EQ(problem.rfind(dir.File("missing.csv") + ": cannot open the file", 0), 0u) << problem;

    const std::string path = dir.File("bells.csv");
    ASSERT_TRUE(WriteTestFile(path, "NAME,PORT\ndoor-1,1001\n"));
    ASSERT_TRUE(LoadDataTable(path, table, problem)) << problem;
    EXPECT_EQ(table.strFile, path);
    EXPECT_EQ(DataRowLabel(table.vecRows[0]), "door-1");
    // A row's value wins over a --var of the same name; the other --var values stay.
    const ScenarioVariables variables = RowVariables(table.vecRows[0], {{"PORT", "9"}, {"HOST", "127.0.0.1"}});
    // PORT is in both sources and 9 gives way to 1001; HOST comes only from the variables passed
    // in, NAME only from the row.
    EXPECT_EQ(variables, (ScenarioVariables{{"HOST", "127.0.0.1"}, {"NAME", "door-1"}, {"PORT", "1001"}}));
}

} // namespace
