#include "fAdvance.h"

#include "AdoConnectionString.h"
#include "AdminCommon.h"
#include "DmoAdmin.h"
#include "FlexEdit.h"
#include "Twips.h"
#include "adoBas.h"
#include "bMask.h"
#include "bSvrIni.h"
#include "fParam.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

constexpr int kSecurityModes = 0, kAuditLevels = 1, kLanguages = 2;
constexpr qint32 kUnlimitedMemory = 2147483647;
// The server's least "min memory per query (KB)".
constexpr qint32 kMinQueryMemory = 512;


ServerPropertyRow row(const QString &caption, const QVariant &value, CellEditKind kind, int maxLength = 0,
                      bool readOnly = false, const QString &option = QString()) {
  ServerPropertyRow r;
  r.Row.Caption = caption;
  r.Row.Value = value;
  r.Row.EditKind = qint32(kind);
  r.Row.MaxLength = qint16(maxLength);
  r.ReadOnly = readOnly ? 1 : 0;
  r.OptionName = option;
  r.LoadedValue = value;
  return r;
}

QString cutoffCaption(qint32 value) {
  return mainMod::ReplaceTokens(GetText(813), {QStringLiteral("1%")}, {QString::number(value - 99)});
}

// The value a row stands for when compared and written: list rows their id,
// switches 0 or 1, numbers as numbers.
qint32 rowNumber(const ServerPropertyRow &r) {
  if (r.EditType == qint32(RowEditType::List))
    return r.Row.MaxLength;
  if (r.Row.kind() == CellEditKind::Check)
    return r.Row.Value.toBool() ? 1 : 0;
  return bMask::TextToLong(r.Row.Value.toString());
}

} // namespace

fAdvance::fAdvance(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAdvance"));
  m_lists[kSecurityModes] = {{GetText(790), 2}, {GetText(791), 0}, {GetText(792), 1}};
  m_lists[kAuditLevels] = {{GetText(795), 0}, {GetText(796), 1}, {GetText(797), 2}, {GetText(798), 3}};
  if (mainMod::gSQLServer) {
    try {
      for (const auto &l : SQLDMO::ServerLanguages(*mainMod::gSQLServer))
        m_lists[kLanguages].append({l.Alias, l.ID});
    } catch (const SQLDMO::Error &) {
    }
  }
  buildControls();
  const QString net = mainMod::gSQLServer ? mainMod::gSQLServer->NetName() : QString();
  setWindowTitle(mainMod::ReplaceTokens(GetText(800), {QStringLiteral("1%")}, {net}));
  mainMod::FitCaption(this);
  mainMod::CenterForm(this);
  admin::BusyCursor();
  for (int t = 0; t < 6; ++t) {
    LoadTab(t);
    if (t < 5)
      FillGrid(t);
  }
  admin::NormalCursor();
}

QAction *fAdvance::ToolButton(const char *key) const { return admin::ToolButton(m_bar, key); }

void fAdvance::buildControls() {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // the design size is the minimum; the first size shows the long captions whole
  setMinimumSize(Twips::ToPixels(6885), Twips::ToPixels(5370));
  resize(Twips::ToPixels(10500), Twips::ToPixels(6600));
  m_bar = new QToolBar(this);
  m_bar->setObjectName(QStringLiteral("tBar"));
  using admin::AddToolButton;
  AddToolButton(m_bar, "End", QStyle::SP_DialogCloseButton, 997, [this] {
    m_editor->CommitCellEdit();
    close();
  });
  AddToolButton(m_bar, "Run", QStyle::SP_DialogApplyButton, 802, [this] {
    m_editor->CommitCellEdit();
    Apply();
  });
  AddToolButton(m_bar, "Refresh", QStyle::SP_BrowserReload, 6, [this] {
    m_editor->CommitCellEdit();
    RefreshTab(m_tabs->currentIndex());
  });
  AddToolButton(m_bar, "FitGrid", QStyle::SP_ToolBarHorizontalExtensionButton, 687, [this] {
    m_editor->CommitCellEdit();
    if (m_tabs->currentIndex() < 5)
      FillGrid(m_tabs->currentIndex());
  });
  AddToolButton(m_bar, "Param", QStyle::SP_FileDialogListView, 840, [this] {
    m_editor->CommitCellEdit();
    ShowParameters();
  });

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tStrip"));
  const int tabTexts[6] = {805, 806, 807, 808, 809, 847};
  for (int i = 0; i < 5; ++i) {
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("fra(%1)").arg(i));
    m_grid[i] = new QTableWidget(frame);
    admin::PrepareGrid(m_grid[i], QStringLiteral("Flex(%1)").arg(i));
    auto *l = new QVBoxLayout(frame);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(m_grid[i]);
    m_tabs->addTab(frame, GetText(tabTexts[i]));
  }
  // Memory tab.
  auto *mem = new QWidget;
  mem->setObjectName(QStringLiteral("fra(5)"));
  auto *g = new QGridLayout(mem);
  for (int i = 0; i < 13; ++i) {
    m_lblMem[i] = new QLabel(mem);
    m_lblMem[i]->setObjectName(QStringLiteral("lblMem(%1)").arg(i));
  }
  m_chkMem[0] = new QCheckBox(mem);
  m_chkMem[0]->setObjectName(QStringLiteral("chkMem(0)"));
  m_chkMem[1] = new QCheckBox(mem);
  m_chkMem[1]->setObjectName(QStringLiteral("chkMem(1)"));
  for (int i = 0; i < 3; ++i) {
    m_slid[i] = new QSlider(Qt::Horizontal, mem);
    m_slid[i]->setObjectName(QStringLiteral("SlidMem(%1)").arg(i));
    m_slid[i]->setTickPosition(QSlider::TicksBelow);
    // Whatever moves a slider (drag, keys, a click on the track), the
    // minimum never stands above the maximum: the other one follows.
    connect(m_slid[i], &QSlider::valueChanged, this, [this, i](int v) {
      m_lblMem[1 + 4 * i]->setText(QLocale().toString(v) + QStringLiteral(" MB"));
      if (m_loadingMemory)
        return;
      if (i == 0 && v > m_slid[1]->value())
        m_slid[1]->setValue(v);
      else if (i == 1 && v < m_slid[0]->value())
        m_slid[0]->setValue(v);
    });
  }
  m_txtMemQB = new QLineEdit(mem);
  m_txtMemQB->setObjectName(QStringLiteral("txtMemQB"));
  m_txtMemQB->setAlignment(Qt::AlignRight);
  m_txtMemQB->setMaxLength(13);
  m_txtMemQB->setFont(QFont(QStringLiteral("Courier New"), 9));
  m_txtMemQB->installEventFilter(this);
  // Digits and the thousands separator only (Up and Down step the number).
  m_txtMemQB->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,' \\x{00A0}\\x{202F}]*")), m_txtMemQB));
  connect(m_txtMemQB, &QLineEdit::editingFinished, this, [this] {
    if (bMask::TextToLong(m_txtMemQB->text()) < kMinQueryMemory) {
      mainMod::Beep();
      m_txtMemQB->setText(bMask::FormatLong(kMinQueryMemory));
    }
  });
  connect(m_chkMem[0], &QCheckBox::toggled, this, &fAdvance::enableSliders);
  int r = 0;
  g->addWidget(m_chkMem[0], r++, 0, 1, 4);
  for (int s = 0; s < 3; ++s) {
    g->addWidget(m_lblMem[4 * s], r, 0, 1, 2);
    g->addWidget(m_lblMem[4 * s + 1], r++, 2, 1, 1, Qt::AlignCenter);
    g->addWidget(m_lblMem[4 * s + 2], r, 0);
    g->addWidget(m_slid[s], r, 1, 1, 2);
    g->addWidget(m_lblMem[4 * s + 3], r++, 3);
  }
  g->addWidget(m_chkMem[1], r++, 0, 1, 4);
  g->addWidget(m_lblMem[12], r, 0, 1, 2);
  g->addWidget(m_txtMemQB, r++, 2);
  g->setRowStretch(r, 1);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(2, 1);
  m_tabs->addTab(mem, GetText(tabTexts[5]));
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int t) {
    m_editor->CommitCellEdit();
    if (t < 5)
      m_grid[t]->setFocus();
  });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(m_bar);
  layout->addWidget(m_tabs, 1);
  const int frame = m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  const int tabsWidth = m_tabs->tabBar()->sizeHint().width() + 2 * (4 + frame) + 8;
  if (tabsWidth > minimumWidth())
    setMinimumWidth(tabsWidth);

  m_editor = new CellEditor(this);
  for (int i = 0; i < 5; ++i)
    m_editor->AddGrid(m_grid[i]);
  m_editor->RowCount = [this](int gr) { return int(m_rows[gr].size()); };
  m_editor->RowAt = [this](int gr, int rec) -> PropertyRow & { return m_rows[gr][rec].Row; };
  m_editor->EditTypeAt = [this](int gr, int rec) { return RowEditType(m_rows[gr][rec].EditType); };
  m_editor->LockedAt = [this](int gr, int rec) { return m_rows[gr][rec].ReadOnly != 0; };
  m_editor->ListItemsAt = [this](int gr, int rec) { return listItems(gr, rec); };
  m_editor->Validate = [this](int gr, int rec, QString &text) { return validate(gr, rec, text); };
  m_editor->Dependencies = [this](int gr, int rec) { dependencies(gr, rec); };
}

void fAdvance::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (m_activated)
    return;
  m_activated = true;
  for (int i = 0; i < 5; ++i)
    fitColumns(i);
}

bool fAdvance::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_txtMemQB && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      const qint64 n = qint64(bMask::TextToLong(m_txtMemQB->text())) + (key == Qt::Key_Up ? 1 : -1);
      m_txtMemQB->setText(bMask::FormatLong(qBound(qint64(0), n, qint64(kUnlimitedMemory))));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void fAdvance::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count());
    return;
  }
  QDialog::keyPressEvent(event);
}

QString fAdvance::listText(int list, int id) const {
  for (const auto &e : m_lists[list])
    if (e.second == id)
      return e.first;
  return QString();
}

CellEditor::ListItems fAdvance::listItems(int grid, int record) const {
  if (grid == Security)
    return m_lists[record == 0 ? kSecurityModes : kAuditLevels];
  if (grid == ServerSettings && record == 0)
    return m_lists[kLanguages];
  return {};
}

void fAdvance::LoadTab(int tab) {
  QList<ServerPropertyRow> rows;
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  if (!server) {
    m_rows[tab] = rows;
    return;
  }
  admin::BusyCursor();
  SQLDMO::Configuration &config = server->Configuration();
  auto option = [&](const char *name) { return config.ConfigValues(QLatin1String(name)); };
  try {
    if (tab == Connections || tab == ServerSettings || tab == Memory)
      config.SetShowAdvancedOptions(true);
    switch (tab) {
    case General: {
      rows.append(row(QStringLiteral("Name"), server->NetName(), CellEditKind::Text, 0, true));
      rows.append(row(QStringLiteral("Package Version"), mainMod::GetServerVersionText(), CellEditKind::Text, 0, true));
      rows.append(row(QStringLiteral("Code Page"), QString::number(server->CodePage()), CellEditKind::Text, 0, true));
      const auto info = server->EnumVersionInfo();
      for (int i = 1; info && i <= info->Rows(); ++i)
        rows.append(row(info->GetColumnString(i, 2), info->GetColumnString(i, 4), CellEditKind::Text, 0, true));
      break;
    }
    case Security: {
      SQLDMO::IntegratedSecurity sec(server->core());
      const qint32 mode = sec.SecurityMode(), audit = sec.AuditLevel();
      ServerPropertyRow m = row(GetText(334), listText(kSecurityModes, mode), CellEditKind::Integer, mode);
      m.EditType = qint32(RowEditType::List);
      m.LoadedValue = mode;
      ServerPropertyRow a = row(GetText(335), listText(kAuditLevels, audit), CellEditKind::Integer, audit);
      a.EditType = qint32(RowEditType::List);
      a.LoadedValue = audit;
      rows = {m, a};
      break;
    }
    case Connections: {
      auto uc = option("user connections");
      ServerPropertyRow u = row(GetText(814), uc->RunningValue(), CellEditKind::Integer, 6, false,
                                QStringLiteral("user connections"));
      u.BoundsCheck = 2;
      u.MaxValue = uc->MaximumValue();
      rows.append(u);
      m_loadedUserOptions = option("user options")->RunningValue();
      for (int k = 1; k <= 12; ++k)
        rows.append(row(GetText(814 + k), (m_loadedUserOptions & (1 << (k - 1))) != 0, CellEditKind::Check, 0, false,
                        QStringLiteral("user options")));
      break;
    }
    case ServerSettings: {
      const qint32 lang = option("default language")->CurrentValue();
      ServerPropertyRow l = row(GetText(810), listText(kLanguages, lang), CellEditKind::Integer, lang, false,
                                QStringLiteral("default language"));
      l.EditType = qint32(RowEditType::List);
      l.LoadedValue = lang;
      rows.append(l);
      rows.append(row(GetText(811), option("allow updates")->CurrentValue() != 0, CellEditKind::Check, 0, false,
                      QStringLiteral("allow updates")));
      rows.append(row(GetText(812), option("nested triggers")->CurrentValue() != 0, CellEditKind::Check, 0, false,
                      QStringLiteral("nested triggers")));
      auto cutoff = option("two digit year cutoff");
      ServerPropertyRow c = row(cutoffCaption(cutoff->CurrentValue()), cutoff->CurrentValue(), CellEditKind::DigitTemplate,
                                4, false, QStringLiteral("two digit year cutoff"));
      c.BoundsCheck = 3;
      c.MinValue = cutoff->MinimumValue();
      c.MaxValue = cutoff->MaximumValue();
      rows.append(c);
      break;
    }
    case Client: {
      const QString version = QCoreApplication::applicationVersion();
      rows.append(row(GetText(831), GetText(1987), CellEditKind::Text, 0, true));
      rows.append(row(GetText(832), QString(), CellEditKind::Text, 0, true));
      rows.append(row(GetText(833), QString(), CellEditKind::Text, 0, true));
      rows.append(row(GetText(834), QCoreApplication::applicationFilePath(), CellEditKind::Text, 0, true));
      rows.append(row(GetText(835), version, CellEditKind::Text, 0, true));
      rows.append(row(GetText(836), version, CellEditKind::Text, 0, true));
      rows.append(row(GetText(837), version, CellEditKind::Text, 0, true));
      rows.append(row(GetText(838), mainMod::GetBuildName(version), CellEditKind::Text, 0, true));
      rows.append(row(GetText(839), GetText(1987), CellEditKind::Text, 0, true));
      break;
    }
    case Memory: {
      const qint32 minMem = option("min server memory (MB)")->RunningValue();
      const qint32 maxMem = option("max server memory (MB)")->RunningValue();
      rows.append(row(GetText(848), minMem != maxMem, CellEditKind::Check));
      rows.append(row(GetText(849), minMem, CellEditKind::Integer, 0, false, QStringLiteral("min server memory (MB)")));
      rows.append(row(GetText(850), maxMem, CellEditKind::Integer, 0, false, QStringLiteral("max server memory (MB)")));
      rows.append(row(GetText(851), option("min memory per query (KB)")->RunningValue(), CellEditKind::Integer, 0, false,
                      QStringLiteral("min memory per query (KB)")));
      rows.append(row(GetText(852), option("set working set size")->RunningValue(), CellEditKind::Integer, 0, false,
                      QStringLiteral("set working set size")));
      rows.append(row(QString(), maxMem, CellEditKind::Integer));
      try {
        m_physicalMemory = server->Registry().PhysicalMemory();
      } catch (const SQLDMO::Error &) {
        m_physicalMemory = 0;
      }
      break;
    }
    default:
      break;
    }
    if (tab == Connections || tab == ServerSettings || tab == Memory)
      config.SetShowAdvancedOptions(false);
  } catch (const SQLDMO::Error &e) {
    try {
      config.SetShowAdvancedOptions(false);
    } catch (const SQLDMO::Error &) {
    }
    admin::NormalCursor();
    mainMod::ShowError(this, e.Number(), e.Description());
  }
  m_rows[tab] = rows;
  if (tab == Memory && !rows.isEmpty())
    memoryToControls();
  if (tab == Client)
    testConnection();
  admin::NormalCursor();
}

QString fAdvance::TestConnectionText(const QString &database, const QString &login, const QString &password,
                                     bool trusted) {
  const auto q = [](const QString &v) { return ADODB::ConnectionString::quoteValue(v); };
  if (trusted)
    return QStringLiteral("Initial Catalog=") + q(database) + QStringLiteral(";Integrated Security=SSPI;");
  QString text = QStringLiteral("Initial Catalog=") + q(database) + QStringLiteral(";User Id=") + q(login) + QStringLiteral(";");
  if (!password.isEmpty())
    text += QStringLiteral("Password=") + q(password) + QStringLiteral(";");
  return text;
}

void fAdvance::testConnection() {
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  if (!server || m_rows[Client].size() < 9)
    return;
  QString database;
  try {
    database = server->Logins().Item(server->Login())->Database();
  } catch (const SQLDMO::Error &) {
  }
  const bool trusted = bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::Trusted).toInt() != 0;
  ADODB::ConnectionPtr conn;
  auto errors = std::make_unique<cErrMgr>();
  if (!adoBas::OpenAdoConnection(conn, TestConnectionText(database, server->Login(), server->Password(), trusted),
                                 errors.get(), 3, 30)) {
    m_rows[Client][8].Row.Value = conn->Version();
    try {
      conn->Close();
    } catch (...) {
    }
  } else {
    QString text;
    adoBas::ShowErrorStack(errors, text, true, false);
  }
}

void fAdvance::FillGrid(int tab) {
  if (tab < 0 || tab > 4)
    return;
  m_editor->FillGrid(tab, GetText(16), GetText(58));
  fitColumns(tab);
}

// The value column by tab, the caption column takes the rest.
void fAdvance::fitColumns(int tab) {
  QTableWidget *t = m_grid[tab];
  // hidden tabs are not laid out: measure the tab strip
  const int inner = m_tabs->width() - 4 * t->frameWidth() - 8;
  if (tab == Connections)
    t->setColumnWidth(2, Twips::ToPixels(1000));
  else if (tab == ServerSettings)
    t->setColumnWidth(2, inner / 4);
  else
    t->setColumnWidth(2, inner / 2);
  t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void fAdvance::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  for (int i = 0; i < 5; ++i)
    fitColumns(i);
}

void fAdvance::RefreshTab(int tab) {
  LoadTab(tab);
  if (tab < 5) {
    FillGrid(tab);
    m_grid[tab]->setFocus();
  }
}

// ---- editing ----------------------------------------------------------------------

bool fAdvance::validate(int grid, int record, QString &text) {
  if (grid != Connections && grid != ServerSettings)
    return false;
  ServerPropertyRow &r = m_rows[grid][record];
  const double n = text.isEmpty() ? 0 : bMask::TextToDouble(text);
  if ((r.BoundsCheck & 1) && n < r.MinValue.toDouble())
    return false;
  if ((r.BoundsCheck & 2) && n > r.MaxValue.toDouble())
    return false;
  if (text.isEmpty())
    text = QStringLiteral("0");
  if (grid == ServerSettings && record == m_rows[grid].size() - 1) {
    r.Row.Caption = cutoffCaption(qint32(n));
    if (QTableWidgetItem *it = m_grid[grid]->item(record, 1))
      it->setText(r.Row.Caption);
  }
  return true;
}

void fAdvance::dependencies(int grid, int record) {
  // ANSI null default on and off exclude each other.
  if (grid != Connections || (record != 11 && record != 12))
    return;
  if (!m_rows[grid][record].Row.Value.toBool())
    return;
  const int other = record == 11 ? 12 : 11;
  m_rows[grid][other].Row.Value = false;
  FlexEdit::SetCellPicture(m_grid[grid], other, 2, FlexEdit::PicCheckEmpty);
}

qint32 fAdvance::UserOptionsValue() const {
  qint32 v = 0;
  for (int k = 1; k <= 12 && k < m_rows[Connections].size(); ++k)
    if (m_rows[Connections][k].Row.Value.toBool())
      v |= 1 << (k - 1);
  return v;
}

// ---- memory -----------------------------------------------------------------------

void fAdvance::memoryToControls() {
  const QList<ServerPropertyRow> &m = m_rows[Memory];
  m_chkMem[0]->setText(m[0].Row.Caption);
  m_chkMem[1]->setText(m[4].Row.Caption);
  {
    QSignalBlocker b(m_chkMem[0]);
    m_chkMem[0]->setChecked(m[0].Row.Value.toBool());
  }
  m_chkMem[1]->setChecked(m[4].Row.Value.toInt() != 0);
  const int phys = qMax(16, m_physicalMemory);
  const int mins[3] = {0, 4, 16};
  for (int i = 0; i < 3; ++i) {
    m_slid[i]->setRange(mins[i], phys);
    m_slid[i]->setTickInterval(qMax(1, phys / 10));
    m_slid[i]->setPageStep(qMax(1, phys / 20));
    m_lblMem[4 * i + 2]->setText(QStringLiteral("%1 MB").arg(mins[i]));
    m_lblMem[4 * i + 3]->setText(QLocale().toString(phys) + QStringLiteral("MB"));
  }
  m_lblMem[0]->setText(GetText(849));
  m_lblMem[4]->setText(GetText(850));
  m_lblMem[8]->setText(GetText(853));
  m_lblMem[12]->setText(GetText(851));
  m_loadingMemory = true;
  m_slid[0]->setValue(qMin(m[1].Row.Value.toInt(), phys));
  m_slid[1]->setValue(qMin(m[2].Row.Value.toInt(), phys));
  m_slid[2]->setValue(m[0].Row.Value.toBool() ? phys / 2 : qMin(m[2].Row.Value.toInt(), phys));
  m_loadingMemory = false;
  for (int i = 0; i < 3; ++i)
    m_lblMem[4 * i + 1]->setText(QLocale().toString(m_slid[i]->value()) + QStringLiteral(" MB"));
  m_txtMemQB->setText(bMask::FormatLong(m[3].Row.Value.toInt()));
  enableSliders();
}

void fAdvance::enableSliders() {
  const bool dynamic = m_chkMem[0]->isChecked();
  m_slid[0]->setEnabled(dynamic);
  m_slid[1]->setEnabled(dynamic);
  m_slid[2]->setEnabled(!dynamic);
}

void fAdvance::controlsToMemory() {
  QList<ServerPropertyRow> &m = m_rows[Memory];
  m[0].Row.Value = m_chkMem[0]->isChecked();
  m[1].Row.Value = m_slid[0]->value();
  m[2].Row.Value = m_slid[1]->value();
  m[3].Row.Value = bMask::TextToLong(m_txtMemQB->text());
  m[4].Row.Value = m_chkMem[1]->isChecked() ? 1 : 0;
  m[5].Row.Value = m_slid[2]->value();
}

// ---- apply ------------------------------------------------------------------------

bool fAdvance::Apply() {
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  if (!server || m_rows[Memory].size() < 6 || m_rows[Security].size() < 2 || m_rows[Connections].size() < 13 ||
      m_rows[ServerSettings].size() < 4)
    return false;
  if (m_tabs->currentIndex() < 5)
    m_grid[m_tabs->currentIndex()]->setFocus();
  // The memory rules hold before anything is sent.
  if (bMask::TextToLong(m_txtMemQB->text()) < kMinQueryMemory) {
    mainMod::Beep();
    m_txtMemQB->setText(bMask::FormatLong(kMinQueryMemory));
  }
  if (m_chkMem[0]->isChecked() && m_slid[0]->value() > m_slid[1]->value())
    m_slid[1]->setValue(m_slid[0]->value());
  admin::BusyCursor();
  controlsToMemory();
  auto differs = [](const ServerPropertyRow &r) {
    if (r.EditType == qint32(RowEditType::List))
      return qint32(r.Row.MaxLength) != r.LoadedValue.toInt();
    if (r.Row.kind() == CellEditKind::Check)
      return r.Row.Value.toBool() != r.LoadedValue.toBool();
    return rowNumber(r) != bMask::TextToLong(r.LoadedValue.toString());
  };
  bool memoryChanged = false;
  for (const auto &r : m_rows[Memory])
    memoryChanged = memoryChanged || differs(r);
  bool any = memoryChanged || UserOptionsValue() != m_loadedUserOptions;
  for (int t : {Security, Connections, ServerSettings})
    for (const auto &r : m_rows[t])
      any = any || differs(r);
  if (!any) {
    admin::NormalCursor();
    return false;
  }
  SQLDMO::Configuration &config = server->Configuration();
  auto setOption = [&](const QString &name, qint32 value) { config.ConfigValues(name)->SetCurrentValue(value); };
  bool restart = false;
  try {
    config.SetShowAdvancedOptions(true);
    SQLDMO::IntegratedSecurity sec(server->core());
    if (differs(m_rows[Security][0]))
      sec.SetSecurityMode(rowNumber(m_rows[Security][0]));
    if (differs(m_rows[Security][1]))
      sec.SetAuditLevel(rowNumber(m_rows[Security][1]));
    if (differs(m_rows[Connections][0]))
      setOption(QStringLiteral("user connections"), rowNumber(m_rows[Connections][0]));
    if (UserOptionsValue() != m_loadedUserOptions)
      setOption(QStringLiteral("user options"), UserOptionsValue());
    for (int i = 0; i < 4; ++i) {
      const ServerPropertyRow &r = m_rows[ServerSettings][i];
      if (differs(r))
        setOption(r.OptionName, qAbs(rowNumber(r)));
    }
    if (memoryChanged) {
      const auto &m = m_rows[Memory];
      const bool reserveChanged = differs(m[4]);
      if (reserveChanged && m[4].Row.Value.toInt() == 0)
        setOption(QStringLiteral("set working set size"), 0);
      if (differs(m[0]) || differs(m[1]) || differs(m[2]) || differs(m[5])) {
        if (m[0].Row.Value.toBool()) {
          if (m_slid[1]->value() == m_slid[1]->maximum() && m[1].Row.Value.toInt() == 0) {
            setOption(QStringLiteral("max server memory (MB)"), kUnlimitedMemory);
            setOption(QStringLiteral("min server memory (MB)"), 0);
          } else {
            setOption(QStringLiteral("max server memory (MB)"), m[2].Row.Value.toInt());
            setOption(QStringLiteral("min server memory (MB)"), m[1].Row.Value.toInt());
          }
        } else {
          setOption(QStringLiteral("max server memory (MB)"), m_slid[2]->value());
          setOption(QStringLiteral("min server memory (MB)"), m_slid[2]->value());
        }
      }
      if (reserveChanged)
        setOption(QStringLiteral("set working set size"), m[4].Row.Value.toInt());
      if (differs(m[3]))
        setOption(QStringLiteral("min memory per query (KB)"), m[3].Row.Value.toInt());
      restart = reserveChanged;
    }
    config.ReconfigureWithOverride();
    config.SetShowAdvancedOptions(false);
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    try {
      config.SetShowAdvancedOptions(false);
    } catch (const SQLDMO::Error &) {
    }
    mainMod::ShowInfo(this, admin::ErrorLine(e));
    return false;
  }
  for (int t = 0; t < 6; ++t) {
    LoadTab(t);
    if (t < 5)
      FillGrid(t);
  }
  admin::NormalCursor();
  QString text;
  if (restart)
    text = GetText(846) + QStringLiteral("\n");
  text += mainMod::ReplaceTokens(GetText(830), {QStringLiteral("1%")}, {server->NetName()});
  mainMod::ShowInfo(this, text);
  return true;
}

void fAdvance::ShowParameters() {
  fParam p(this);
  p.exec();
}
