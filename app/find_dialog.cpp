/*
 * A search box that does no searching itself: it emits findRequested with the text and direction,
 * and the listener answers through ShowResult. Editing the text clears the last answer, which no
 * longer applies to it.
 */
#include "app/find_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CFindDlg::CFindDlg(QWidget* parent)
    : QDialog(parent), m_pText(new QLineEdit(this)), m_pNext(new QPushButton(QString::fromUtf8("다음 찾기(&N)"), this)),
      m_pPrevious(new QPushButton(QString::fromUtf8("이전 찾기(&P)"), this)), m_pResult(new QLabel(this))
{
    setWindowTitle(QString::fromUtf8("찾기"));
    // CustomizeWindowHint switches off the default title bar hints, so only the title and close
    // button are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QString::fromUtf8("찾을 내용(&F):"), this);
    label->setBuddy(m_pText);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_pText, 0, 1);
    layout->addWidget(m_pNext, 0, 2);
    layout->addWidget(m_pResult, 1, 0, 1, 2);
    layout->addWidget(m_pPrevious, 1, 2);
    // Enter in the text field therefore searches forward.
    m_pNext->setDefault(true);
    m_pText->setMinimumWidth(220);

    // Both buttons share this, and an empty field sends no request.
    auto request = [this](bool forward) {
        if (!m_pText->text().isEmpty())
            emit findRequested(m_pText->text(), forward);
    };
    connect(m_pNext, &QPushButton::clicked, this, [request] { request(true); });
    connect(m_pPrevious, &QPushButton::clicked, this, [request] { request(false); });
    connect(m_pText, &QLineEdit::textChanged, this, [this] { m_pResult->clear(); });
}

void CFindDlg::ShowResult(bool found)
{
    m_pResult->setText(found ? QString() : QString::fromUtf8("찾을 수 없습니다."));
}

QString CFindDlg::ResultText() const
{
    return m_pResult->text();
}
