/*
 * Turns a tab-separated text table, held as a Qt resource, into dialog templates and single
 * strings. Each load reads the whole resource, cuts it into lines and nine-column rows, and keeps
 * the rows whose first column matches; nothing is cached between calls. The parsing functions work
 * only on the text they are given, so they need no resource. If the resource cannot be opened the
 * text is empty, which ends as false for a template and as an empty string for a string lookup.
 */
#include "app/control_table.h"

#include <QFile>
#include <mutex>

namespace {

const char* const kTablePath = ":/kestrune/dialogs.tbl";
constexpr int kStringTableTemplate = 0;
// In order: template, id, kind, x, y, width, height, flags, text.
constexpr int kColumnCount = 9;

// Undoes the table's escapes: \n line break, \t TAB, \\ backslash.
QString Unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // One pass from the left, so an escaped backslash followed by n gives a backslash and an
        // n, not a line break. An unknown escape or a lone backslash at the end is kept as it
        // stands.
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('t')) {
                out += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The table's lines, without the carriage return an editor on Windows leaves at their ends.
QStringList TableLines(const QString& tableText)
{
    QStringList lines = tableText.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// Splits one row into its nine columns; false for a comment, a blank or a malformed row.
bool SplitRow(const QString& line, QStringList& columns, bool& malformed)
{
    malformed = false;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return false;
    // Empty fields are kept and count as columns; a raw TAB inside the text would make a tenth and
    // spoil the row.
    columns = line.split(QLatin1Char('\t'));
    if (columns.size() != kColumnCount) {
        malformed = true;
        return false;
    }
    return true;
}

// On failure value becomes 0, not its earlier content, so callers must test the result.
bool ToInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

QString ReadTable()
{
    // Has to come before the open, which finds the path only once the resource is registered.
    InitAppResources();
    QFile file(QString::fromLatin1(kTablePath));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Outside any namespace, as the resource initialiser requires.
static void InitKestruneQrc()
{
    Q_INIT_RESOURCE(kestrune);
}

void InitAppResources()
{
    static std::once_flag once;
    std::call_once(once, InitKestruneQrc);
}

const ControlSpec* DialogTemplate::Find(int id) const
{
    // With duplicate ids the first control wins; the pointer is good only while vecControls stays
    // unchanged.
    for (const ControlSpec& control : vecControls)
        if (control.nId == id)
            return &control;
    return nullptr;
}

bool ParseDialogTemplate(const QString& tableText, int templateId, DialogTemplate& out)
{
    DialogTemplate result;
    result.nId = templateId;
    bool haveDialog = false;
    for (const QString& line : TableLines(tableText)) {
        QStringList columns;
        bool malformed = false;
        if (!SplitRow(line, columns, malformed)) {
            if (malformed)
                return false;
            continue;
        }
        int rowTemplate = 0;
        if (!ToInt(columns[0], rowTemplate))
            return false;
        // A wrong column count or a non-numeric first column fails the parse even in another
        // template's row; the other numbers are checked only for the wanted one.
        if (rowTemplate != templateId)
            continue;
        ControlSpec control;
        if (!ToInt(columns[1], control.nId) || !ToInt(columns[3], control.nX) || !ToInt(columns[4], control.nY)
            || !ToInt(columns[5], control.nWidth) || !ToInt(columns[6], control.nHeight))
            return false;
        control.strKind = columns[2];
        // Splitting empty text would yield one empty flag instead of none.
        if (!columns[7].isEmpty())
            control.vecFlags = columns[7].split(QLatin1Char(','));
        control.strText = Unescape(columns[8]);
        if (control.strKind == QLatin1String("dialog")) {
            result.nWidth = control.nWidth;
            result.nHeight = control.nHeight;
            result.vecFlags = control.vecFlags;
            result.strCaption = control.strText;
            haveDialog = true;
        } else if (control.strKind == QLatin1String("font")) {
            result.strFontFamily = control.strText;
            // A font row carries its point size in the height column.
            result.nFontPointSize = control.nHeight;
        } else {
            result.vecControls.push_back(control);
        }
    }
    if (!haveDialog)
        return false;
    out = std::move(result);
    return true;
}

QString ParseTableString(const QString& tableText, int stringId)
{
    for (const QString& line : TableLines(tableText)) {
        QStringList columns;
        bool malformed = false;
        // Unlike the template parser, a malformed row is passed over and the search goes on.
        if (!SplitRow(line, columns, malformed))
            continue;
        int rowTemplate = -1;
        int id = -1;
        // A failed conversion yields 0, which equals kStringTableTemplate, so ToInt's result is
        // tested before the number.
        if (ToInt(columns[0], rowTemplate) && rowTemplate == kStringTableTemplate
            && columns[2] == QLatin1String("string") && ToInt(columns[1], id) && id == stringId)
            return Unescape(columns[8]);
    }
    return QString();
}

bool LoadDialogTemplate(int templateId, DialogTemplate& out)
{
    return ParseDialogTemplate(ReadTable(), templateId, out);
}

QString LoadTableString(int stringId)
{
    return ParseTableString(ReadTable(), stringId);
}
