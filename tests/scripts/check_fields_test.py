#!/usr/bin/env python3
"""The struct-field name check: every field the table covers is held to its prefix, and nothing
that is not a data member (functions, constants, aliases, nested types, initialisers holding
braces, semicolons or commas) is taken for one."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', 'scripts'))
import check_fields  # noqa: E402

WELL_NAMED = r'''
enum class EKind { A, B };
struct Good {
    static constexpr int kMax = 3;
    using Fn = int (*)(int);
    enum class EInner { X };
    Good() = default;
    explicit Good(int n) : nCount(n) {}
    bool operator==(const Good&) const = default;
    int Size() const { return nCount; }
    template <class T> T As() const { return T{}; }
    int nCount = 0, nOther{2};
    std::string strName{"a;b"};
    const char* pText = "x { y } ; int count;";
    std::vector<std::pair<int, int>> vecPairs;
    std::map<std::string, int> mapIndex;
    std::function<void(int, int)> fnDone = [](int, int) { return; };
    std::chrono::milliseconds durWait{5};
    EKind eKind = EKind::A;
    std::optional<int> optPort;
    char strAddress[16];
    unsigned nBits : 3;
    Good* pNext = nullptr;
    int hSocket = -1; // a descriptor: int count;
    SomeRecord record;
    std::mutex mtxLock;
};
'''

BADLY_NAMED = r'''
enum class EKind { A, B };
struct Bad {
    int count;
    bool done = false;
    std::string name;
    const char* szText;
    double dRate;
    std::vector<int> list;
    EKind kind;
    std::optional<std::string> maybe;
    char buf[4];
    int a, nB;
};
void F()
{
    const struct { const char* name; int nValue; } rows[] = {{"a", 1}};
}
'''


def problems_of(source):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, 'x.cpp'), 'w', encoding='utf-8') as f:
            f.write(source)
        return check_fields.check(root, ['x.cpp'])


class CheckFields(unittest.TestCase):
    def test_well_named_fields_and_non_fields_pass(self):
        self.assertEqual(problems_of(WELL_NAMED), [])

    def test_each_badly_named_field_is_named_with_the_prefix_it_wants(self):
        got = [p.split(': ', 1)[1] for p in problems_of(BADLY_NAMED)]
        self.assertEqual(got, [
            'Bad::count (int) wants the prefix n',
            'Bad::done (bool) wants the prefix b',
            'Bad::name (std::string) wants the prefix str',
            'Bad::szText (const char*) wants the prefix p',
            'Bad::dRate (double) wants the prefix n',
            'Bad::list (std::vector<int>) wants the prefix vec',
            'Bad::kind (EKind) wants the prefix e',
            'Bad::maybe (std::optional<std::string>) wants the prefix opt',
            'Bad::buf (char) wants the prefix str',
            'Bad::a (int) wants the prefix n',
            '(unnamed struct)::name (const char*) wants the prefix p',
        ])

    def test_the_line_is_the_fields_own(self):
        first = problems_of(BADLY_NAMED)[0]
        self.assertTrue(first.startswith('x.cpp:4: '), first)


if __name__ == '__main__':
    unittest.main()
