#include "fConnect.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "CellEditor.h"
#include "FlexEdit.h"
#include "Twips.h"
#include "bMask.h"
#include "bSvrIni.h"
#include "cCrypt.h"
#include "cServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

using mainMod::GetText;

namespace {

constexpr int kDesignWidth = 6705;  // twips
constexpr int kDesignHeight = 4740; // twips
constexpr int kDesignSplitter = 2400;
constexpr int kSplitterMinTop = 2500;    // twips from the top
constexpr int kSplitterMinBottom = 1500; // twips from the bottom
constexpr int kDragMargin = 500;         // how near an edge the drag bar may go
constexpr int kMargin = 120;             // twips
constexpr int kBottomMargin = 200;       // twips
constexpr int kButtonMargin = 200;       // twips right of the connect button
constexpr int kLabelGap = 60;            // twips between the splitter and the properties' label
constexpr int kMaxText = 128;

using Twips::ToPixels;
int px(double twips) { return ToPixels(twips); }

// The replaceable choosers.
fConnect::ComputerChooser &computerChooser() {
  static fConnect::ComputerChooser chooser;
  return chooser;
}
fConnect::ServerListChooser &serverListChooser() {
  static fConnect::ServerListChooser chooser;
  return chooser;
}

// The password row's value cell shows one "*" per character.
class MaskedCellDelegate : public FlexEdit::PictureDelegate {
public:
  using FlexEdit::PictureDelegate::PictureDelegate;
  QString shownText(const QModelIndex &index) const {
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option.text;
  }
protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    FlexEdit::PictureDelegate::initStyleOption(option, index);
    if (index.row() == int(ServerPropertyRow::Password) - 1 && index.column() == 2)
      option->text = QString(option->text.size(), QLatin1Char('*'));
  }
};

// Picks a computer among the names the system knows, or a typed one.
bool defaultComputerChooser(QWidget *owner, const QString &title, QString &name) {
  QDialog dlg(owner);
  dlg.setObjectName(QStringLiteral("dlgComputer"));
  dlg.setWindowTitle(title);
  auto *layout = new QVBoxLayout(&dlg);
  auto *combo = new QComboBox(&dlg);
  combo->setObjectName(QStringLiteral("cboComputer"));
  combo->setEditable(true);
  combo->addItems(fConnect::KnownHostNames());
  combo->setCurrentText(name);
  layout->addWidget(combo);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);
  if (dlg.exec() != QDialog::Accepted)
    return false;
  const QString chosen = combo->currentText().trimmed();
  if (chosen.isEmpty())
    return false;
  name = chosen;
  return true;
}

// Until the explorer's list dialog is plugged in: a plain list to choose from.
int defaultServerListChooser(QWidget *owner, const QStringList &names) {
  QDialog dlg(owner);
  dlg.setObjectName(QStringLiteral("dlgServerList"));
  dlg.setWindowTitle(mainMod::ExeBaseName());
  auto *layout = new QVBoxLayout(&dlg);
  auto *list = new QListWidget(&dlg);
  list->setObjectName(QStringLiteral("lstServers"));
  list->addItems(names);
  if (!names.isEmpty())
    list->setCurrentRow(0);
  layout->addWidget(list);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
  layout->addWidget(buttons);
  if (dlg.exec() != QDialog::Accepted)
    return -1;
  return list->currentRow();
}

bool sameText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isOn(const QString &stored) { return bMask::TextToLong(stored) != 0; }

} // namespace

// ---------------------------------------------------------------- construction

fConnect::fConnect(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fConnect"));
  buildControls();
  applyTexts();
  resize(px(kDesignWidth), px(kDesignHeight));
  setMinimumSize(size());
  LoadServerList();
  // The connected entry is selected when it is listed.
  int row = 1;
  for (int i = 0; i < ServerCount(); ++i)
    if (sameText(m_servers[size_t(i)]->KeyName(), mainMod::gCurServer)) {
      row = i + 1;
      break;
    }
  if (ServerCount() > 0 && row != ServerRow())
    selectServerRow(row);
  mainMod::CenterForm(this);
}

fConnect::~fConnect() = default;

void fConnect::buildControls() {
  m_toolbar = new QToolBar(this);
  m_toolbar->setObjectName(QStringLiteral("tBar"));
  m_toolbar->setIconSize(QSize(16, 16));
  auto add = [this](const char *key, QStyle::StandardPixmap icon) {
    QAction *a = m_toolbar->addAction(style()->standardIcon(icon), QString());
    a->setObjectName(QLatin1String(key));
    return a;
  };
  m_actEnd = add("End", QStyle::SP_DialogCloseButton);
  m_toolbar->addSeparator();
  m_actCopy = add("Copy", QStyle::SP_FileDialogContentsView);
  m_actDelete = add("Delete", QStyle::SP_TrashIcon);
  m_actNew = add("New", QStyle::SP_FileIcon);
  m_toolbar->addSeparator();
  m_actBrowse = add("Browse", QStyle::SP_DriveNetIcon);
  m_actLServ = add("LServ", QStyle::SP_ComputerIcon);
  m_toolbar->addSeparator();
  m_actFitGrid = add("FitGrid", QStyle::SP_ToolBarHorizontalExtensionButton);
  m_actRefresh = add("Refresh", QStyle::SP_BrowserReload);

  // Every enabled button first commits an open editor.
  auto run = [this](QAction *a, std::function<void()> body) {
    connect(a, &QAction::triggered, this, [this, body] {
      CommitCellEdit();
      body();
    });
  };
  run(m_actEnd, [this] { hide(); });
  run(m_actCopy, [this] { AddServer(ServerRow(), false); });
  run(m_actNew, [this] { AddServer(1, true); });
  run(m_actDelete, [this] { DeleteServer(ServerRow()); });
  run(m_actBrowse, [this] { BrowseForComputer(); });
  run(m_actLServ, [this] { ChooseAvailableServer(); });
  run(m_actFitGrid, [this] {
    FlexEdit::FitColumn(m_grid[0], 1, 0);
    FlexEdit::FitColumn(m_grid[1], 2, 0);
  });
  run(m_actRefresh, [this] { LoadServerList(); });

  m_lblServers = new QLabel(this);
  m_lblServers->setObjectName(QStringLiteral("lblServers"));
  m_lblProperties = new QLabel(this);
  m_lblProperties->setObjectName(QStringLiteral("lblProperties"));

  for (int i = 0; i < 2; ++i) {
    m_grid[size_t(i)] = new QTableWidget(this);
    m_grid[size_t(i)]->setObjectName(QStringLiteral("Flex(%1)").arg(i));
  }
  QTableWidget *servers = m_grid[0];
  servers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  servers->setSelectionMode(QAbstractItemView::SingleSelection);
  servers->setSelectionBehavior(QAbstractItemView::SelectItems);
  servers->verticalHeader()->hide();
  servers->setItemDelegate(new FlexEdit::PictureDelegate(servers));
  servers->installEventFilter(this);
  connect(servers, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
    // Only the name column takes the cursor.
    if (row >= 0 && column != 1 && m_grid[0]->columnCount() > 1) {
      m_grid[0]->setCurrentCell(row, 1);
      return;
    }
    serverRowChange();
  });
  connect(servers, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (row >= 0)
      ConnectServer();
  });
  auto hideEditors = [this](int) {
    if (m_editor) {
      m_editor->TextBox()->hide();
      m_editor->ListBox()->hide();
    }
  };
  connect(servers->verticalScrollBar(), &QScrollBar::valueChanged, this, hideEditors);
  connect(servers->horizontalScrollBar(), &QScrollBar::valueChanged, this, hideEditors);

  CellEditor::Options options;
  options.allowSpace = true;
  options.commitOnScroll = false;
  options.blockContextMenu = false;
  m_editor = new CellEditor(this, options);
  m_editor->AddGrid(m_grid[1]);
  m_grid[1]->setItemDelegate(new MaskedCellDelegate(m_grid[1]));
  m_grid[1]->installEventFilter(this);
  m_editor->TextBox()->installEventFilter(this);
  // The password box shows "*" for each character.
  m_editor->TextBox()->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  m_editor->RowCount = [](int) { return 9; };
  m_editor->RowAt = [this](int, int record) -> PropertyRow & { return m_rows[size_t(record)]; };
  m_editor->LockedAt = [this](int, int record) {
    cServer *e = currentEntry();
    const int row = record + 1;
    if (e && e->Trusted() && (row == int(ServerPropertyRow::UserName) || row == int(ServerPropertyRow::Password)))
      return true;
    return m_savePasswordLocked && row == int(ServerPropertyRow::SavePassword);
  };
  m_editor->PasswordAt = [](int, int record) { return record + 1 == int(ServerPropertyRow::Password); };
  m_editor->Validate = [this](int, int record, QString &text) {
    switch (ServerPropertyRow(record + 1)) {
    case ServerPropertyRow::PublicName:
      return !text.isEmpty() && IsPublicNameUnique(text, m_serverRow);
    case ServerPropertyRow::SqlName:
      return !text.isEmpty();
    case ServerPropertyRow::TimeOut:
      return bMask::TextToLong(text) != 0;
    default:
      return true;
    }
  };
  m_editor->Dependencies = [this](int, int record) { propertyToggled(record); };
  m_editor->Committed = [this](int, int record) { propertyCommitted(record); };

  m_cmdConnect = new QPushButton(this);
  m_cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
  m_cmdConnect->setDefault(false);
  m_cmdConnect->setAutoDefault(false);
  connect(m_cmdConnect, &QPushButton::clicked, this, [this] {
    if (m_cmdConnect->isEnabled())
      ConnectServer();
  });

  // The server grid above the splitter, the properties below. Dragging shows
  // a bar; on release SizeControls keeps the splitter within its limits.
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setObjectName(QStringLiteral("splGrids"));
  m_splitter->setOpaqueResize(false);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->addWidget(servers);
  auto *lower = new QWidget;
  lower->setObjectName(QStringLiteral("fraProperties"));
  auto *lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, px(kLabelGap), 0, 0);
  lowerLayout->setSpacing(0);
  lowerLayout->addWidget(m_lblProperties);
  lowerLayout->addWidget(m_grid[1], 1);
  m_splitter->addWidget(lower);
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  // The drag bar may come within kDragMargin of the bottom edge.
  servers->setMinimumHeight(1);
  m_grid[1]->setMinimumHeight(1);
  lower->setMinimumHeight(qMax(1, px(kDragMargin - kBottomMargin) - m_splitter->handleWidth()));
  connect(m_splitter, &QSplitter::splitterMoved, this, [this](int pos, int) {
    float Y = float(Twips::FromPixels(m_splitter->y() + pos));
    SizeControls(Y);
  });

  auto *top = new QHBoxLayout;
  top->setContentsMargins(px(kMargin), 0, px(kButtonMargin), 0);
  top->addWidget(m_lblServers, 0, Qt::AlignBottom);
  top->addStretch();
  top->addWidget(m_cmdConnect);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, px(kBottomMargin));
  layout->setSpacing(0);
  layout->setMenuBar(m_toolbar);
  layout->addLayout(top);
  auto *grids = new QHBoxLayout;
  grids->setContentsMargins(px(kMargin), 0, px(kMargin), 0);
  grids->addWidget(m_splitter);
  layout->addLayout(grids, 1);
}

void fConnect::applyTexts() {
  setWindowTitle(GetText(705));
  m_actEnd->setToolTip(GetText(997));
  m_actCopy->setToolTip(GetText(570));
  m_actDelete->setToolTip(GetText(568));
  m_actNew->setToolTip(GetText(569));
  m_actBrowse->setToolTip(GetText(574));
  m_actLServ->setToolTip(GetText(577));
  m_actFitGrid->setToolTip(GetText(712));
  m_actRefresh->setToolTip(GetText(6) + QStringLiteral(" {F12}"));
  for (QAction *a : {m_actEnd, m_actCopy, m_actDelete, m_actNew, m_actBrowse, m_actLServ, m_actFitGrid, m_actRefresh})
    a->setText(a->toolTip());
  m_lblServers->setText(GetText(566));
  m_lblProperties->setText(GetText(567));
  const int ids[9] = {585, 586, 587, 588, 0, 86, 85, 87, 591};
  for (int i = 0; i < 9; ++i) {
    m_rows[size_t(i)].Caption = GetText(ids[i]);
    m_rows[size_t(i)].MaxLength = kMaxText;
    m_rows[size_t(i)].EditKind = qint32(CellEditKind::Text);
  }
  for (ServerPropertyRow r : {ServerPropertyRow::Trusted, ServerPropertyRow::SavePassword, ServerPropertyRow::AutoStart,
                              ServerPropertyRow::DefaultServer}) {
    m_rows[size_t(int(r) - 1)].EditKind = qint32(CellEditKind::Check);
    m_rows[size_t(int(r) - 1)].MaxLength = 0;
  }
  m_rows[size_t(int(ServerPropertyRow::TimeOut) - 1)].EditKind = qint32(CellEditKind::Integer);
  m_rows[size_t(int(ServerPropertyRow::TimeOut) - 1)].MaxLength = 3;
  updateConnectCaption();
}

void fConnect::updateConnectCaption() {
  m_cmdConnect->setText(mainMod::gSQLServer ? GetText(706) : GetText(2));
}

// ---------------------------------------------------------------- hooks and helpers

void fConnect::SetComputerChooser(ComputerChooser chooser) { computerChooser() = std::move(chooser); }
void fConnect::SetServerListChooser(ServerListChooser chooser) { serverListChooser() = std::move(chooser); }

QStringList fConnect::KnownHostNames(const QString &hostsFile) {
  QStringList out;
  QFile f(hostsFile);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return out;
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  while (!f.atEnd()) {
    QString line = QString::fromUtf8(f.readLine());
    const int hash = line.indexOf(QLatin1Char('#'));
    if (hash >= 0)
      line.truncate(hash);
    const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
    for (int i = 1; i < fields.size(); ++i)
      if (!out.contains(fields[i], Qt::CaseInsensitive))
        out << fields[i];
  }
  return out;
}

cServer &fConnect::Server(int row) const {
  Q_ASSERT(row >= 1 && row <= ServerCount());
  return *m_servers[size_t(row - 1)];
}

int fConnect::ServerRow() const {
  const int r = m_grid[0]->currentRow();
  return r >= 0 && r < ServerCount() ? r + 1 : 0;
}

cServer *fConnect::currentEntry() const {
  const int r = m_serverRow;
  return r >= 1 && r <= ServerCount() ? m_servers[size_t(r - 1)].get() : nullptr;
}

QString fConnect::ValueShown(ServerPropertyRow row) const {
  const QModelIndex index = m_grid[1]->model()->index(int(row) - 1, 2);
  if (auto *d = dynamic_cast<MaskedCellDelegate *>(m_grid[1]->itemDelegate()))
    return d->shownText(index);
  return index.data().toString();
}

QString fConnect::CurServer() const {
  const int r = ServerRow();
  return r ? Server(r).PublicName() : QString();
}

void fConnect::saveEntry(cServer &entry) {
  mainMod::WaitCursor wait;
  entry.SaveData(entry.PublicName());
}

void fConnect::setStatusText(const QString &text) {
  QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner)
    return;
  if (auto *panel = owner->findChild<QLabel *>(QStringLiteral("Panel(1)"))) {
    panel->setText(text);
    panel->repaint();
  }
}

// ---------------------------------------------------------------- the list

void fConnect::SortSectionNames(QStringList &names) {
  // Bubble sort whose next pass stops at the last exchange: stable.
  int last = int(names.size()) - 1;
  while (last > 0) {
    int swapped = 0;
    for (int i = 0; i < last; ++i) {
      if (names[i].compare(names[i + 1], Qt::CaseInsensitive) > 0) {
        names.swapItemsAt(i, i + 1);
        swapped = i;
      }
    }
    last = swapped;
  }
}

std::unique_ptr<cServer> fConnect::makeDefaultEntry() {
  const QString local = QStringLiteral("(Local)");
  auto e = std::make_unique<cServer>();
  e->setPublicName(local);
  e->setSQLName(local);
  e->setAutoStart(false);
  e->setPassword(QString());
  e->setSavePassword(false);
  e->setTimeOut(30);
  e->setTrusted(false);
  e->setDefaultServer(true);
  e->SaveData(local);
  return e;
}

void fConnect::addEntry(std::unique_ptr<cServer> entry) { m_servers.push_back(std::move(entry)); }

void fConnect::LoadServerList() {
  mainMod::WaitCursor wait;
  m_servers.clear();
  QStringList names = bSvrIni::ListServerSections().split(QChar(0x00A7));
  SortSectionNames(names);
  QString phrase; // read only when a stored password needs it
  for (const QString &section : names) {
    if (section.trimmed().isEmpty())
      continue;
    auto read = [&section](ServerSettingId id) { return bSvrIni::ReadServerSetting(section, id); };
    const QString publicName = read(ServerSettingId::PublicName);
    const QString sqlName = read(ServerSettingId::SqlName);
    if (publicName.isEmpty() || sqlName.isEmpty())
      continue;
    // The list is keyed by public name: a second section claiming the same
    // name is left alone in the file.
    bool taken = false;
    for (const auto &e : m_servers)
      if (sameText(e->PublicName(), publicName))
        taken = true;
    if (taken)
      continue;
    auto e = std::make_unique<cServer>();
    e->setPublicName(section); // the key is the section it was read from
    e->setPublicName(publicName);
    e->setSQLName(sqlName);
    e->setUser(read(ServerSettingId::UserName));
    const QString stored = read(ServerSettingId::Password);
    if (!stored.isEmpty()) {
      if (phrase.isEmpty())
        phrase = cCrypt::InstallationPassPhrase();
      e->setPassword(phrase.isEmpty() ? QString() : cCrypt().Decrypt(stored, phrase, true));
    }
    e->setSavePassword(isOn(read(ServerSettingId::SavePassword)));
    e->setAutoStart(isOn(read(ServerSettingId::AutoStart)));
    e->setTimeOut(qint16(bMask::TextToLong(read(ServerSettingId::TimeOut))));
    e->setTrusted(isOn(read(ServerSettingId::Trusted)));
    e->setDefaultServer(isOn(read(ServerSettingId::DefServer)));
    addEntry(std::move(e));
  }
  if (m_servers.empty())
    addEntry(makeDefaultEntry());
  FillGrid(0);
}

void fConnect::paintServerCells() {
  QTableWidget *g = m_grid[0];
  const QPalette pal = g->palette();
  for (int i = 0; i < ServerCount() && i < g->rowCount(); ++i) {
    QTableWidgetItem *item = g->item(i, 1);
    if (!item)
      continue;
    cServer &e = *m_servers[size_t(i)];
    if (e.DefaultServer()) {
      item->setBackground(pal.color(QPalette::ToolTipBase));
      item->setForeground(pal.color(QPalette::ToolTipText));
    } else if (sameText(e.KeyName(), mainMod::gCurServer)) {
      item->setBackground(FlexEdit::InactiveBorderColor());
      item->setForeground(pal.color(QPalette::ButtonText));
    } else {
      item->setBackground(pal.color(QPalette::Base));
      item->setForeground(pal.color(QPalette::Text));
    }
  }
}

void fConnect::FillGrid(int grid) {
  if (grid == 0) {
    QTableWidget *g = m_grid[0];
    m_filling = true;
    g->setUpdatesEnabled(false);
    g->clear();
    g->setColumnCount(2);
    g->setRowCount(ServerCount());
    g->setHorizontalHeaderLabels({QString(), GetText(200)});
    g->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    g->setColumnWidth(0, px(300));
    g->setColumnWidth(1, px(300));
    for (int i = 0; i < ServerCount(); ++i) {
      auto *marker = new QTableWidgetItem;
      marker->setFlags(Qt::ItemIsEnabled);
      g->setItem(i, 0, marker);
      auto *name = new QTableWidgetItem(m_servers[size_t(i)]->PublicName());
      name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      g->setItem(i, 1, name);
    }
    FlexEdit::FitColumn(g, 1, 200);
    paintServerCells();
    mainMod::FixGridHeader(g);
    g->setUpdatesEnabled(true);
    m_serverRow = 0;
    m_filling = false;
    if (g->rowCount() > 0) {
      m_filling = true;
      g->setCurrentCell(0, 1);
      g->scrollToTop();
      m_filling = false;
    }
    serverRowChange();
    return;
  }
  cServer *e = currentEntry();
  m_savePasswordLocked = false;
  if (e)
    fillServerRows(*e);
  m_editor->FillGrid(0, GetText(16), GetText(58));
  QTableWidget *g = m_grid[1];
  // The design width, or wider where this font needs it for the captions.
  int captions = px(2000);
  for (int r = 0; r < g->rowCount(); ++r)
    if (const QTableWidgetItem *it = g->item(r, 1))
      captions = std::max(captions, g->fontMetrics().horizontalAdvance(it->text()) + 12);
  g->setColumnWidth(1, captions);
  FlexEdit::FitColumn(g, 2, 200);
}

void fConnect::fillServerRows(cServer &e) {
  auto set = [this](ServerPropertyRow r, const QVariant &v) { m_rows[size_t(int(r) - 1)].Value = v; };
  set(ServerPropertyRow::PublicName, e.PublicName());
  set(ServerPropertyRow::SqlName, e.SQLName());
  set(ServerPropertyRow::UserName, e.User());
  set(ServerPropertyRow::Password, e.Password());
  set(ServerPropertyRow::Trusted, e.Trusted());
  set(ServerPropertyRow::SavePassword, e.SavePassword());
  set(ServerPropertyRow::AutoStart, e.AutoStart());
  set(ServerPropertyRow::TimeOut, qlonglong(e.TimeOut()));
  set(ServerPropertyRow::DefaultServer, e.DefaultServer());
}

void fConnect::selectServerRow(int row) {
  if (row >= 1 && row <= m_grid[0]->rowCount())
    m_grid[0]->setCurrentCell(row - 1, 1);
}

void fConnect::serverRowChange() {
  if (m_filling || m_reentry)
    return;
  QTableWidget *g = m_grid[0];
  m_reentry = true;
  CommitCellEdit();
  const int r = ServerRow();
  if (r != m_serverRow && r > 0) {
    const int old = qMin(m_serverRow, g->rowCount());
    if (old >= 1)
      FlexEdit::SetCellPicture(g, old - 1, 0, 0);
    FlexEdit::SetCellPicture(g, r - 1, 0, FlexEdit::PicRowMarker, Qt::AlignCenter);
    m_serverRow = r;
  }
  m_reentry = false;
  cServer *e = currentEntry();
  m_actDelete->setEnabled(e && !sameText(e->KeyName(), mainMod::gCurServer) && g->rowCount() >= 1);
  if (e)
    g->setToolTip(e->DefaultServer() ? GetText(591)
                                     : sameText(e->KeyName(), mainMod::gCurServer) ? GetText(589) : GetText(590));
  FillGrid(1);
}

// ---------------------------------------------------------------- editing

void fConnect::StartCellEdit(int keyCode) { m_editor->StartCellEdit(keyCode, 0); }

void fConnect::CommitCellEdit() {
  if (m_editor)
    m_editor->CommitCellEdit();
}

bool fConnect::IsPublicNameUnique(const QString &name, int skipRow) const {
  for (int i = 0; i < ServerCount(); ++i)
    if (i + 1 != skipRow && sameText(m_servers[size_t(i)]->PublicName(), name))
      return false;
  return true;
}

void fConnect::propertyCommitted(int record) {
  cServer *e = currentEntry();
  if (!e)
    return;
  const int row = record + 1;
  const QVariant v = m_rows[size_t(record)].Value;
  switch (ServerPropertyRow(row)) {
  case ServerPropertyRow::PublicName:
    e->setPublicName(v.toString());
    if (QTableWidgetItem *item = m_grid[0]->item(m_serverRow - 1, 1))
      item->setText(v.toString());
    break;
  case ServerPropertyRow::SqlName:
    e->setSQLName(v.toString());
    break;
  case ServerPropertyRow::UserName:
    e->setUser(v.toString());
    break;
  case ServerPropertyRow::Password:
    e->setPassword(v.toString());
    break;
  case ServerPropertyRow::TimeOut:
    e->setTimeOut(qint16(v.toLongLong()));
    break;
  case ServerPropertyRow::Trusted:
  case ServerPropertyRow::SavePassword:
  case ServerPropertyRow::AutoStart:
  case ServerPropertyRow::DefaultServer:
    // Switches were stored by the toggle.
    DropConnectionIfCurrent(m_serverRow);
    saveEntry(*e);
    return;
  }
  if (row <= int(ServerPropertyRow::Password))
    DropConnectionIfCurrent(m_serverRow);
  saveEntry(*e);
}

void fConnect::propertyToggled(int record) {
  cServer *e = currentEntry();
  if (!e)
    return;
  const bool on = m_rows[size_t(record)].Value.toBool();
  switch (ServerPropertyRow(record + 1)) {
  case ServerPropertyRow::Trusted: {
    e->setTrusted(on);
    e->setUser(QString());
    e->setPassword(QString());
    e->setSavePassword(false);
    m_rows[size_t(int(ServerPropertyRow::UserName) - 1)].Value = QString();
    m_rows[size_t(int(ServerPropertyRow::Password) - 1)].Value = QString();
    m_rows[size_t(int(ServerPropertyRow::SavePassword) - 1)].Value = false;
    m_savePasswordLocked = on;
    for (ServerPropertyRow r : {ServerPropertyRow::UserName, ServerPropertyRow::Password, ServerPropertyRow::SavePassword})
      m_editor->RefreshRow(0, int(r) - 1);
    break;
  }
  case ServerPropertyRow::SavePassword:
    e->setSavePassword(on);
    break;
  case ServerPropertyRow::AutoStart:
    e->setAutoStart(on);
    break;
  case ServerPropertyRow::DefaultServer:
    e->setDefaultServer(on);
    if (on)
      SetDefaultServer(m_serverRow);
    break;
  default:
    break;
  }
}

void fConnect::SetDefaultServer(int row) {
  if (row < 1 || row > ServerCount())
    return;
  const bool wasFilling = m_filling;
  m_filling = true;
  for (int i = 0; i < ServerCount(); ++i) {
    if (i + 1 == row)
      continue;
    cServer &other = *m_servers[size_t(i)];
    other.setDefaultServer(false);
    mainMod::WaitCursor wait;
    other.SaveData(other.KeyName());
  }
  paintServerCells();
  selectServerRow(row);
  m_filling = wasFilling;
}

void fConnect::DropConnectionIfCurrent(int row) {
  if (row < 1 || row > ServerCount())
    return;
  if (!sameText(Server(row).KeyName(), mainMod::gCurServer))
    return;
  m_changedConn = true;
  mainMod::ReleaseServer();
  updateConnectCaption();
}

// ---------------------------------------------------------------- copy, new, delete

bool fConnect::nameIsFree(const QString &name) const {
  if (name.trimmed().isEmpty())
    return false;
  for (const auto &e : m_servers)
    if (sameText(e->PublicName(), name) || sameText(e->KeyName(), name))
      return false;
  // Sections that are not listed (no instance name, say) still own their name.
  const QStringList sections = bSvrIni::ListServerSections().split(QChar(0x00A7), Qt::SkipEmptyParts);
  return !sections.contains(name, Qt::CaseInsensitive);
}

void fConnect::MakeCopyName(cServer &source, QString &name) {
  QString candidate;
  int counter = 0;
  for (const auto &p : m_servers) {
    cServer &e = *p;
    if (sameText(e.PublicName(), source.PublicName()) && sameText(e.SQLName(), source.SQLName()) &&
        sameText(e.Password(), source.Password()) && e.TimeOut() == source.TimeOut() &&
        e.Trusted() == source.Trusted() && e.AutoStart() == source.AutoStart() &&
        e.SavePassword() == source.SavePassword())
      candidate = e.PublicName();
    if (sameText(e.PublicName(), candidate)) {
      ++counter;
      candidate = e.PublicName() + QLatin1Char('_') + QString::number(counter);
    }
  }
  // The scan only looks at entries after the source: a name taken elsewhere
  // (or by an unlisted section) gets the next free number instead, so a copy
  // never overwrites another entry.
  const QString base = source.PublicName();
  if (candidate.isEmpty())
    candidate = base;
  while (!nameIsFree(candidate)) {
    ++counter;
    candidate = base + QLatin1Char('_') + QString::number(counter);
  }
  name = candidate;
}

void fConnect::AddServer(int sourceRow, bool isNew) {
  if (isNew)
    sourceRow = 1;
  if (sourceRow < 1 || sourceRow > ServerCount())
    return;
  cServer &src = Server(sourceRow);
  QString name;
  MakeCopyName(src, name);
  auto e = std::make_unique<cServer>();
  e->setPublicName(name);
  e->setSQLName(src.SQLName());
  if (isNew) {
    e->setAutoStart(false);
    e->setPassword(QString());
    e->setSavePassword(false);
    e->setTimeOut(30);
    e->setTrusted(false);
  } else {
    e->setAutoStart(src.AutoStart());
    e->setPassword(src.Password());
    e->setSavePassword(src.SavePassword());
    e->setTimeOut(src.TimeOut());
    e->setTrusted(src.Trusted());
  }
  e->setDefaultServer(false);
  saveEntry(*e);

  QTableWidget *g = m_grid[0];
  m_filling = true;
  const int row = g->rowCount();
  g->insertRow(row);
  auto *marker = new QTableWidgetItem;
  marker->setFlags(Qt::ItemIsEnabled);
  g->setItem(row, 0, marker);
  auto *cell = new QTableWidgetItem(e->PublicName());
  cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  g->setItem(row, 1, cell);
  addEntry(std::move(e));
  mainMod::FixGridHeader(g);
  m_filling = false;
  selectServerRow(row + 1);
}

void fConnect::DeleteServer(int row) {
  if (row < 1 || row > ServerCount())
    return;
  cServer &e = Server(row);
  // The connected entry stays: its section is what the explorer uses.
  if (sameText(e.KeyName(), mainMod::gCurServer))
    return;
  const QString question = mainMod::ReplaceTokens(GetText(583), {QStringLiteral("|"), QStringLiteral("1%")},
                                                  {QStringLiteral("\n"), e.PublicName()});
  QMessageBox box(QMessageBox::Question, mainMod::ExeBaseName(), question, QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("msgDelete"));
  if (box.exec() != QMessageBox::Ok)
    return;
  bSvrIni::DeleteServerSection(e.KeyName());
  m_servers.erase(m_servers.begin() + (row - 1));
  if (m_servers.empty())
    addEntry(makeDefaultEntry());
  FillGrid(0);
  selectServerRow(qMin(row, ServerCount()));
}

// ---------------------------------------------------------------- instance name

void fConnect::showInstanceName(cServer &entry) {
  m_rows[size_t(int(ServerPropertyRow::SqlName) - 1)].Value = entry.SQLName();
  m_editor->RefreshRow(0, int(ServerPropertyRow::SqlName) - 1);
}

void fConnect::BrowseForComputer() {
  cServer *e = currentEntry();
  if (!e)
    return;
  m_grid[1]->setFocus(Qt::OtherFocusReason);
  m_grid[1]->setCurrentCell(int(ServerPropertyRow::SqlName) - 1, 2);
  const QString old = e->SQLName();
  QString name = old;
  const ComputerChooser &chooser = computerChooser();
  const bool chosen = chooser ? chooser(this, GetText(3), name) : defaultComputerChooser(this, GetText(3), name);
  if (!chosen)
    name = old;
  if (sameText(name, mainMod::GetLocalComputerName()))
    name = QStringLiteral("(Local)");
  if (sameText(name, old))
    return;
  e->setSQLName(name);
  DropConnectionIfCurrent(m_serverRow);
  saveEntry(*e);
  showInstanceName(*e);
}

void fConnect::ChooseAvailableServer() {
  cServer *e = currentEntry();
  if (!e)
    return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  m_grid[1]->setFocus(Qt::OtherFocusReason);
  m_grid[1]->setCurrentCell(int(ServerPropertyRow::SqlName) - 1, 2);
  qint32 number = 0;
  QString description;
  QStringList names;
  try {
    const SQLDMO::NameList list = SQLDMO::ListAvailableSQLServers();
    for (int i = 1; i <= list.Count(); ++i)
      names << list.Item(i);
  } catch (const SQLDMO::Error &err) {
    number = err.Number();
    description = err.Description();
  }
  if (number == 0 && names.isEmpty()) {
    number = qint32(0x80040201);
    description = GetText(575);
  }
  if (number == 0) {
    QGuiApplication::restoreOverrideCursor();
    const ServerListChooser &chooser = serverListChooser();
    const int index = chooser ? chooser(this, names) : defaultServerListChooser(this, names);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (index >= 0 && index < names.size()) {
      e->setSQLName(names[index]);
      DropConnectionIfCurrent(m_serverRow);
      saveEntry(*e);
      showInstanceName(*e);
    }
  }
  QGuiApplication::restoreOverrideCursor();
  if (number != 0) {
    mainMod::Beep();
    mainMod::ShowError(this, number, description);
  }
}

// ---------------------------------------------------------------- connecting

void fConnect::ConnectServer() {
  // One attempt at a time: the dialog stays live while the login runs.
  if (m_connecting)
    return;
  m_editor->TextBox()->hide();
  m_editor->ListBox()->hide();
  repaint();
  cServer *e = currentEntry();
  if (!e)
    return;
  if (e->TimeOut() == 0) {
    mainMod::ShowInfo(this, GetText(4));
    return;
  }
  setStatusText(GetText(2998));
  repaint();

  QString instance = e->SQLName();
  const QString user = e->User();
  // An empty password goes as no password at all.
  const QString password = e->Password().isEmpty() ? QString() : e->Password();
  if (sameText(instance, mainMod::GetLocalComputerName()))
    instance = QStringLiteral("(Local)");
  const mainMod::ConnectRecipe recipe{instance, user, password, e->Trusted(), e->AutoStart(), e->TimeOut()};
  // The entry may change while the login runs; it is found again by its key.
  const QString key = e->KeyName();

  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  mainMod::ReleaseServer();
  updateConnectCaption();
  m_connecting = true;
  m_cmdConnect->setEnabled(false);
  qint32 number = 0;
  QString description;
  try {
    mainMod::ConnectServer(recipe, this);
    m_changedConn = true;
    for (const auto &entry : m_servers)
      if (sameText(entry->KeyName(), key))
        entry->SaveData(entry->PublicName());
  } catch (const SQLDMO::Error &err) {
    number = err.Number();
    description = err.Description();
  } catch (const std::exception &err) {
    number = qint32(0x80004005);
    description = QString::fromLocal8Bit(err.what());
  }
  m_connecting = false;
  m_cmdConnect->setEnabled(true);
  setStatusText(GetText(2999));
  if (number == 0) {
    QGuiApplication::restoreOverrideCursor();
    updateConnectCaption();
    hide();
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
      owner->repaint();
    return;
  }
  mainMod::gSQLServer.reset();
  updateConnectCaption();
  QGuiApplication::restoreOverrideCursor();
  // Closing the dialog gave the attempt up: nothing to tell.
  if (number == SQLDMO::kErrCancelled)
    return;
  QMessageBox box(QMessageBox::Critical, GetText(584), QString::number(number) + QStringLiteral(" - ") + description,
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msgLoginError"));
  box.exec();
}

// ---------------------------------------------------------------- layout and events

void fConnect::SizeControls(float &Y) {
  if (!isMinimized()) {
    Y = float(qMax(double(Y), double(kSplitterMinTop)));
    Y = float(qMin(double(Y), double(Twips::FromPixels(height()) - kSplitterMinBottom)));
  }
  const int upper = qMax(1, px(Y) - m_splitter->y());
  const int lower = qMax(1, m_splitter->height() - m_splitter->handleWidth() - upper);
  m_splitter->setSizes({upper, lower});
}

float fConnect::splitterTop() const {
  return float(Twips::FromPixels(m_splitter->y() + m_splitter->sizes().value(0)));
}

void fConnect::fitFirstSize() {
  // Tall enough that, with the splitter at its first place, every property
  // row shows without scrolling.
  layout()->activate();
  float Y = kDesignSplitter;
  SizeControls(Y);
  QTableWidget *g = m_grid[1];
  int needed = g->horizontalHeader()->height() + 2 * g->frameWidth();
  for (int r = 0; r < g->rowCount(); ++r)
    needed += g->rowHeight(r);
  if (g->horizontalScrollBar()->isVisible())
    needed += g->horizontalScrollBar()->sizeHint().height();
  const int lack = needed - g->height();
  if (lack > 0)
    resize(width(), height() + lack);
  layout()->activate();
  SizeControls(Y);
}

bool fConnect::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() == QEvent::KeyPress && (obj == m_grid[1] || obj == m_editor->TextBox())) {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->key() == Qt::Key_F12 &&
        !(ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
      m_actRefresh->trigger();
      return true;
    }
  }
  if (obj == m_grid[0] && event->type() == QEvent::FocusIn) {
    CommitCellEdit();
    m_editor->TextBox()->hide();
    m_editor->ListBox()->hide();
  }
  return QDialog::eventFilter(obj, event);
}

void fConnect::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F12 &&
      !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
    if (m_actRefresh->isEnabled())
      m_actRefresh->trigger();
    return;
  }
  // Esc and Enter do not close the dialog: End and the close box do.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    return;
  QDialog::keyPressEvent(event);
}

void fConnect::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (isMinimized() || m_inResize)
    return;
  m_inResize = true;
  // The splitter keeps its place; the properties take the change in height.
  layout()->activate();
  float Y = m_activated ? splitterTop() : float(kDesignSplitter);
  SizeControls(Y);
  m_inResize = false;
}

void fConnect::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (m_activated)
    return;
  m_activated = true;
  m_toolbar->repaint();
  fitFirstSize();
  mainMod::CenterForm(this);
  // The grids' scroll bars follow their new sizes before the columns are fitted.
  for (QTableWidget *g : m_grid) {
    g->doItemsLayout();
    QCoreApplication::sendPostedEvents(g, QEvent::LayoutRequest);
  }
  FlexEdit::FitColumn(m_grid[0], 1, 200);
  FlexEdit::FitColumn(m_grid[1], 2, 200);
}

void fConnect::closeEvent(QCloseEvent *event) {
  // The close box only hides the window; the caller reads the results.
  CommitCellEdit();
  event->ignore();
  hide();
}
