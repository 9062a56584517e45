/*
 * Turns a dialog template into live Qt child widgets. BuildControls walks the template once:
 * CreateControl picks the widget class from the kind string, handing edits on to CreateEdit, and
 * BuildControls then applies what the kinds have in common, namely pixel geometry, focus policy,
 * tab chain and the id map. Widgets get their parent at creation, so the parent deletes them and
 * the map only borrows pointers.
 */
#include "app/dialog_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/dialog_units.h"

namespace {

const char* const kIconPath = ":/kestrune/kestrune_icon.png";
// Tall enough for a drop-down's closed field; the template's height is its open list.
constexpr int kComboClosedDlu = 14;
constexpr int kComboVisibleItems = 8;

QWidget* CreateEdit(QWidget* parent, const ControlSpec& control)
{
    if (control.HasFlag("multiline")) {
        auto* edit = new QPlainTextEdit(parent);
        // A multi-line edit that does not scroll sideways wraps long lines at its right edge
        // (display only: the text keeps its own line breaks). Its vertical bar, when it has
        // one, stays in place even while everything fits.
        const bool scrollsSideways = control.HasFlag("autohscroll") || control.HasFlag("hscroll");
        edit->setLineWrapMode(scrollsSideways ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        // With autohscroll but no hscroll, long lines neither wrap nor get a bar; the hidden part
        // is reached by moving the cursor.
        edit->setHorizontalScrollBarPolicy(control.HasFlag("hscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(control.HasFlag("vscroll") ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // By default a plain text edit takes Tab as a character, which would stop keyboard users
        // from leaving the field.
        edit->setTabChangesFocus(true);
        return edit;
    }
    auto* edit = new QLineEdit(parent);
    // The pattern limits characters, not the value: an empty field passes and so does 99999, so
    // range checks stay with whoever reads the field. The edit owns the validator.
    if (control.HasFlag("digits"))
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (control.HasFlag("password"))
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Kind strings are compared exactly, case included. An unknown kind gives null, which
// BuildControls skips, so that control gets no widget and no map entry.
QWidget* CreateControl(QWidget* parent, const ControlSpec& control)
{
    if (control.strKind == QLatin1String("button")) {
        auto* button = new QPushButton(control.strText, parent);
        // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in a
        // field could then press one.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    if (control.strKind == QLatin1String("checkbox"))
        return new QCheckBox(control.strText, parent);
    if (control.strKind == QLatin1String("edit"))
        return CreateEdit(parent, control);
    if (control.strKind == QLatin1String("static")) {
        auto* label = new QLabel(control.strText, parent);
        // The default format guesses, and would render a text containing tags as rich text instead
        // of showing it as written.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    if (control.strKind == QLatin1String("group")) {
        auto* group = new QGroupBox(control.strText, parent);
        // A group box only frames its neighbours; clicks go through to them.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        return group;
    }
    if (control.strKind == QLatin1String("combo")) {
        auto* combo = new QComboBox(parent);
        combo->setMaxVisibleItems(kComboVisibleItems);
        return combo;
    }
    if (control.strKind == QLatin1String("listbox")) {
        auto* list = new QListView(parent);
        // The view may then measure one item and reuse its size for the rest, which keeps long
        // lists fast but requires rows of equal height.
        list->setUniformItemSizes(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A list's vertical bar shows only while there are more lines than fit.
        list->setVerticalScrollBarPolicy(control.HasFlag("vscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // Without eliding, wrapping or a horizontal bar, a line wider than the list is simply cut
        // off at the edge.
        list->setTextElideMode(Qt::ElideNone);
        list->setWordWrap(false);
        return list;
    }
    // The label stays empty here; BuildControls sets the picture once the pixel size is known.
    if (control.strKind == QLatin1String("icon")) {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    return nullptr;
}

} // namespace

QIcon LoadAppIcon()
{
    InitAppResources();
    return QIcon(QString::fromLatin1(kIconPath));
}

void BuildControls(QWidget* parent, const DialogTemplate& dialogTemplate, const CDialogUnits& units,
                   std::map<int, QWidget*>& controls)
{
    QWidget* previous = nullptr;
    std::vector<QWidget*> groups;
    for (const ControlSpec& control : dialogTemplate.vecControls) {
        QWidget* widget = CreateControl(parent, control);
        if (widget == nullptr)
            continue;
        QRect rect = units.Rect(control.nX, control.nY, control.nWidth, control.nHeight);
        // The width and position still come from the template. With a base height of 16 pixels the
        // closed field becomes 14 * 16 / 8 = 28 pixels high.
        if (control.strKind == QLatin1String("combo"))
            rect.setHeight(units.Y(kComboClosedDlu));
        if (control.strKind == QLatin1String("icon")) {
            auto* label = static_cast<QLabel*>(widget);
            label->setPixmap(LoadAppIcon().pixmap(rect.size()));
        }
        widget->setGeometry(rect);
        // NoFocus also stops a click from giving focus, not just the Tab key.
        widget->setFocusPolicy(control.HasFlag("tabstop") ? Qt::StrongFocus : Qt::NoFocus);
        // Only tab stops are chained, each to the one before it: for A, B, C where B is no tab
        // stop, the single call links A to C.
        if (control.HasFlag("tabstop")) {
            if (previous != nullptr)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
        if (control.strKind == QLatin1String("group"))
            groups.push_back(widget);
        // If an id occurs twice, both widgets exist but the map keeps the later one. Entries
        // already in the map under other ids are left alone.
        if (control.nId != -1)
            controls[control.nId] = widget;
    }
    // Frames stay beneath the controls they surround, whatever the template order.
    for (QWidget* group : groups)
        group->lower();
}
