#include "fDBL_clk.h"
#include "Twips.h"

#include "FlexEdit.h"
#include "INIbas.h"
#include "bMask.h"
#include "b4FoldFS.h"
#include "bSvrIni.h"
#include "fBr4Fold.h"
#include "gServer.h"
#include "cOpen.h"
#include "dlgFont.h"
#include "mainMod.h"
#include "mainModStart.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kDoubleClickTab = 0;
constexpr int kDefaultsTab = 1;
constexpr int kServerTab = 2;

// Dialogs of dialog rows.
constexpr int kDlgHelpFile = 0;
constexpr int kDlgFont = 4;
constexpr int kDlgSqlFolder = 5;
constexpr int kDlgHhcFolder = 6;

struct Choice {
  int number;
  int textId;          // -1: the literal below
  const char *literal; // fixed texts of the database list
};

struct KindCommands {
  int kind;
  std::vector<Choice> items;
};

// The commands a double click may run, per object kind.
const std::vector<KindCommands> &commandTable() {
  static const std::vector<KindCommands> table = {
      {100, {{1, 30, nullptr}, {3, 31, nullptr}, {4, 1421, nullptr}, {6, 8, nullptr}, {8, -1, "Backup Database"},
             {9, -1, "Restore Database"}, {10, -1, "Truncate Log"}, {14, -1, "CheckPoint Database"},
             {16, 400, nullptr}, {18, 1200, nullptr}, {19, 465, nullptr}, {21, 1120, nullptr}, {23, 16, nullptr}}},
      {200, {{1, 15, nullptr}, {3, 8, nullptr}, {5, 501, nullptr}, {7, 2792, nullptr}, {8, 2793, nullptr},
             {10, 16, nullptr}}},
      {300, {{1, 18, nullptr}, {3, 221, nullptr}, {4, 19, nullptr}, {5, 2794, nullptr}, {6, 2796, nullptr},
             {8, 8, nullptr}, {10, 400, nullptr}, {11, 501, nullptr}, {13, 599, nullptr}, {14, 222, nullptr},
             {15, 223, nullptr}, {16, 224, nullptr}, {18, 1149, nullptr}, {20, 1501, nullptr}, {21, 1600, nullptr},
             {22, 979, nullptr}, {24, 16, nullptr}}},
      {400, {{1, 45, nullptr}, {3, 8, nullptr}, {5, 16, nullptr}}},
      {500, {{1, 40, nullptr}, {3, 8, nullptr}, {5, 43, nullptr}, {7, 16, nullptr}}},
      {600, {{1, 25, nullptr}, {3, 8, nullptr}, {5, 400, nullptr}, {6, 501, nullptr}, {8, 599, nullptr},
             {9, 1501, nullptr}, {10, 157, nullptr}, {12, 16, nullptr}, {13, 23, nullptr}, {15, 2090, nullptr}}},
      {800, {{1, 600, nullptr}, {2, 602, nullptr}, {4, 8, nullptr}, {6, 19, nullptr}, {7, 2794, nullptr},
             {8, 2796, nullptr}, {10, 400, nullptr}, {11, 501, nullptr}, {13, 599, nullptr}, {14, 1501, nullptr},
             {15, 156, nullptr}, {16, 979, nullptr}, {18, 16, nullptr}, {19, 23, nullptr}}},
      {900, {{1, 70, nullptr}, {3, 8, nullptr}, {5, 16, nullptr}}},
      {1000, {{1, 550, nullptr}, {3, 8, nullptr}, {5, 400, nullptr}, {7, 599, nullptr}, {8, 16, nullptr}}},
      {1610, {{1, 2111, nullptr}, {3, 400, nullptr}, {5, 8, nullptr}, {7, 16, nullptr}}},
      {1620, {{1, 2110, nullptr}, {3, 400, nullptr}, {5, 8, nullptr}, {7, 16, nullptr}}},
      {1630, {{1, 2112, nullptr}, {3, 2113, nullptr}, {4, 2114, nullptr}, {6, 2116, nullptr}, {7, 2115, nullptr},
              {9, 2660, nullptr}, {10, 400, nullptr}, {12, 8, nullptr}, {14, 16, nullptr}}},
      {1800, {{1, 540, nullptr}, {3, 8, nullptr}, {5, 400, nullptr}, {7, 599, nullptr}, {8, 16, nullptr}}},
      {1900, {{1, 538, nullptr}, {3, 8, nullptr}, {5, 400, nullptr}, {7, 599, nullptr}, {8, 16, nullptr}}},
  };
  return table;
}

// The option lists of tab 2, in list order.
const std::vector<Choice> &optionTable(int list) {
  static const std::vector<Choice> lists[6] = {
      {{0, 1550, nullptr}, {2, 1552, nullptr}, {1, 1551, nullptr}},
      {{0, 2800, nullptr}, {1, 2801, nullptr}},
      {{0, 2877, nullptr}, {2, 2876, nullptr}, {1, 2875, nullptr}, {3, 2878, nullptr}},
      {{0, 134, nullptr}, {1, 1552, nullptr}, {2, 136, nullptr}},
      {{0, 134, nullptr}, {1, 1552, nullptr}, {2, 136, nullptr}},
      {{0, 134, nullptr}, {1, 135, nullptr}, {2, 136, nullptr}},
  };
  static const std::vector<Choice> none;
  return list >= 0 && list < 6 ? lists[list] : none;
}

QString choiceText(const Choice &c) {
  return c.textId >= 0 ? mainMod::GetText(c.textId) : QString::fromLatin1(c.literal);
}

// The numeric value of a stored text (0 when it is not a number).
int storedNumber(const QString &text) {
  bool ok = false;
  const qint32 n = bMask::TextToLong(text.trimmed(), &ok);
  return ok ? n : 0;
}

int storedNumber(AppSettingId id) { return storedNumber(INIbas::ReadSetting(id)); }

PropertyRow makeRow(const QString &caption, const QVariant &value, CellEditKind kind, int maxLength) {
  PropertyRow r;
  r.Caption = caption;
  r.Value = value;
  r.EditKind = static_cast<qint32>(kind);
  r.MaxLength = static_cast<qint16>(maxLength);
  return r;
}

QString fontSettingValue(FontSettingId id) { return INIbas::GetFontSetting(id); }

} // namespace

fDBL_clk::fDBL_clk(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fDBL_clk"));
  buildControls();
  LoadPreferences();
  mainMod::CenterForm(this);
}

void fDBL_clk::buildControls() {
  using mainMod::GetText;
  setWindowTitle(GetText(2760));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Design size 7830 x 4545 twips.
  resize(Twips::ToPixels(7830), Twips::ToPixels(4545));
  setMinimumSize(size());

  m_bar = new QToolBar(this);
  m_bar->setObjectName(QStringLiteral("tBar"));
  QStyle *st = style();
  const auto add = [&](const char *key, QStyle::StandardPixmap icon, const QString &tip) {
    QAction *a = m_bar->addAction(st->standardIcon(icon), QString());
    a->setObjectName(QString::fromLatin1(key));
    a->setToolTip(tip);
    return a;
  };
  m_btnEnd = add("End", QStyle::SP_DialogCloseButton, GetText(997));
  m_btnRefresh = add("Refresh", QStyle::SP_BrowserReload, GetText(6));
  m_btnFit = add("FitGrid", QStyle::SP_ToolBarHorizontalExtensionButton, GetText(687));
  m_btnDefault = add("Default", QStyle::SP_DialogResetButton, GetText(124));
  m_btnSave = add("Save", QStyle::SP_DialogSaveButton, QString());
  m_btnSave->setText(GetText(29).remove(u'&'));
  m_btnSave->setToolTip(QString());

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tabStrip"));
  const int tabTexts[3] = {2761, 2762, 2767};
  for (int i = 0; i < 3; ++i) {
    m_frame[i] = new QFrame;
    m_frame[i]->setObjectName(QStringLiteral("fra(%1)").arg(i));
    m_grid[i] = new QTableWidget(m_frame[i]);
    m_grid[i]->setObjectName(QStringLiteral("Flex(%1)").arg(i));
    auto *l = new QVBoxLayout(m_frame[i]);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(m_grid[i]);
    m_tabs->addTab(m_frame[i], GetText(tabTexts[i]));
  }
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(m_bar);
  layout->addWidget(m_tabs, 1);
  // Every tab shows without scroll arrows; the design size stays the minimum.
  const int frame = m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  const int tabsWidth = m_tabs->tabBar()->sizeHint().width() + 2 * (4 + frame);
  if (tabsWidth > width())
    resize(tabsWidth, height());
  mainMod::FitCaption(this);

  m_editor = new CellEditor(this);
  for (int i = 0; i < 3; ++i)
    m_editor->AddGrid(m_grid[i]);
  m_editor->RowCount = [this](int g) { return int(m_rows[g].size()); };
  m_editor->RowAt = [this](int g, int r) -> PropertyRow & { return m_rows[g][size_t(r)].Row; };
  m_editor->EditTypeAt = [this](int g, int r) { return static_cast<RowEditType>(m_rows[g][size_t(r)].EditType); };
  m_editor->LockedAt = [this](int g, int r) { return displayLocked(g, r); };
  m_editor->ListItemsAt = [this](int g, int r) {
    const PreferenceRow &row = m_rows[g][size_t(r)];
    return g == kDoubleClickTab ? FillCommandList(row.Kind) : FillOptionList(row.Kind);
  };
  m_editor->Validate = [this](int g, int r, QString &t) { return validate(g, r, t); };
  m_editor->Dependencies = [this](int g, int r) { dependencies(g, r); };
  m_editor->DoubleClick = [this](int g, int r) { doubleClick(g, r); };
  m_editor->SaveEnabled = [this](bool on) { m_btnSave->setEnabled(on); };

  connect(m_btnEnd, &QAction::triggered, this, [this] { hide(); done(QDialog::Rejected); });
  connect(m_btnRefresh, &QAction::triggered, this, [this] {
    CommitCellEdit();
    LoadPreferences();
  });
  connect(m_btnFit, &QAction::triggered, this, [this] {
    CommitCellEdit();
    for (QTableWidget *g : m_grid)
      FlexEdit::FitColumn(g, 2, 200);
  });
  connect(m_btnDefault, &QAction::triggered, this, &fDBL_clk::ResetDefaults);
  connect(m_btnSave, &QAction::triggered, this, &fDBL_clk::SavePreferences);
  connect(m_tabs, &QTabWidget::tabBarClicked, this, [this](int) { CommitCellEdit(); });
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) {
    if (i >= 0 && i < 3) {
      fitOnce(i);
      m_grid[i]->setFocus();
    }
  });
  auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  connect(next, &QShortcut::activated, this, [this] {
    CommitCellEdit();
    selectTab((m_tabs->currentIndex() + 1) % m_tabs->count());
  });
}

void fDBL_clk::fitOnce(int grid) {
  // A grid has its real size only once its tab has been shown.
  QTableWidget *g = m_grid[grid];
  if (m_fitted[grid] || !g->isVisible())
    return;
  m_fitted[grid] = true;
  g->setColumnWidth(1, g->width() / 2);
  FlexEdit::FitColumn(g, 2, 200);
}

void fDBL_clk::selectTab(int index) {
  m_tabs->setCurrentIndex(index);
  m_grid[index]->setFocus();
}

// ---------------------------------------------------------------- loading

void fDBL_clk::LoadPreferences() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  m_btnSave->setEnabled(false);
  m_editor->SetDirty(false);
  for (auto &rows : m_rows)
    rows.clear();
  loadServerTab();
  loadDefaultsTab();
  loadDoubleClickTab();
  for (int i = 0; i < 3; ++i)
    FillGrid(i);
  mainMod::NormalCursor();
}

void fDBL_clk::loadServerTab() {
  using mainMod::GetText;
  // The data root comes from the connected server; with no connection the
  // folder rows cannot be edited.
  m_dataRoot.clear();
  m_dataRootOk = false;
  if (mainMod::gSQLServer) {
    try {
      m_dataRoot = mainMod::gSQLServer->Registry().SQLDataRoot();
      m_dataRootOk = true;
    } catch (...) {
      m_dataRootOk = false; // no rights or no connection: the rows stay locked
    }
  }
  const QString server = mainMod::gCurServer;
  struct RowDef {
    int caption;
    ServerSettingId id;
  };
  const RowDef rowDefs[4] = {{2805, ServerSettingId::UserData},
                         {2806, ServerSettingId::UserLog},
                         {2807, ServerSettingId::UserBck},
                         {10, ServerSettingId::DefDir}};
  auto &rows = m_rows[kServerTab];
  for (int i = 0; i < 4; ++i) {
    PreferenceRow row;
    const QString stored = bSvrIni::ReadServerSetting(server, rowDefs[i].id);
    row.SettingId = static_cast<qint32>(rowDefs[i].id);
    row.EditType = static_cast<qint32>(RowEditType::Dialog);
    row.Kind = static_cast<qint16>(i == 3 ? 9 : i + 1);
    if (m_dataRootOk) {
      QString root = m_dataRoot;
      if (i == 2 && !root.endsWith(u'\\'))
        root += u'\\';
      else if (i != 2)
        root += u'\\';
      row.DefaultValue = root;
    } else {
      row.Locked = true;
      row.DefaultValue = GetText(13);
    }
    const QString shown = (stored.isEmpty() && !row.Locked) ? row.DefaultValue.toString() : stored;
    row.Row = makeRow(GetText(rowDefs[i].caption), shown, CellEditKind::Text, 0);
    rows.push_back(row);
  }
  PreferenceRow last;
  last.SettingId = static_cast<qint32>(ServerSettingId::MruSetLastDb);
  last.DefaultValue = false;
  last.Row = makeRow(GetText(2820), storedNumber(bSvrIni::ReadServerSetting(server, ServerSettingId::MruSetLastDb)) != 0,
                     CellEditKind::Check, 0);
  rows.push_back(last);
}

void fDBL_clk::loadDefaultsTab() {
  using mainMod::GetText;
  auto &rows = m_rows[kDefaultsTab];
  const auto listRow = [&](int caption, AppSettingId id, int list) {
    PreferenceRow row;
    row.SettingId = static_cast<qint32>(id);
    row.EditType = static_cast<qint32>(RowEditType::List);
    row.Kind = static_cast<qint16>(list);
    row.DefaultValue = 0;
    row.Row = makeRow(GetText(caption), QString(), CellEditKind::Text, 0);
    row.Row.Value = OptionText(storedNumber(id), list, row, true);
    rows.push_back(row);
  };
  const auto intRow = [&](const QString &caption, AppSettingId id, int maxLength, int low, int high, int fallback) {
    PreferenceRow row;
    row.SettingId = static_cast<qint32>(id);
    row.DefaultValue = fallback;
    int n = storedNumber(id);
    if (high > 0 && (n < low || n > high))
      n = fallback;
    row.Row = makeRow(caption, n, CellEditKind::Integer, maxLength);
    rows.push_back(row);
  };
  const auto checkRow = [&](int caption, AppSettingId id, bool def, bool inverted = false) {
    PreferenceRow row;
    row.SettingId = static_cast<qint32>(id);
    row.DefaultValue = def;
    row.Kind = inverted ? -1 : 0;
    const bool set = storedNumber(id) != 0;
    row.Row = makeRow(GetText(caption), inverted ? !set : set, CellEditKind::Check, 0);
    rows.push_back(row);
  };
  const auto textRow = [&](int caption, AppSettingId id, const QString &shown, const QVariant &def, int maxLength,
                           int dialog) {
    PreferenceRow row;
    row.SettingId = static_cast<qint32>(id);
    row.DefaultValue = def;
    if (dialog >= 0) {
      row.EditType = static_cast<qint32>(RowEditType::Dialog);
      row.Kind = static_cast<qint16>(dialog);
    }
    row.Row = makeRow(GetText(caption), shown, CellEditKind::Text, maxLength);
    rows.push_back(row);
  };

  listRow(2765, AppSettingId::DefaultTblOpenAll, OpenAll);                          // 0
  intRow(GetText(2763), AppSettingId::DefaultQryMaxRowsTbl, 5, 1, 9999, 100);       // 1
  listRow(2766, AppSettingId::DefaultViewOpenAll, OpenAll);                         // 2
  intRow(GetText(2764), AppSettingId::DefaultQryMaxRowsView, 5, 1, 9999, 100);      // 3
  intRow(GetText(333), AppSettingId::DefaultSleep, 2, 1, 99, 15);                   // 4
  intRow(GetText(1561), AppSettingId::DefaultQryMaxRows, 6, 1, 99999, 2000);        // 5
  listRow(1555, AppSettingId::DefaultDetachMode, DetachMode);                       // 6
  {
    const QString stored = INIbas::ReadSetting(AppSettingId::DefaultBol);
    const QString help = mainMod::HelpFile();
    textRow(143, AppSettingId::DefaultBol, stored.isEmpty() ? help : stored, help, 0, kDlgHelpFile); // 7
  }
  checkRow(2817, AppSettingId::DefaultShowAll, false, true);                        // 8
  checkRow(138, AppSettingId::DefaultShowUserInfo, true);                           // 9
  checkRow(139, AppSettingId::DefaultShowUserDbMembership, true);                   // 10
  listRow(2795, AppSettingId::DefaultAutoSearchAttach, AttachFolder);               // 11
  checkRow(5, AppSettingId::ConnectSysObj, true);                                   // 12
  checkRow(2783, AppSettingId::ObjDefaultUseDb, false);                             // 13
  checkRow(2784, AppSettingId::ObjDefaultUseDbScript, false);                       // 14
  checkRow(2812, AppSettingId::DefaultObrVisible, false);                           // 15
  checkRow(2813, AppSettingId::DefaultObrPrefilled, false);                         // 16
  if (rows[15].Row.Value.toBool()) {
    INIbas::WriteSetting(AppSettingId::DefaultObrPrefilled, QStringLiteral("1"));
    rows[16].Row.Value = true;
    rows[16].Locked = true;
  }
  {
    const QString f0 = fontSettingValue(FontSettingId::TSql);
    textRow(2814, AppSettingId::DefaultFontTSql, f0, f0, 0, kDlgFont);              // 17
    const QString f1 = fontSettingValue(FontSettingId::Grid);
    textRow(1938, AppSettingId::QueryFontGrd, f1, f1, 0, kDlgFont);                 // 18
    const QString f2 = fontSettingValue(FontSettingId::Results);
    textRow(1937, AppSettingId::QueryFontRes, f2, f2, 0, kDlgFont);                 // 19
  }
  {
    QString sql = INIbas::GetUserSqlFolder();
    if (sql.isEmpty())
      sql = mainMod::ProgramFolder();
    textRow(2815, AppSettingId::DataUserSql, sql, mainMod::ProgramFolder(), 0, kDlgSqlFolder); // 20
  }
  textRow(2818, AppSettingId::ObjDefaultMdfExt, INIbas::GetMdfExtension(), QStringLiteral("Mdf"), 10, -1); // 21
  checkRow(2821, AppSettingId::DefaultQryDefaultUserDb, false);                     // 22
  checkRow(2822, AppSettingId::DefaultTextWindow, false);                           // 23
  listRow(1562, AppSettingId::DefaultKillSpid, KillSpid);                           // 24
  {
    PreferenceRow row;
    row.SettingId = static_cast<qint32>(AppSettingId::DefaultNotifyKillSpid);
    row.EditType = static_cast<qint32>(RowEditType::List);
    row.Kind = NotifyKillSpid;
    row.DefaultValue = 0;
    row.Row = makeRow(GetText(1563), QString(), CellEditKind::Text, 0);
    row.Row.Value = OptionText(INIbas::GetNotifyKillSpid(), NotifyKillSpid, row, true);
    row.Locked = rows[24].Row.MaxLength == 0;
    rows.push_back(row);                                                            // 25
  }
  listRow(137, AppSettingId::ConnectAutoReconnect, AutoReconnect);                  // 26
  intRow(GetText(1178) + u' ' + GetText(1176), AppSettingId::DefaultRelViewRecursion, 2, 0, 0, 0); // 27
  textRow(2823, AppSettingId::DefaultChmComp, INIbas::ReadSetting(AppSettingId::DefaultChmComp), QString(), 0,
          kDlgHhcFolder);                                                           // 28
}

void fDBL_clk::loadDoubleClickTab() {
  using mainMod::GetText;
  struct RowDef {
    int caption;
    AppSettingId id;
    int kind;
  };
  static const RowDef rowDefs[14] = {
      {2770, AppSettingId::DblClickDbDatabases, 100},   {2771, AppSettingId::DblClickDbUsers, 200},
      {2772, AppSettingId::DblClickDbTables, 300},      {2773, AppSettingId::DblClickDbViews, 800},
      {2774, AppSettingId::DblClickDbSp, 600},          {2785, AppSettingId::DblClickDbRule, 1900},
      {2786, AppSettingId::DblClickDbDefault, 1800},    {2776, AppSettingId::DblClickDbUdt, 1000},
      {2777, AppSettingId::DblClickDbRoles, 900},       {2781, AppSettingId::DblClickSvrBckDevices, 400},
      {2782, AppSettingId::DblClickSvrLogin, 500},      {2778, AppSettingId::DblClickAgentAlerts, 1610},
      {2779, AppSettingId::DblClickAgentOperators, 1620}, {2780, AppSettingId::DblClickAgentJobs, 1630},
  };
  auto &rows = m_rows[kDoubleClickTab];
  for (const RowDef &s : rowDefs) {
    PreferenceRow row;
    row.SettingId = static_cast<qint32>(s.id);
    row.EditType = static_cast<qint32>(RowEditType::List);
    row.Kind = static_cast<qint16>(s.kind);
    row.DefaultValue = 0;
    // Shown as the command's text; the number is kept in MaxLength.
    row.Row = makeRow(GetText(s.caption), QString(), CellEditKind::Text, 0);
    row.Row.Value = CommandText(storedNumber(s.id), s.kind, row, true);
    rows.push_back(row);
  }
}

QString fDBL_clk::CommandText(int number, int kind, PreferenceRow &row, bool loadMode) {
  for (const KindCommands &k : commandTable()) {
    if (k.kind != kind)
      continue;
    for (const Choice &c : k.items) {
      if (c.number == number && number != 0) {
        row.Row.MaxLength = static_cast<qint16>(number);
        return choiceText(c);
      }
    }
  }
  row.Row.MaxLength = 0;
  if (loadMode)
    INIbas::WriteSetting(row.SettingId, QStringLiteral("0"));
  return mainMod::GetText(2791);
}

CellEditor::ListItems fDBL_clk::FillCommandList(int kind) const {
  CellEditor::ListItems items;
  items.append({mainMod::GetText(2791), 0});
  for (const KindCommands &k : commandTable())
    if (k.kind == kind)
      for (const Choice &c : k.items)
        items.append({choiceText(c), c.number});
  return items;
}

QString fDBL_clk::OptionText(int number, int list, PreferenceRow &row, bool loadMode) {
  const std::vector<Choice> &items = optionTable(list);
  if (number != 0) {
    for (const Choice &c : items) {
      if (c.number == number) {
        row.Row.MaxLength = static_cast<qint16>(number);
        return choiceText(c);
      }
    }
  }
  row.Row.MaxLength = 0;
  if (loadMode)
    INIbas::WriteSetting(row.SettingId, QStringLiteral("0"));
  return items.empty() ? QString() : choiceText(items.front());
}

CellEditor::ListItems fDBL_clk::FillOptionList(int list) const {
  CellEditor::ListItems items;
  for (const Choice &c : optionTable(list))
    items.append({choiceText(c), c.number});
  return items;
}

void fDBL_clk::FillGrid(int grid) {
  using mainMod::GetText;
  if (grid == kDoubleClickTab)
    m_editor->FillGrid(grid, GetText(2789), GetText(2790));
  else
    m_editor->FillGrid(grid, GetText(16), GetText(58));
}

void fDBL_clk::StartCellEdit(int code, int grid) { m_editor->StartCellEdit(code, grid); }
void fDBL_clk::CommitCellEdit() { m_editor->CommitCellEdit(); }

bool fDBL_clk::displayLocked(int grid, int record) const {
  const PreferenceRow &row = m_rows[grid][size_t(record)];
  if (row.Locked)
    return true;
  // The prefill switch follows "always show" while that is ticked.
  if (grid == kDefaultsTab && record == 16)
    return m_rows[kDefaultsTab][15].Row.Value.toBool();
  return false;
}

// ---------------------------------------------------------------- editing

bool fDBL_clk::validate(int grid, int record, QString &text) {
  if (grid != kDefaultsTab)
    return true;
  const qint32 n = bMask::TextToLong(text);
  switch (record) {
  case 1:
  case 3:
    if (n < 1 || n > 9999) {
      text = QStringLiteral("100");
      mainMod::Beep();
    }
    return true;
  case 4:
    if (n < 1 || n > 99) {
      text = QStringLiteral("15");
      mainMod::Beep();
    }
    return true;
  case 21:
    return !text.isEmpty();
  default:
    return true;
  }
}

void fDBL_clk::dependencies(int grid, int record) {
  if (grid != kDefaultsTab)
    return;
  auto &rows = m_rows[kDefaultsTab];
  if (record == 15) {
    if (rows[15].Row.Value.toBool())
      rows[16].Row.Value = true;
    m_editor->RefreshRow(kDefaultsTab, 16);
  } else if (record == 24) {
    rows[25].Locked = rows[24].Row.MaxLength == 0;
    if (rows[25].Locked)
      rows[25].Row.Value = OptionText(0, NotifyKillSpid, rows[25], false);
    m_editor->RefreshRow(kDefaultsTab, 25);
  }
}

void fDBL_clk::doubleClick(int grid, int record) {
  const PreferenceRow &row = m_rows[grid][size_t(record)];
  if (row.EditType != static_cast<qint32>(RowEditType::Dialog))
    return;
  if (grid == kServerTab) {
    BrowseServerFolder(record);
    return;
  }
  switch (row.Kind) {
  case kDlgHelpFile:
    ChooseHelpFile(record);
    break;
  case kDlgFont:
    ChooseFont(record);
    break;
  case kDlgSqlFolder:
  case kDlgHhcFolder:
    BrowseLocalFolder(row.Kind, record);
    break;
  default:
    mainMod::Beep();
    break;
  }
}

void fDBL_clk::setDirtyAndSave() {
  m_editor->SetDirty(true);
  m_btnSave->setEnabled(true);
}

void fDBL_clk::errorBox(int number, const QString &message) {
  mainMod::Beep();
  QMessageBox::critical(this, mainMod::ExeBaseName(),
                        mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + u'\n' + message);
}

void fDBL_clk::ChooseHelpFile(int record) {
  PreferenceRow &row = m_rows[kDefaultsTab][size_t(record)];
  const QString current = row.Row.Value.toString();
  QString folder;
  const int cut = std::max(current.lastIndexOf(u'/'), current.lastIndexOf(u'\\'));
  folder = cut > 0 ? current.left(cut) : QFileInfo(mainMod::HelpFile()).absolutePath();
  cOpen dlg;
  dlg.Title = mainMod::GetText(144);
  dlg.Def_Dir = folder;
  const QChar nul(0);
  dlg.Filter = QStringLiteral("Chm File (*.Chm)") + nul + QStringLiteral("*.Chm;*.chm") + nul +
               QStringLiteral("Help File (*.Hlp)") + nul + QStringLiteral("*.Hlp;*.hlp") + nul +
               QStringLiteral("Col File (*.Col)") + nul + QStringLiteral("*.Col;*.col") + nul +
               mainMod::GetText(101) + nul + QStringLiteral("*");
  dlg.formHwnd = this;
  dlg.Do_Open();
  if (dlg.ErrCode == 1)
    return;
  if (dlg.ErrCode != 0) {
    errorBox(dlg.ErrCode, dlg.ErrMsg);
    return;
  }
  const QString path = dlg.FullPath;
  if (path.isEmpty())
    return;
  row.Row.Value = path;
  m_editor->RefreshRow(kDefaultsTab, record);
  setDirtyAndSave();
}

void fDBL_clk::ChooseFont(int record) {
  PreferenceRow &row = m_rows[kDefaultsTab][size_t(record)];
  const QString current = row.Row.Value.toString();
  const int slash = current.indexOf(u'\\');
  if (slash < 0) {
    mainMod::Beep();
    return;
  }
  const double size = bMask::TextToDouble(current.mid(slash + 1));
  dlgFont::gChooseFont.iPointSize = qint32(std::lround(size * 10.0));
  FontChoice chosen;
  dlgFont::ShowFontDialog(chosen, this, current.left(slash));
  if (chosen.Cancelled || chosen.FaceName.isEmpty())
    return;
  QFont font(chosen.FaceName);
  if (chosen.Size > 0)
    font.setPointSize(chosen.Size);
  row.Row.Value = font.family() + u'\\' + QString::number(font.pointSizeF());
  m_editor->RefreshRow(kDefaultsTab, record);
  setDirtyAndSave();
}

void fDBL_clk::BrowseLocalFolder(int dialog, int record) {
  QString title;
  if (dialog == kDlgSqlFolder)
    title = mainMod::ReplaceTokens(mainMod::GetText(2808), {QStringLiteral("1%")}, {mainMod::GetText(2816)});
  else if (dialog == kDlgHhcFolder)
    title = mainMod::GetText(2823);
  else {
    mainMod::Beep();
    return;
  }
  PreferenceRow &row = m_rows[kDefaultsTab][size_t(record)];
  const QString folder = b4FoldFS::BrowseForFolderAt(this, title, row.Row.Value.toString());
  if (folder.isEmpty())
    return;
  row.Row.Value = folder;
  m_editor->RefreshRow(kDefaultsTab, record);
  setDirtyAndSave();
}

void fDBL_clk::BrowseServerFolder(int record) {
  PreferenceRow &row = m_rows[kServerTab][size_t(record)];
  if (row.Locked) {
    mainMod::Beep();
    return;
  }
  const int captions[4] = {2809, 2810, 2811, 26};
  const QString caption = mainMod::ReplaceTokens(mainMod::GetText(2808), {QStringLiteral("1%")},
                                                 {mainMod::GetText(captions[record < 4 ? record : 3])});
  qint32 errCode = 0;
  QString errMsg;
  QString taken;
  {
    fBr4Fold browser(this);
    browser.Init(qint32(BrowseType::Folder), caption, row.Row.Value.toString());
    if (browser.ErrLoadingInit()) {
      browser.GetError(errCode, errMsg);
    } else {
      browser.exec();
      if (!browser.Cancelled()) {
        taken = browser.FullPath();
        if (!taken.isEmpty() && !taken.endsWith(u'\\'))
          taken += u'\\';
      }
    }
  }
  if (taken.isEmpty())
    taken = row.Row.Value.toString();
  if (taken.isEmpty())
    taken = m_dataRoot + u'\\';
  row.Row.Value = taken;
  m_editor->RefreshRow(kServerTab, record);
  if (errCode != 0) {
    errorBox(errCode, errMsg);
    return;
  }
  setDirtyAndSave();
}

// ---------------------------------------------------------------- save and default

void fDBL_clk::SavePreferences() {
  CommitCellEdit();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  for (const PreferenceRow &row : m_rows[kDoubleClickTab])
    INIbas::WriteSetting(row.SettingId, QString::number(row.Row.MaxLength));

  for (const PreferenceRow &row : m_rows[kDefaultsTab]) {
    if (row.Locked)
      continue;
    QString text;
    if (row.EditType == static_cast<qint32>(RowEditType::List))
      text = QString::number(row.Row.MaxLength);
    else if (row.Row.kind() == CellEditKind::Integer)
      text = QString::number(row.Row.Value.toLongLong());
    else if (row.Row.kind() == CellEditKind::Check)
      text = (row.Row.Value.toBool() != (row.Kind == -1)) ? QStringLiteral("1") : QStringLiteral("0");
    else
      text = row.Row.Value.toString();
    INIbas::WriteSetting(row.SettingId, text);
    if (row.SettingId == static_cast<qint32>(AppSettingId::DefaultBol))
      mainMod::SetHelpFile(text);
  }

  for (const PreferenceRow &row : m_rows[kServerTab]) {
    if (row.Locked)
      continue;
    const QString text = row.Row.kind() == CellEditKind::Check
                             ? (row.Row.Value.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
                             : row.Row.Value.toString();
    bSvrIni::WriteServerSetting(mainMod::gCurServer, row.SettingId, text);
  }
  mainMod::NormalCursor();

  m_changed = true;
  LoadPreferences();
  for (QTableWidget *g : m_grid)
    if (g->rowCount() > 0)
      g->setCurrentCell(0, 2);
  selectTab(0);
}

void fDBL_clk::ResetDefaults() {
  CommitCellEdit();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  for (PreferenceRow &row : m_rows[kDoubleClickTab]) {
    row.Row.MaxLength = 0;
    row.Row.Value = mainMod::GetText(2791);
  }
  auto &rows = m_rows[kDefaultsTab];
  for (size_t i = 0; i < rows.size(); ++i) {
    PreferenceRow &row = rows[i];
    if (row.EditType == static_cast<qint32>(RowEditType::List))
      row.Row.Value = OptionText(row.DefaultValue.toInt(), row.Kind, row, false);
    else
      row.Row.Value = row.DefaultValue;
  }
  rows[25].Locked = true;
  for (PreferenceRow &row : m_rows[kServerTab]) {
    if (row.Row.kind() == CellEditKind::Check)
      row.Row.Value = false;
    else if (!row.Locked)
      row.Row.Value = row.DefaultValue;
  }
  const bool dirty = m_editor->Dirty();
  const bool save = m_btnSave->isEnabled();
  for (int i = 0; i < 3; ++i)
    FillGrid(i);
  m_editor->SetDirty(dirty);
  m_btnSave->setEnabled(save);
  mainMod::NormalCursor();
}

// ---------------------------------------------------------------- window

void fDBL_clk::LayoutControls() {
  // The layouts place the tab strip, frames and grids; the window keeps its
  // design size as the minimum.
  CommitCellEdit();
}

void fDBL_clk::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (m_editor)
    LayoutControls();
}

void fDBL_clk::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!m_activated) {
    m_activated = true;
    for (int i = 0; i < 3; ++i)
      fitOnce(i);
    selectTab(0);
  }
}

void fDBL_clk::closeEvent(QCloseEvent *event) {
  // The close box only hides the dialog; the caller reads Changed and unloads it.
  CommitCellEdit();
  QDialog::closeEvent(event);
}

void fDBL_clk::reject() {
  CommitCellEdit();
  QDialog::reject();
}
