#include "app/client_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/client_list_model.h"
#include "app/coding_font.h"
#include "emulators/newsol_server.h"

namespace {

// The window's size when first shown, in pixels.
constexpr int kInitialWidth = 720;
constexpr int kInitialHeight = 320;
// Room beside a column's widest text, in pixels.
constexpr int kColumnPadding = 16;

// The widest text each column shows (UTF-8); columns are sized from these rather than from the
// rows, which would measure every one of a thousand rows.
const char* const kColumnSamples[kClientColumnCount] = {
    "255.255.255.255:65535", "0000-00-00 00:00:00", "00000000", "00000000", "마지막 수신", "-2147483648",
};

} // namespace

CClientWindow::CClientWindow(std::function<CBrannic_NewSol*()> server, std::function<int32_t()> camera,
                             QWidget* parent)
    : QDialog(parent), m_fnServer(std::move(server)), m_fnCamera(std::move(camera)),
      m_pModel(new CClientListModel(this)), m_pView(new QTableView(this)), m_pStatus(new QLabel(this)),
      m_pEvent(new QPushButton(QString::fromUtf8("선택한 클라이언트에 이벤트"), this)),
      m_pDisconnect(new QPushButton(QString::fromUtf8("연결 끊기"), this)), m_pTimer(new QTimer(this))
{
    setWindowTitle(QString::fromUtf8("VMS 클라이언트"));
    setModal(false);
    // A window of its own does not take its owner's font by itself; it should look like it.
    if (parent != nullptr)
        setFont(parent->font());

    // Addresses and frame types in the monospaced Korean font, so a period never reads as a comma.
    m_pView->setFont(MakeCodingFont(font()));
    m_pView->setModel(m_pModel);
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pView->setWordWrap(false);
    m_pView->verticalHeader()->setVisible(false);
    // Fixed row heights and no fitting to contents: a thousand rows lay out without measuring
    // each of them.
    m_pView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pView->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < kClientColumnCount; ++column)
        m_pView->horizontalHeader()->resizeSection(
            column, m_pView->fontMetrics().horizontalAdvance(QString::fromUtf8(kColumnSamples[column])) +
                        kColumnPadding);

    // Neither button is the default: Enter in the list must not push an event.
    m_pEvent->setAutoDefault(false);
    m_pDisconnect->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pStatus, 1);
    buttons->addWidget(m_pEvent);
    buttons->addWidget(m_pDisconnect);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pView, 1);
    layout->addLayout(buttons);
    resize(kInitialWidth, kInitialHeight);

    connect(m_pEvent, &QPushButton::clicked, this, &CClientWindow::OnRaiseEventForSelected);
    connect(m_pDisconnect, &QPushButton::clicked, this, &CClientWindow::OnDisconnectSelected);
    connect(m_pView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CClientWindow::UpdateButtons);
    m_pTimer->setInterval(kClientListRefreshMs);
    connect(m_pTimer, &QTimer::timeout, this, &CClientWindow::Refresh);
    Refresh();
}

void CClientWindow::Refresh()
{
    CBrannic_NewSol* server = m_fnServer ? m_fnServer() : nullptr;
    m_bServerRunning = server != nullptr;
    if (server == nullptr) {
        m_pModel->Update({});
        m_pStatus->setText(QString::fromUtf8("NEWSOL 서버가 실행 중이 아닙니다."));
    } else {
        m_pModel->Update(server->Clients());
        const uint16_t port = server->ListenPort();
        m_pStatus->setText(port == 0 ? QString::fromUtf8("NEWSOL 서버가 포트를 여는 중입니다.")
                                     : QString::fromUtf8("NEWSOL 서버 포트 %1: 클라이언트 %2")
                                           .arg(port)
                                           .arg(m_pModel->rowCount()));
    }
    UpdateButtons();
}

std::vector<int> CClientWindow::SelectedIds() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_pView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<int> ids;
    ids.reserve(rows.size());
    for (int row : rows)
        ids.push_back(m_pModel->IdAt(row));
    return ids;
}

void CClientWindow::OnRaiseEventForSelected()
{
    // Brought up to date first: a server restarted since the last refresh numbers its clients
    // from 1 again, and the rows of the one before (with their selection) must go before their
    // ids are used.
    Refresh();
    CBrannic_NewSol* server = m_fnServer ? m_fnServer() : nullptr;
    const std::vector<int> ids = SelectedIds();
    if (server == nullptr || ids.empty() || !m_fnCamera)
        return;
    server->RaiseEventFor(ids, m_fnCamera());
}

void CClientWindow::OnDisconnectSelected()
{
    Refresh(); // as above
    CBrannic_NewSol* server = m_fnServer ? m_fnServer() : nullptr;
    const std::vector<int> ids = SelectedIds();
    if (server == nullptr || ids.empty())
        return;
    server->DisconnectClients(ids);
}

void CClientWindow::UpdateButtons()
{
    const bool enable = m_bServerRunning && m_pView->selectionModel()->hasSelection();
    m_pEvent->setEnabled(enable);
    m_pDisconnect->setEnabled(enable);
}

void CClientWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Refresh();
    m_pTimer->start();
}

void CClientWindow::hideEvent(QHideEvent* event)
{
    // A hidden window reads nothing; showing it again brings the list up to date at once.
    m_pTimer->stop();
    QDialog::hideEvent(event);
}
