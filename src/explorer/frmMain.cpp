#include "frmMainInternal.h"

#include "AbSplash.h"
#include "ExplorerConnection.h"
#include "ExplorerDispatcher.h"
#include "ExplorerGrids.h"
#include "ExplorerHost.h"
#include "ExplorerMenus.h"
#include "ExplorerTreeView.h"
#include "ExplorerSeams.h"
#include "FlexEdit.h"
#include "GridHelpers.h"
#include "RowCacheModel.h"
#include "INIbas.h"
#include "bObjDmo.h"
#include "bSvrIni.h"
#include "cLang.h"
#include "DmoServerList.h"
#include "fCredits.h"
#include "fDBL_clk.h"
#include "fExtern.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModStart.h"
#include "mainModUtil.h"
#include "Twips.h"
#include "fLang.h"
#include "fResult.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace frmMainDetail {

int settingNumber(AppSettingId id) {
  bool ok = false;
  const int v = INIbas::ReadSetting(id).trimmed().toInt(&ok);
  return ok ? v : 0;
}

void hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void normalCursor() { mainMod::NormalCursor(); }

QString withExeName(const QString &text) {
  return mainMod::ReplaceTokens(text, {QStringLiteral("1%")}, {mainMod::ExeBaseName()});
}

} // namespace frmMainDetail

using namespace frmMainDetail;

namespace {

constexpr int kDesignWidth = 7500;  // twips
constexpr int kDesignHeight = 5400; // twips
constexpr int kInfoWidth0 = 2775;   // twips
// The panes keep this far from the window's edges; a drag may go nearer
// before the layout applies the limit.
constexpr int kPaneMargin = 1500; // twips
constexpr int kDragMargin = 500;  // twips
constexpr int kGap = 50;          // twips between the panes and the boxes

const QString kSection = QStringLiteral("EXTERNAL");

using Twips::ToPixels;

frmMain *s_instance = nullptr;

QIcon appIcon() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x2a, 0x5d, 0x8f));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(34);
  p.setFont(f);
  p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("S7"));
  return QIcon(pm);
}


} // namespace

frmMain::frmMain(QWidget *parent) : QMainWindow(parent) {
  s_instance = this;
  new explorer::ExplorerHost(this);
  setObjectName(QStringLiteral("frmMain"));
  setWindowIcon(appIcon());
  buildControls();
  m_grids = std::make_unique<ExplorerGrids>(*this);
  m_connection = std::make_unique<ExplorerConnection>(*this, *m_grids);
  m_tree = std::make_unique<ExplorerTreeView>(*this, *m_grids, *m_connection,
                                              [this](bool connected) { setConnectionMenuStates(connected); });
  m_dispatcher = std::make_unique<ExplorerDispatcher>(*this, *m_grids, *m_connection);
  m_menus = std::make_unique<ExplorerMenus>(*this);
  buildMenus();
  resize(ToPixels(kDesignWidth), ToPixels(kDesignHeight));
}

frmMain::~frmMain() {
  if (s_instance == this)
    s_instance = nullptr;
  // The parts go before the controls whose events reach them.
  m_menus.reset();
  m_dispatcher.reset();
  m_tree.reset();
  m_connection.reset();
  m_grids.reset();
}

frmMain *frmMain::Instance() { return s_instance; }

void frmMain::buildControls() {
  auto *central = new QWidget(this);
  central->setObjectName(QStringLiteral("frmMainClient"));
  setCentralWidget(central);

  m_tView = new ExplorerTree(this);
  m_tView->setObjectName(QStringLiteral("tView"));
  m_tView->setHeaderHidden(true);
  m_tView->setColumnCount(1);
  m_tView->setUniformRowHeights(true);
  // Whole captions, with a scroll bar when the pane is narrower than them.
  m_tView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_tView->header()->setStretchLastSection(false);
  connect(m_tView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { tView_NodeClick(node); });
  connect(m_tView, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem *node) { m_tree->tView_Collapse(node); });
  connect(m_tView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *) { tView_DblClick(); });

  // A model the view paints on demand: a folder of thousands of objects
  // costs only the rows that show.
  m_flex = new ExplorerGrid(this);
  m_flex->setObjectName(QStringLiteral("Flex"));
  m_model = new RowCacheModel(this);
  m_flex->setModel(m_model);
  m_flex->setItemDelegate(new FlexEdit::PictureDelegate(m_flex));
  m_flex->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_flex->setSelectionMode(QAbstractItemView::ContiguousSelection);
  m_flex->setSelectionBehavior(QAbstractItemView::SelectItems);
  m_flex->setWordWrap(false);
  m_flex->setTextElideMode(Qt::ElideRight);
  // The horizontal header is the grid's fixed row; rows carry no numbers.
  m_flex->verticalHeader()->hide();
  m_flex->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_flex->verticalHeader()->setDefaultSectionSize(m_flex->fontMetrics().height() + 6);
  m_flex->horizontalHeader()->setHighlightSections(false);
  m_flex->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

  // The error-log view takes the grid's place while the grid is hidden.
  m_rtf = new QPlainTextEdit;
  m_rtf->setObjectName(QStringLiteral("rtf"));
  m_rtf->setReadOnly(true);
  m_rtf->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_rtf->hide();
  auto *right = new QWidget;
  right->setObjectName(QStringLiteral("fraGrid"));
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  rightLayout->addWidget(m_flex);
  rightLayout->addWidget(m_rtf);

  // Dragging shows a bar that may come within kDragMargin of an edge; on
  // release SizeControls keeps the panes kPaneMargin away.
  m_panes = new QSplitter(Qt::Horizontal);
  m_panes->setObjectName(QStringLiteral("splPanes"));
  m_panes->setOpaqueResize(false);
  m_panes->setChildrenCollapsible(false);
  m_panes->addWidget(m_tView);
  m_panes->addWidget(right);
  m_panes->setStretchFactor(0, 0);
  m_panes->setStretchFactor(1, 1);
  m_tView->setMinimumWidth(ToPixels(kDragMargin));
  right->setMinimumWidth(std::max(1, ToPixels(kDragMargin) - m_panes->handleWidth()));
  m_panes->handle(1)->setObjectName(QStringLiteral("imgSplitter"));
  m_panes->handle(1)->installEventFilter(this);
  connect(m_panes, &QSplitter::splitterMoved, this, [this](int pos, int) { splitterMoved(pos); });

  for (int i = 0; i < 3; ++i) {
    m_txtUserInfo[i] = new QLineEdit;
    m_txtUserInfo[i]->setObjectName(QStringLiteral("txtUserInfo(%1)").arg(i));
    m_txtUserInfo[i]->setReadOnly(true);
    QPalette pal = m_txtUserInfo[i]->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    pal.setColor(QPalette::Text, pal.color(QPalette::ButtonText));
    m_txtUserInfo[i]->setPalette(pal);
  }
  m_txtUserInfo[0]->setFixedWidth(ToPixels(kInfoWidth0));

  // Tree and grid on top; the database box, then the login boxes, above the
  // status bar. A hidden box gives its place to what is above it.
  const int gap = ToPixels(kGap);
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, gap, gap, gap);
  layout->setSpacing(0);
  layout->addWidget(m_panes, 1);
  layout->addSpacing(gap);
  layout->addWidget(m_txtUserInfo[2]);
  auto *logins = new QHBoxLayout;
  logins->setSpacing(gap);
  logins->addWidget(m_txtUserInfo[0]);
  logins->addWidget(m_txtUserInfo[1], 1);
  layout->addLayout(logins);

  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("stbMain"));
  for (int i = 0; i < 2; ++i) {
    m_panel[i] = new QLabel(bar);
    m_panel[i]->setObjectName(QStringLiteral("Panel(%1)").arg(i + 1));
    bar->addWidget(m_panel[i], i == 0 ? 1 : 2);
  }
  m_panel[0]->setText(QStringLiteral("Ready"));
  m_panes->setSizes({ToPixels(2500), ToPixels(kDesignWidth - 2500)});
}

void frmMain::buildMenus() {
  struct Item {
    int index;
    bool separator;
  };
  const auto make = [this](int menu, const char *prefix, QAction **target, std::initializer_list<Item> items) {
    m_mnu[menu] = menuBar()->addMenu(QString());
    m_mnu[menu]->setObjectName(QStringLiteral("mnu(%1)").arg(menu));
    for (const Item &it : items) {
      QAction *a = it.separator ? m_mnu[menu]->addSeparator() : m_mnu[menu]->addAction(QString());
      a->setObjectName(QStringLiteral("%1(%2)").arg(QString::fromLatin1(prefix), QString::number(it.index)));
      target[it.index] = a;
    }
  };
  make(0, "mnuF", m_mnuF, {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}, {6, false},
                          {8, true}, {9, false}});
  make(1, "mnuT", m_mnuT, {{0, false}, {1, false}, {2, false}, {5, true}, {6, false}, {7, false}, {10, true},
                          {11, false}, {13, true}, {14, false}, {15, false}});
  make(2, "mnuInfo", m_mnuInfo, {{0, false}, {2, false}, {3, false}, {10, true}, {13, false}, {14, false},
                                {15, false}});
  for (int i = 0; i < 10; ++i)
    if (m_mnuF[i] && !m_mnuF[i]->isSeparator())
      connect(m_mnuF[i], &QAction::triggered, this, [this, i] { mnuF_Click(i); });
  for (int i = 0; i < 16; ++i) {
    if (m_mnuT[i] && !m_mnuT[i]->isSeparator())
      connect(m_mnuT[i], &QAction::triggered, this, [this, i] { mnuT_Click(i); });
    if (m_mnuInfo[i] && !m_mnuInfo[i]->isSeparator())
      connect(m_mnuInfo[i], &QAction::triggered, this, [this, i] { mnuInfo_Click(i); });
  }
  m_mnuT[15]->setText(QStringLiteral(">>>"));
  // Disabled at design; the connection enables them.
  setConnectionMenuStates(false);
}

bool frmMain::MenuItemBuilt(QChar menu, int index) {
  if (menu == u'F' && index == 5)
    return bool(explorer::Seams::get().newQueryWindow);
  if (menu == u'F' && index == 6)
    return bool(explorer::Seams::get().bulkCopyWindow);
  return true;
}

void frmMain::setConnectionMenuStates(bool connected) {
  for (int i : {3, 5, 6})
    m_mnuF[i]->setEnabled(connected && MenuItemBuilt(u'F', i));
  m_mnuInfo[0]->setEnabled(connected);
}

QAction *frmMain::MenuItem(QChar menu, int index) const {
  if (index < 0)
    return nullptr;
  switch (menu.unicode()) {
  case 'F':
    return index < 10 ? m_mnuF[index] : nullptr;
  case 'T':
    return index < 16 ? m_mnuT[index] : nullptr;
  case 'I':
    return index < 16 ? m_mnuInfo[index] : nullptr;
  default:
    return nullptr;
  }
}

QLabel *frmMain::StatusPanel(int index) const {
  return index == 1 || index == 2 ? m_panel[index - 1] : nullptr;
}

// ---------------------------------------------------------------- load

void frmMain::Form_Load() {
  gGridSort = 0;
  QDir::setCurrent(mainMod::ProgramFolder());
  // One instance per user: a second one ends before it shows or writes anything.
  if (!mainMod::AcquireInstanceLock())
    std::exit(0);
  gMinWidth = Twips::FromPixels(width());
  gMinHeight = Twips::FromPixels(height());
  setMinimumSize(width(), height());

  mainMod::gCurServer = INIbas::ReadSetting(AppSettingId::ConnectLastServerName);
  mainMod::gLanguage = INIbas::ReadSetting(AppSettingId::ConnectLcid);
  if (mainMod::gLanguage.trimmed().isEmpty() || mainMod::FindLanguageFile(mainMod::gLanguage).isEmpty())
    mainMod::gLanguage = QStringLiteral("English");
  ApplyLanguage();

  if (INIbas::ReadSetting(AppSettingId::DefaultShowAll).trimmed().isEmpty())
    INIbas::WriteSetting(AppSettingId::DefaultShowAll, QStringLiteral("1"));

  restorePlacement();
  SetUserInfoVisibility();
  ResetTree();
  show();
  m_loaded = true;
  Form_Resize();
  m_grids->emptyGrid();

  if (settingNumber(AppSettingId::ConnectWelcome) != 3) {
    INIbas::WriteSetting(AppSettingId::ConnectWelcome, QStringLiteral("3"));
    QApplication::beep();
    normalCursor();
    mnuInfo_Click(2);
  }
  AutoConnect();
}

void frmMain::restorePlacement() {
  if (settingNumber(AppSettingId::PositionMaximized) == 2) {
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  int left = settingNumber(AppSettingId::PositionLeft);
  int top = settingNumber(AppSettingId::PositionTop);
  int w = settingNumber(AppSettingId::PositionWidth);
  int h = settingNumber(AppSettingId::PositionHeight);
  const QScreen *screen = QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
  if (left == 0)
    left = 1000;
  if (top == 0)
    top = 1000;
  if (left > Twips::FromPixels(screenSize.width()))
    left = 1000;
  if (top > Twips::FromPixels(screenSize.height()))
    top = 1000;
  if (w == 0)
    w = 8150;
  if (h == 0)
    h = 6200;
  move(ToPixels(left), ToPixels(top));
  resize(std::max(ToPixels(w), minimumWidth()), std::max(ToPixels(h), minimumHeight()));
}

void frmMain::ApplyLanguage() {
  mainMod::LoadHelpFileSetting();
  // Qt's own dialogs and buttons speak the chosen language too.
  mainMod::LoadQtTranslations(mainMod::gLanguage);

  using mainMod::GetText;
  m_mnu[0]->setTitle(GetText(985));
  m_mnuF[0]->setText(GetText(700));
  m_mnuF[1]->setText(GetText(701));
  m_mnuF[3]->setText(GetText(6));
  m_mnuF[5]->setText(GetText(984));
  m_mnuF[6]->setText(GetText(983));
  m_mnuF[9]->setText(GetText(9));
  m_mnu[1]->setTitle(GetText(2750));
  m_mnuT[0]->setText(withExeName(GetText(336)));
  m_mnuT[1]->setText(GetText(2751));
  m_mnuT[2]->setText(GetText(996));
  m_mnuT[6]->setText(GetText(981));
  m_mnuT[7]->setText(GetText(980));
  m_mnuT[11]->setText(GetText(466));
  m_mnuT[14]->setText(GetText(2880));
  m_mnu[2]->setTitle(GetText(986));
  m_mnuInfo[0]->setText(GetText(989));
  m_mnuInfo[2]->setText(GetText(987));
  m_mnuInfo[3]->setText(withExeName(GetText(1000)));
  m_mnuInfo[13]->setText(withExeName(GetText(1004)));
  m_mnuInfo[14]->setText(GetText(1991));
  m_mnuInfo[15]->setText(GetText(988));
  m_panel[0]->setText(GetText(2999));
  ShowConnectionInfo();
}

// ---------------------------------------------------------------- layout

void frmMain::SizeControls(float &X) {
  // The window's own width; its frame belongs to the window manager.
  const int width = Twips::FromPixels(this->width());
  if (!(windowState() & Qt::WindowMinimized)) {
    if (X < kPaneMargin)
      X = kPaneMargin;
    if (X > width - kPaneMargin)
      X = float(width - kPaneMargin);
  }
  const int tree = std::max(0, ToPixels(X));
  const int rest = std::max(0, m_panes->width() - m_panes->handleWidth() - tree);
  m_panes->setSizes({tree, rest});
}

void frmMain::splitterMoved(int position) {
  float x = float(Twips::FromPixels(position));
  SizeControls(x);
}

void frmMain::Form_Resize() {
  if ((windowState() & Qt::WindowMinimized) || gInResize || !m_loaded)
    return;
  gInResize = true;
  if (Twips::FromPixels(width()) < gMinWidth || Twips::FromPixels(height()) < gMinHeight)
    resize(std::max(width(), ToPixels(gMinWidth)), std::max(height(), ToPixels(gMinHeight)));
  // The panes follow the window before the splitter is placed again.
  if (QLayout *l = centralWidget()->layout())
    l->activate();
  float x = float(Twips::FromPixels(m_panes->sizes().value(0)));
  SizeControls(x);
  // A grid pane grown wider gives its cut columns the room.
  if (m_grids && m_flex->isVisible())
    m_grids->fitColumns();
  gInResize = false;
}

void frmMain::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  Form_Resize();
}

bool frmMain::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_panes->handle(1)) {
    if (event->type() == QEvent::MouseButtonPress)
      gSplitterDragging = true;
    else if (event->type() == QEvent::MouseButtonRelease)
      gSplitterDragging = false;
  }
  return QMainWindow::eventFilter(watched, event);
}

void frmMain::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void frmMain::ShowHelp() { mainMod::ShowHelp(this); }

// ---------------------------------------------------------------- menus

void frmMain::mnuF_Click(int index) {
  switch (index) {
  case 0:
    RunObjectCommand(1, 95, QString(), {});
    break;
  case 1:
    DisconnectServer(false);
    break;
  case 3:
    RefreshTree();
    break;
  case 5:
    if (mainMod::IsConnectionLost(mainMod::gSQLServer.get()))
      DisconnectServer(true);
    else if (const auto &open = explorer::Seams::get().newQueryWindow)
      open(*this);
    break;
  case 6:
    if (mainMod::IsConnectionLost(mainMod::gSQLServer.get()))
      DisconnectServer(true);
    else if (const auto &open = explorer::Seams::get().bulkCopyWindow)
      open(*this);
    break;
  case 9:
    close();
    break;
  default:
    break;
  }
}

void frmMain::mnuT_Click(int index) {
  switch (index) {
  case 0: {
    fLang dlg(this);
    dlg.SetFrmMode(qint32(LanguageFormMode::Language));
    dlg.exec();
    if (dlg.Changed()) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      ApplyLanguage();
      if (IsConnected())
        RefreshTree();
      normalCursor();
    }
    break;
  }
  case 1: {
    bool changed = false;
    {
      fDBL_clk dlg(this);
      dlg.exec();
      changed = dlg.Changed();
    }
    SetUserInfoVisibility();
    SetDefaultAttachFolder();
    Form_Resize();
    if (IsConnected() && changed)
      BuildTree();
    break;
  }
  case 2: {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    cLang lang;
    lang.WriteRes2Ini(true, true);
    lang.WriteRes2Ini(false, true);
    normalCursor();
    mainMod::ShowInfo(this, mainMod::GetText(995));
    ApplyLanguage();
    break;
  }
  case 6:
    runNetworkUtility(false);
    break;
  case 7:
    runNetworkUtility(true);
    break;
  case 11: {
    if (m_flex->isHidden() || m_model->rowCount() < 1)
      break;
    const int col = std::max(0, m_flex->currentIndex().column());
    const QString header = m_model->headerData(col, Qt::Horizontal).toString();
    fLang dlg(this);
    dlg.SetColumnName(header);
    dlg.SetCurrentSort(qint16(gGridSort));
    dlg.SetFrmMode(qint32(LanguageFormMode::SortOrder));
    dlg.exec();
    if (dlg.Changed()) {
      gGridSort = dlg.CurrentSort();
      m_grids->sortGrid(col, gGridSort);
    }
    break;
  }
  case 14: {
    fExtern dlg(this);
    dlg.exec();
    break;
  }
  case 15:
    RunExternalTool();
    break;
  default:
    break;
  }
}

void frmMain::mnuInfo_Click(int index) {
  switch (index) {
  case 0:
    if (mainMod::IsConnectionLost(mainMod::gSQLServer.get()))
      DisconnectServer(true);
    else
      showEngineVersion();
    break;
  case 2:
    ShowInfoTextFile(1);
    break;
  case 3:
    ShowInfoTextFile(2);
    break;
  case 13:
    ShowInfoTextFile(0);
    break;
  case 14: {
    fCredits dlg(this);
    dlg.exec();
    break;
  }
  case 15:
    AbSplash::About(this, QString(), QString());
    break;
  default:
    break;
  }
}

void frmMain::showEngineVersion() {
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!server)
    return;
  // The network library is left out when it cannot be read.
  QString library;
  try {
    const QString master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
    const SQLDMO::QueryResultsPtr result = server->Databases().Item(1)->ConnectionNetworkLibrary(master);
    library = result->GetColumnString(1, 1).trimmed();
  } catch (...) {
  }
  QString text;
  try {
    text = mainMod::GetServerVersionText() + QStringLiteral(" Ver. ") + QString::number(server->VersionMajor()) +
           u'.' + QString::number(server->VersionMinor()) + u'\n' + server->VersionString();
  } catch (const SQLDMO::Error &err) {
    mainMod::ShowError(this, err.Number(), err.Description());
    return;
  }
  if (!library.isEmpty())
    text += QStringLiteral("\nNetwork Library: ") + library;
  mainMod::ShowInfo(this, text);
}

void frmMain::runNetworkUtility(bool server) {
  // The client's network settings are FreeTDS's; the local server's are its
  // settings file, which a server on another host keeps to itself.
  QString file;
  if (server) {
    file = SQLDMO::localServerSettingsFile(IsConnected() ? mainMod::gSQLServer->Name() : QString());
    if (!file.isEmpty() && !QFileInfo::exists(file)) {
      QSaveFile f(file);
      if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        f.write("# Settings of the local server, read when it starts.\n"
                "# port = 1433\n"
                "# listen = 127.0.0.1\n");
        if (!f.commit())
          file.clear();
      } else {
        file.clear();
      }
    }
  } else {
    for (const QString &candidate :
         {QDir::homePath() + QStringLiteral("/.freetds.conf"), QStringLiteral("/etc/freetds/freetds.conf")})
      if (QFileInfo(candidate).isFile()) {
        file = candidate;
        break;
      }
  }
  if (!file.isEmpty()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file)); // a failure to start is ignored
    return;
  }
  if (!server)
    return;
  QString text = mainMod::GetText(1988);
  if (IsConnected()) {
    QString host;
    try {
      host = mainMod::gSQLServer->NetName();
    } catch (const SQLDMO::Error &) {
    }
    text = mainMod::ReplaceTokens(text, {QStringLiteral("1%")}, {host});
  }
  else
    text = mainMod::ReplaceTokens(text, {QStringLiteral("# 1% #")}, {QString()});
  mainMod::ShowInfo(this, text);
}

// ---------------------------------------------------------------- info files

void frmMain::ShowTextWindow(const QString &caption, const QString &text) {
  fResult w(this);
  w.WWrapVisible(false);
  w.SetText(text);
  w.setWindowTitle(caption);
  w.Action(fResult::TextView);
  normalCursor();
  w.exec();
}

void frmMain::ShowInfoTextFile(int which) {
  QString file;
  QString caption;
  switch (which) {
  case 0:
    file = mainMod::gLanguage.compare(QStringLiteral("Italiano"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("Leggimi.txt")
               : QStringLiteral("Readme.txt");
    caption = withExeName(mainMod::GetText(1004));
    break;
  case 1:
    file = QStringLiteral("Vantel-EULA.txt");
    caption = mainMod::ReplaceTokens(mainMod::GetText(1003), {QStringLiteral("1%")},
                                     {mainMod::ExeBaseName() + QStringLiteral(" - ") + mainMod::VersionText()});
    break;
  case 2:
    file = QStringLiteral("Depend.txt");
    caption = withExeName(mainMod::GetText(1000));
    break;
  default:
    return;
  }
  QString text;
  QFile f(QDir(mainMod::DataFolder()).filePath(file));
  if (f.open(QIODevice::ReadOnly))
    text = mainMod::DecodeTextBytes(f.readAll()).trimmed();
  if (text.isEmpty()) {
    if (which == 1) {
      text = withExeName(mainMod::GetText(1002)) + QStringLiteral("\n\n") +
             QStringLiteral("This program is provided \"as is\", without warranty of any kind, express or implied. "
                            "In no event shall the authors be liable for any claim, damages or other liability "
                            "arising from its use. You may use, copy, modify and distribute it under the terms "
                            "of the licence that came with it.");
    } else {
      text = mainMod::ReplaceTokens(mainMod::GetText(1001), {QStringLiteral("1%")}, {file});
    }
  }
  ShowTextWindow(caption, text);
}

// ---------------------------------------------------------------- external tools

QStringList frmMain::ExpandToolArguments(const QString &arguments) const {
  fExtern::Placeholders values;
  values.connected = IsConnected();
  if (values.connected) {
    values.server = ConnectedServerTrueName();
    values.login = ConnectedTrueLogin();
    const QTreeWidgetItem *node = m_tView->currentItem();
    if (KindOf(node) == NodeKind::Database) {
      values.databaseSelected = true;
      values.database = node->text(0);
    }
  }
  return fExtern::ExpandArguments(arguments, values);
}

bool frmMain::RunExternalToolNamed(const QString &name) {
  const QString value = INIbas::ReadIniValue(kSection, name, INIbas::SettingsFilePath());
  QString program;
  QString arguments;
  if (!fExtern::SplitToolValue(value, &program, &arguments))
    return false;
  const QStringList args = arguments.trimmed().isEmpty() ? QStringList() : ExpandToolArguments(arguments);
  QString error;
  if (fExtern::StartTool(program, args, &error))
    return true;
  QMessageBox::critical(this, mainMod::GetText(1986),
                        error + u'\n' +
                            mainMod::ReplaceTokens(mainMod::GetText(2898), {QStringLiteral("1%")},
                                                   {fExtern::CommandLineText(program, args)}));
  return false;
}

void frmMain::RunExternalTool() {
  const QString keys = INIbas::ListSectionKeys(kSection);
  if (keys.isEmpty())
    return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("mnuExternalTools"));
  const QStringList parts = keys.split(QStringLiteral("\u00A7"));
  for (int i = 0; i < parts.size(); ++i) {
    if (parts.at(i).trimmed().isEmpty())
      continue;
    QAction *a = menu.addAction(parts.at(i));
    a->setData(i + 1);
  }
  QAction *chosen = menu.exec(QCursor::pos());
  if (!chosen)
    return;
  RunExternalToolNamed(chosen->text());
}

// ---------------------------------------------------------------- unload

bool frmMain::CloseOtherForms() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  bool all = true;
  for (qsizetype i = windows.size() - 1; i >= 0; --i) {
    QPointer<QWidget> w = windows.at(i);
    // Through its own close: a window with unsaved work asks first, and a
    // busy one refuses.
    if (w && w != this && w->objectName() != u"frmMain" && w->isVisible() && !w->close())
      all = false;
  }
  return all;
}

void frmMain::savePlacement() {
  if (windowState() & Qt::WindowMinimized)
    return;
  INIbas::WriteSetting(AppSettingId::PositionLeft, QString::number(Twips::FromPixels(x())));
  INIbas::WriteSetting(AppSettingId::PositionTop, QString::number(Twips::FromPixels(y())));
  INIbas::WriteSetting(AppSettingId::PositionWidth, QString::number(Twips::FromPixels(width())));
  INIbas::WriteSetting(AppSettingId::PositionHeight, QString::number(Twips::FromPixels(height())));
  INIbas::WriteSetting(AppSettingId::PositionMaximized,
                       QString::number((windowState() & Qt::WindowMaximized) ? 2 : 0));
}

bool frmMain::Form_Unload() {
  if (m_unloaded)
    return true;
  // A window that keeps its work open keeps the program open too.
  if (!CloseOtherForms())
    return false;
  m_unloaded = true;
  mainMod::ReleaseServer();
  savePlacement();
  bSvrIni::RememberLastDatabase(gSelectedDatabase);
  INIbas::WriteSetting(AppSettingId::ConnectLastServerName, mainMod::gCurServer);
  return true;
}

void frmMain::closeEvent(QCloseEvent *event) {
  if (m_loaded && !Form_Unload()) {
    event->ignore();
    return;
  }
  event->accept();
}

// ---------------------------------------------------------------- connection

bool frmMain::IsConnected() const { return mainMod::gSQLServer != nullptr; }

QString frmMain::ConnectedServerTrueName() const {
  try {
    return mainMod::gSQLServer ? mainMod::gSQLServer->TrueName() : QString();
  } catch (...) {
    return QString();
  }
}

QString frmMain::ConnectedTrueLogin() const {
  try {
    return mainMod::gSQLServer ? mainMod::gSQLServer->TrueLogin() : QString();
  } catch (...) {
    return QString();
  }
}

// ---------------------------------------------------------------- the dispatcher's entry

void frmMain::RunObjectCommand(int command, int kind, const QString &dbName, const QStringList &args) {
  if (m_connection->Connecting())
    return;
  if (kind != 95 || (command != 1 && command != 3)) {
    m_dispatcher->dispatchCommand(command, kind, dbName, args);
    return;
  }
  switch (command) {
  case 1:
    m_connection->Connect();
    break;
  case 3:
    m_connection->Disconnect();
    break;
  default:
    // The server's windows (properties) come from the command table.
    host::current()->open(kind, command, dbName, args, this);
    break;
  }
}

// ---------------------------------------------------------------- the parts' members other code calls

void frmMain::AutoConnect() { m_connection->AutoConnect(); }
void frmMain::LoadServer() { m_connection->LoadServer(); }
void frmMain::DisconnectServer(bool bShowMessage) { m_connection->DisconnectServer(bShowMessage); }
void frmMain::ShowConnectionInfo() { m_connection->ShowConnectionInfo(); }
void frmMain::SetUserInfoVisibility() { m_connection->SetUserInfoVisibility(); }
void frmMain::SetDefaultAttachFolder() { m_connection->SetDefaultAttachFolder(); }
bool frmMain::GetSysObjSetting() { return m_connection->GetSysObjSetting(); }

void frmMain::ResetTree() { m_tree->ResetTree(); }
void frmMain::BuildTree() { m_tree->BuildTree(); }
void frmMain::RefreshTree() { m_tree->RefreshTree(); }
void frmMain::SelectLastDatabase() { m_tree->SelectLastDatabase(); }
void frmMain::tView_NodeClick(QTreeWidgetItem *node) { m_tree->tView_NodeClick(node); }
void frmMain::tView_DblClick() { m_tree->tView_DblClick(); }
QString frmMain::PaneKey() const { return m_tree->PaneKey(); }
void frmMain::RefreshLockNodes() { m_tree->RefreshLockNodes(); }
void frmMain::ShowAgentStatus() { m_tree->ShowAgentStatus(); }
QTreeWidgetItem *frmMain::FindNode(const QString &key) const { return m_tree->FindNode(key); }
QString frmMain::NodeKey(const QTreeWidgetItem *node) { return ExplorerTreeView::NodeKey(node); }
QString frmMain::NodeTag(const QTreeWidgetItem *node) { return ExplorerTreeView::NodeTag(node); }
NodeKind frmMain::KindOf(const QTreeWidgetItem *node) { return ExplorerTreeView::KindOf(node); }
QList<QPair<QString, QString>> frmMain::ErrorLogNodeList(const SQLDMO::QueryResults &logs) {
  return ExplorerTreeView::ErrorLogNodeList(logs);
}

void frmMain::AgentCommand(int command, int kind, const QStringList &args) {
  m_dispatcher->AgentCommand(command, kind, args);
}
bool frmMain::CanKillProcess(qint32 spid, bool bAllowSystem) {
  return m_dispatcher->CanKillProcess(spid, bAllowSystem);
}
void frmMain::RegisteredRefresh(int eType, const QString &sDbName) {
  m_dispatcher->RegisteredRefresh(eType, sDbName);
}
void frmMain::ReInit() { BuildTree(); }
void frmMain::CallBackReattach() { gReattachNeeded = true; }
bool frmMain::ReattachIfNeeded() { return m_dispatcher->ReattachIfNeeded(); }

bool frmMain::CanEditPassword(const QString &login) const { return m_menus->CanEditPassword(login); }
void frmMain::Flex_DblClick() { m_menus->Flex_DblClick(); }

void frmMain::LoadUsersGrid(const QString &sDbName) { loadFolder(RefreshFolder::DatabaseUsers, sDbName); }
void frmMain::LoadRolesGrid(const QString &sDbName) { loadFolder(RefreshFolder::DatabaseRoles, sDbName); }
void frmMain::LoadTablesGrid(const QString &sDbName) { loadFolder(RefreshFolder::Tables, sDbName); }
void frmMain::LoadViewsGrid(const QString &sDbName) { loadFolder(RefreshFolder::Views, sDbName); }
void frmMain::LoadProceduresGrid(const QString &sDbName) { loadFolder(RefreshFolder::StoredProcedures, sDbName); }
void frmMain::LoadRulesGrid(const QString &sDbName) { loadFolder(RefreshFolder::Rules, sDbName); }
void frmMain::LoadDefaultsGrid(const QString &sDbName) { loadFolder(RefreshFolder::Defaults, sDbName); }
void frmMain::LoadDatatypesGrid(const QString &sDbName) { loadFolder(RefreshFolder::UserDefinedDatatypes, sDbName); }
void frmMain::loadFolder(RefreshFolder folder, const QString &db) { m_grids->fillFolder(folder, db, false); }
void frmMain::LoadLoginsGrid() { m_grids->LoadLoginsGrid(); }
void frmMain::LoadBackupDevicesGrid() { m_grids->LoadBackupDevicesGrid(); }
void frmMain::LoadProcessesGrid() { m_grids->LoadProcessesGrid(); }
void frmMain::LoadConnectedUsersGrid(const QString &dbName) { m_grids->LoadConnectedUsersGrid(dbName); }
void frmMain::GetSelectedRowRange(int &first, int &last) const { m_grids->GetSelectedRowRange(first, last); }
