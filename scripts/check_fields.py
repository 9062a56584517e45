#!/usr/bin/env python3
"""Fails when a field of a plain struct has no type prefix that fits its type.

Plain data structs name their fields with the type prefix and no m_ (AudioClipEntry { nClipNo,
strName }). The check reads the tracked sources as text, no build needed: it finds each struct
body, takes its data members (not functions, static members, types or aliases) and derives the
prefix from the declared type where the type says it plainly:

  bool, std::atomic<bool>                          b
  integer and floating types (and atomics of them)  n
  std::string, std::string_view, QString, char[N]  str
  const char*, other raw pointers, smart pointers  p
  std::vector, std::array, T[N], QList, ...        vec      std::map, std::unordered_map  map
  std::set, std::unordered_set, std::multiset      set      std::function, R (*)(...)     fn
  std::chrono durations                            dur      std::chrono time points       tp
  std::mutex                                       mtx      std::condition_variable       cv
  std::thread                                      h        std::optional<T>              opt
  an enumeration declared in the tree              e

A field of any other type (a struct of the project's own, a library object) may be named freely:
no prefix of the table describes it. Fields named m_ are left to check-names.sh's member check.

  check_fields.py ROOT FILE...    (FILE relative to ROOT)
"""
import re
import sys

NUMBER = (r'(?:unsigned|signed|short|int|long|double|float|char|size_t|ssize_t|off_t|dev_t|ino_t|'
          r'time_t|mode_t|socklen_t|u?int(?:8|16|32|64)_t|u?int_least\d+_t|intptr_t|uintptr_t|qint64|'
          r'quint16|quint32|qint32|quint64|qsizetype)')
RULES = [
    ('b', r'(?:std::atomic<\s*bool\s*>|std::atomic_bool|bool)$'),
    ('n', r'(?:(?:std::)?(?:atomic<\s*)?(?:' + NUMBER + r'\s*)+>?|std::atomic_(?:int|uint|size_t)\w*)$'),
    ('str', r'(?:std::string|std::string_view|QString|QByteArray)$'),
    ('p', r'(?:std::(?:unique_ptr|shared_ptr|weak_ptr)<.*>|QPointer<.*>|.*\*)$'),
    ('vec', r'(?:std::(?:vector|array|deque|list|span|initializer_list)<.*>|QList<.*>|QVector<.*>|QStringList)$'),
    ('map', r'(?:std::(?:map|unordered_map|multimap)<.*>|QMap<.*>|QHash<.*>)$'),
    ('set', r'(?:std::(?:set|unordered_set|multiset)<.*>)$'),
    ('fn', r'(?:std::function<.*>)$'),
    ('dur', r'(?:(?:std::)?(?:chrono::)?(?:duration<.*>|nanoseconds|microseconds|milliseconds|seconds|minutes|'
            r'hours|\w+_clock::duration))$'),
    ('tp', r'(?:(?:std::)?(?:chrono::)?(?:time_point<.*>|\w+_clock::time_point))$'),
    ('mtx', r'(?:std::(?:mutex|recursive_mutex|shared_mutex|timed_mutex))$'),
    ('cv', r'(?:std::condition_variable(?:_any)?)$'),
    ('h', r'(?:std::thread|std::jthread|pthread_t)$'),
    ('opt', r'(?:std::optional<.*>)$'),
]
NOT_FIELD = re.compile(r'^(?:using|typedef|static|friend|enum|struct|class|union|template|'
                       r'static_assert|constexpr\s+static|inline\s+static|Q_OBJECT|Q_GADGET)\b')


def strip_comments_and_literals(text):
    """Blanks comments and the insides of string and character literals, keeping offsets."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out[i:j] = ' ' * (j - i)
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out[i:j] = [ch if ch == '\n' else ' ' for ch in text[i:j]]
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out[i + 1:end] = [ch if ch == '\n' else ' ' for ch in text[i + 1:end]]
            out[i + 1] = '"'
            out[end - 1] = '"'
            i = end
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator (1'000)
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out[i + 1:j] = ' ' * (j - i - 1)
            i = j + 1
        else:
            i += 1
    return ''.join(out)


def matching(text, i, open_ch, close_ch):
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_ch:
            depth += 1
        elif text[j] == close_ch:
            depth -= 1
            if depth == 0:
                return j
    return len(text) - 1


def statements(body, base):
    """The depth-0 statements of a struct body as (offset, text); function bodies are cut off."""
    out, start, i, n = [], 0, 0, len(body)
    while i < n:
        c = body[i]
        if c in '([':
            i = matching(body, i, c, ')' if c == '(' else ']') + 1
            continue
        if c == '{':
            head = body[start:i].strip()
            end = matching(body, i, '{', '}')
            if re.search(r'(\)|\bconst|\boverride|\bnoexcept|\bfinal|->\s*[\w:<>&*\s]+)\s*$', head) or \
                    re.match(r'(?:struct|class|union|enum)\b', head):
                # A function body or a nested type: the statement ends with it.
                out.append((base + start, body[start:end + 1]))
                i = end + 1
                if body[i:].lstrip().startswith(';'):
                    i = body.index(';', i) + 1
                start = i
                continue
            i = end + 1
            continue
        if c == ';':
            out.append((base + start, body[start:i]))
            start = i + 1
        i += 1
    return out


def split_declarators(stmt):
    """'T a = 1, b' -> ('T', ['a = 1', 'b']) by depth-0 commas; angle brackets count only before
    the first declarator's name."""
    parts, depth, cur = [], 0, ''
    for c in stmt:
        if c in '(<[{':
            depth += 1
        elif c in ')>]}':
            depth -= 1
        if c == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += c
    parts.append(cur)
    return parts


def declarator(text):
    """(type, name, is_array) of 'TYPE NAME [= x | {x} | [N] | : bits]', or None."""
    cut = len(text)
    depth = 0
    for i, c in enumerate(text):
        if c in '(<':
            depth += 1
        elif c in ')>':
            depth -= 1
        elif depth == 0 and c in '={[:' and not text.startswith('::', i) and not text[max(0, i - 1):i + 1] == '::':
            cut = i
            break
    head = text[:cut].strip()
    m = re.match(r'^(.*?)([A-Za-z_]\w*)\s*$', head, re.S)
    if not m or not m.group(1).strip():
        return None
    return ' '.join(m.group(1).split()), m.group(2), cut < len(text) and text[cut] == '['


def wanted_prefix(type_text, is_array, enums):
    t = re.sub(r'\b(?:const|volatile|mutable|constexpr|inline|alignas\(\w+\))\s*', '', type_text).strip()
    t = re.sub(r'\s*&+$', '', t).strip()  # a reference names the object it refers to
    t = re.sub(r'\s+(?=[*<>,])|(?<=[<,])\s+', '', t)
    if is_array:
        return 'str' if re.fullmatch(r'(?:unsigned\s+)?char', t) else 'vec'
    if re.search(r'\(\s*\*\s*\)', t):
        return 'fn'
    if re.fullmatch(r'(?:const\s*)?char\*', t):
        return 'p'
    for prefix, rule in RULES:
        if re.fullmatch(rule, t):
            return prefix
    if t.split('::')[-1] in enums:
        return 'e'
    return None


def check(root, files):
    texts = {}
    enums = set()
    for f in files:
        try:
            texts[f] = strip_comments_and_literals(open(f'{root}/{f}', encoding='utf-8', errors='replace').read())
        except OSError:
            continue
        enums.update(re.findall(r'\benum\s+(?:class|struct)?\s*(\w+)', texts[f]))
    problems = []
    for f, text in texts.items():
        for m in re.finditer(r'\bstruct\s+(?:(\w+)\s*)?(?:final\s*)?(?::[^;{(]*)?\{', text):
            if re.search(r'\benum\s*$', text[max(0, m.start() - 16):m.start()]):
                continue  # enum struct E { ... }: enumerators, not fields
            open_at = m.end() - 1
            close_at = matching(text, open_at, '{', '}')
            body = text[open_at + 1:close_at]
            body = re.sub(r'\b(?:public|private|protected)\s*:', lambda x: ' ' * len(x.group(0)), body)
            for offset, stmt in statements(body, open_at + 1):
                s = stmt.strip()
                if not s or NOT_FIELD.match(s):
                    continue
                parts = split_declarators(s)
                first = declarator(parts[0])
                if first is None or '(' in first[0] and not re.search(r'\(\s*\*', first[0]) and 'std::function' not in first[0]:
                    continue  # a function, a constructor or an operator
                type_text = first[0]
                names = [(first[1], first[2])]
                for extra in parts[1:]:
                    d = declarator(type_text + ' ' + extra.strip())
                    if d:
                        names.append((d[1], d[2]))
                for name, is_array in names:
                    if name.startswith('m_') or name == 'operator':
                        continue
                    want = wanted_prefix(type_text, is_array, enums)
                    # A descriptor is an int and a handle: h fits it as well as n.
                    fits = want + '|h' if want == 'n' else want
                    if want is None or re.match(f'(?:{fits})[A-Z0-9]', name):
                        continue
                    line = text.count('\n', 0, offset + len(stmt) - len(stmt.lstrip())) + 1
                    problems.append(f'{f}:{line}: {m.group(1) or "(unnamed struct)"}::{name} ({type_text}) '
                                    f'wants the prefix {want}')
    return problems


def main():
    root, files = sys.argv[1], sys.argv[2:]
    problems = check(root, files)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f'check-names: {len(problems)} struct field(s) without the prefix of their type', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
