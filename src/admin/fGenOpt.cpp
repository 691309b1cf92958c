#include "fGenOpt.h"

#include "AdminCommon.h"
#include "CellEditor.h"
#include "FlexEdit.h"
#include "INIbas.h"
#include "bMask.h"
#include "dlgFont.h"
#include "Twips.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QKeyEvent>
#include <QPushButton>

#include <cmath>
#include <QResizeEvent>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {


constexpr int kOfflineRow = 5;

} // namespace

const QStringList &fGenOpt::OptionNames() {
  static const QStringList names = {
      QStringLiteral("AutoClose"),          QStringLiteral("AutoCreateStat"), QStringLiteral("AutoUpdateStat"),
      QStringLiteral("AutoShrink"),         QStringLiteral("DBOUseOnly"),     QStringLiteral("Offline"),
      QStringLiteral("ReadOnly"),           QStringLiteral("SelectIntoBulkCopy"), QStringLiteral("SingleUser"),
      QStringLiteral("TornPageDetection"),  QStringLiteral("TruncateLogOnCheckpoint")};
  return names;
}

fGenOpt::fGenOpt(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fGenOpt"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // design size 5145 x 4455 twips is the minimum; the first size shows the options whole
  setMinimumSize(Twips::ToPixels(5145), Twips::ToPixels(4455));
  resize(Twips::ToPixels(7200), Twips::ToPixels(7200));
  for (int i = 0; i < 3; ++i) {
    m_grid[i] = new QTableWidget(this);
    admin::PrepareGrid(m_grid[i], QStringLiteral("Flex(%1)").arg(i));
  }
  m_grid[2]->hide();
  m_cmd[0] = new QPushButton(GetText(997), this);
  m_cmd[0]->setObjectName(QStringLiteral("cmd(0)"));
  m_cmd[1] = new QPushButton(GetText(29), this);
  m_cmd[1]->setObjectName(QStringLiteral("cmd(1)"));
  m_cmd[1]->setEnabled(false);
  // Enter belongs to the grid and its editor: it never closes the window.
  m_cmd[0]->setAutoDefault(false);
  m_cmd[1]->setAutoDefault(false);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(m_cmd[0]);
  buttons->addWidget(m_cmd[1]);
  buttons->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(m_grid[0], 1);
  layout->addWidget(m_grid[1], 1);
  layout->addWidget(m_grid[2], 1);
  layout->addLayout(buttons);

  // A user's name may hold blanks; the batch terminator may not (Validate).
  CellEditor::Options options;
  options.allowSpace = true;
  options.refusedChars = QStringLiteral("<@[]|");
  m_editor = new CellEditor(this, options);
  m_editor->AddGrid(m_grid[1]);
  m_editor->RowCount = [this](int) { return int(m_rows.size()); };
  m_editor->RowAt = [this](int, int r) -> PropertyRow & { return m_rows[r]; };
  // While offline only the Offline row can change.
  m_editor->LockedAt = [this](int, int r) {
    if (m_mode == DatabaseUser)
      return userRowLocked(r);
    return m_mode == Database && r != kOfflineRow && offlineRowOn();
  };
  m_editor->SaveEnabled = [this](bool on) { m_cmd[1]->setEnabled(on); };
  connect(m_cmd[0], &QPushButton::clicked, this, [this] {
    m_editor->CommitCellEdit();
    close();
  });
  connect(m_cmd[1], &QPushButton::clicked, this, [this] {
    m_editor->CommitCellEdit();
    if (m_mode == Database && m_editor->Dirty())
      SaveDatabaseOptions();
    else if (m_mode == DatabaseUser && m_editor->Dirty())
      SaveUser();
    else if (m_mode == QueryOptions && m_editor->Dirty() && SaveQueryOptions())
      close();
  });
  // Any accepted text is non-empty (the editor trims it): every text row of the
  // query options, the login and name of a new user.
  m_editor->Validate = [this](int, int r, QString &text) {
    if (text.isEmpty())
      return false;
    if (m_mode == QueryOptions)
      return !text.contains(QLatin1Char(' '));
    return m_mode == DatabaseUser && (r == 1 || r == 2);
  };
  m_editor->EditTypeAt = [this](int, int r) {
    return m_mode == QueryOptions && r < 3 ? RowEditType::Dialog : RowEditType::InPlace;
  };
  m_editor->DoubleClick = [this](int, int r) { ChooseFont(r); };
  // keys that start an edit on a font row open the font dialog (ahead of the editor)
  m_grid[1]->installEventFilter(this);
  mainMod::CenterForm(this);
}

bool fGenOpt::offlineRowOn() const {
  return m_grid[1]->property("loadedOffline").toBool();
}

void fGenOpt::SetAction(qint32 mode) {
  m_mode = mode;
  if (m_callerCaption.isEmpty())
    m_callerCaption = windowTitle();
  switch (mode) {
  case Database:
    loadDatabase();
    break;
  case DatabaseUser:
    loadUser();
    break;
  case Table:
    loadTable();
    break;
  case StoredProcedure:
    loadProcedure();
    break;
  case Triggers:
    loadTriggers();
    break;
  case View:
    loadView();
    break;
  case QueryOptions:
    loadQueryOptions();
    break;
  default:
    break;
  }
  setWindowTitle(GetText(39) + QStringLiteral(" ") + m_callerCaption);
  mainMod::FitCaption(this);
}

void fGenOpt::loadDatabase() {
  QTableWidget *head = m_grid[0];
  head->clear();
  head->setRowCount(0);
  head->setColumnCount(2);
  head->setHorizontalHeaderLabels({GetText(16), GetText(58)});
  m_rows.clear();
  m_grid[1]->clear();
  m_grid[1]->setRowCount(0);
  if (!mainMod::gSQLServer || !mainMod::gSQLServer->SaLogin())
    return;
  admin::BusyCursor();
  try {
    // The status decides what may be read: an offline database cannot be opened.
    auto db = mainMod::gSQLServer->Databases().Item(m_dbName);
    db->RefreshStatus();
    const qint32 status = db->Status();
    if (status == 0) {
      const auto groups = db->FileGroups();
      const auto logs = db->TransactionLog().LogFiles();
      const QDateTime lastBackup = db->TransactionLog().LastBackup();
      for (const auto &g : groups) {
        admin::AddHeaderRow(head, GetText(1220), g->Name(), 0, true);
        admin::AddHeaderRow(head, GetText(484), QString(), g->ReadOnly() ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
        admin::AddHeaderRow(head, GetText(899), QString::number(qint64(g->Size())), 0, false, Qt::AlignRight | Qt::AlignVCenter);
        for (const auto &f : g->DBFiles()) {
          admin::AddHeaderRow(head, GetText(780), f->Name());
          admin::AddHeaderRow(head, GetText(1222), f->PhysicalName());
        }
        for (const auto &f : logs) {
          admin::AddHeaderRow(head, GetText(1940), f->Name());
          admin::AddHeaderRow(head, GetText(1222), f->PhysicalName());
        }
        admin::AddHeaderRow(head, GetText(60), mainMod::DateText(lastBackup));
      }
      const QLocale loc;
      admin::AddHeaderRow(head, QStringLiteral("Owner"), db->Owner());
      admin::AddHeaderRow(head, QStringLiteral("CreateDate"), db->CreateDate().toString(QStringLiteral("dd/MM/yyyy")));
      admin::AddHeaderRow(head, QStringLiteral("CompatibilityLevel"), loc.toString(db->CompatibilityLevel()));
      admin::AddHeaderRow(head, QStringLiteral("Size"), loc.toString(db->Size(), 'f', 4), 0, false, Qt::AlignRight | Qt::AlignVCenter);
      admin::AddHeaderRow(head, QStringLiteral("SpaceAvailableInMB"), loc.toString(double(db->SpaceAvailableInMB()), 'f', 4), 0,
                   false, Qt::AlignRight | Qt::AlignVCenter);
      admin::AddHeaderRow(head, QStringLiteral("DataSpaceUsage"), loc.toString(db->DataSpaceUsage(), 'f', 4), 0, false,
                   Qt::AlignRight | Qt::AlignVCenter);
      admin::AddHeaderRow(head, QStringLiteral("IndexSpaceUsage"), loc.toString(db->IndexSpaceUsage(), 'f', 4), 0, false,
                   Qt::AlignRight | Qt::AlignVCenter);
    } else {
      const bool offline = db->DBOption().Offline();
      const std::pair<QString, bool> states[] = {{QStringLiteral("Off LINE"), offline},
                                                 {GetText(241), status == 256},
                                                 {QStringLiteral("Loading"), status == 32},
                                                 {QStringLiteral("Recovering"), status == 192},
                                                 {QStringLiteral("Stand By"), status == 1024}};
      for (const auto &[caption, on] : states)
        admin::AddHeaderRow(head, caption, QString(), on ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty, on);
    }
    SQLDMO::DBOption &opt = db->DBOption();
    opt.Refresh();
    for (int i = 0; i < OptionNames().size(); ++i) {
      PropertyRow r;
      r.Caption = OptionNames()[i];
      r.Value = admin::DatabaseOption(opt, OptionNames()[i]);
      r.EditKind = qint32(CellEditKind::Check);
      m_rows.append(r);
    }
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    mainMod::ShowError(this, e.Number(), e.Description());
    return;
  }
  m_grid[1]->setProperty("loadedOffline", m_rows.size() > kOfflineRow && m_rows[kOfflineRow].Value.toBool());
  m_editor->FillGrid(0, GetText(16), GetText(58));
  fitColumns();
  m_editor->SetDirty(false);
  m_cmd[1]->setEnabled(false);
  admin::NormalCursor();
}

void fGenOpt::loadQueryOptions() {
  admin::BusyCursor();
  m_grid[0]->hide();
  m_rows.clear();
  const auto font = [](int caption, FontSettingId id) {
    PropertyRow r;
    r.Caption = GetText(caption);
    r.Value = INIbas::GetFontSetting(id);
    r.EditKind = qint32(CellEditKind::Text);
    r.MaxLength = -1; // never the text box: the font dialog
    return r;
  };
  m_rows.append(font(1939, FontSettingId::TSql));
  m_rows.append(font(1938, FontSettingId::Grid));
  m_rows.append(font(1937, FontSettingId::Results));
  PropertyRow term;
  term.Caption = GetText(1936);
  const QString stored = INIbas::ReadSetting(AppSettingId::QueryTerm).trimmed();
  term.Value = stored.isEmpty() ? QStringLiteral("GO") : stored;
  term.EditKind = qint32(CellEditKind::Text);
  term.MaxLength = 15;
  m_rows.append(term);
  PropertyRow grid;
  grid.Caption = GetText(1929);
  grid.Value = INIbas::ReadSetting(AppSettingId::QueryGrd).trimmed().toInt() != 0;
  grid.EditKind = qint32(CellEditKind::Check);
  m_rows.append(grid);
  m_editor->FillGrid(0, GetText(16), GetText(58));
  fitColumns();
  m_editor->SetDirty(false);
  m_cmd[1]->setEnabled(false);
  admin::NormalCursor();
}

void fGenOpt::ChooseFont(int row) {
  if (m_mode != QueryOptions || row < 0 || row > 2)
    return;
  const QString value = m_rows[row].Value.toString();
  const int cut = value.indexOf(QLatin1Char('\\'));
  if (cut < 0) {
    mainMod::Beep();
    return;
  }
  const double size = bMask::TextToDouble(value.mid(cut + 1));
  dlgFont::gChooseFont.iPointSize = qint32(std::lround(size * 10));
  FontChoice choice;
  dlgFont::ShowFontDialog(choice, this, value.left(cut));
  if (choice.Cancelled)
    return;
  const QFont f(choice.FaceName, choice.Size);
  m_rows[row].Value = f.family() + QStringLiteral("\\") + QLocale().toString(f.pointSizeF());
  m_editor->RefreshRow(0, row);
  m_editor->SetDirty(true);
  m_cmd[1]->setEnabled(true);
}

bool fGenOpt::SaveQueryOptions() {
  m_editor->SetDirty(false);
  m_cmd[1]->setEnabled(false);
  admin::BusyCursor();
  INIbas::WriteSetting(AppSettingId::DefaultFontTSql, m_rows[0].Value.toString());
  INIbas::WriteSetting(AppSettingId::QueryFontGrd, m_rows[1].Value.toString());
  INIbas::WriteSetting(AppSettingId::QueryFontRes, m_rows[2].Value.toString());
  INIbas::WriteSetting(AppSettingId::QueryTerm, m_rows[3].Value.toString().trimmed());
  INIbas::WriteSetting(AppSettingId::QueryGrd, m_rows[4].Value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
  admin::NormalCursor();
  return true;
}

bool fGenOpt::eventFilter(QObject *obj, QEvent *event) {
  if (obj == m_grid[1] && m_mode == QueryOptions && event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    const int r = m_grid[1]->currentRow();
    const bool starts = ke->key() == Qt::Key_F2 || ke->key() == Qt::Key_Space ||
                        (ke->text().size() == 1 && ke->text()[0].unicode() > 32 && ke->text()[0].isPrint());
    if (r >= 0 && r < 3 && starts) {
      ChooseFont(r);
      return true;
    }
  }
  return QDialog::eventFilter(obj, event);
}

// Header: captions a third, values the rest; options: captions two thirds.
void fGenOpt::fitColumns() {
  QTableWidget *head = m_grid[0];
  head->setColumnWidth(0, (head->width() - 2 * head->frameWidth()) / 3);
  head->horizontalHeader()->setStretchLastSection(true);
  QTableWidget *opt = m_grid[1];
  opt->setColumnWidth(2, (opt->width() - 2 * opt->frameWidth()) / 3);
  if (opt->columnCount() > 1)
    opt->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // the lists: the column names, the parameter names, the trigger names take the rest
  QTableWidget *list = m_grid[2];
  const int fill = m_mode == StoredProcedure ? 1 : m_mode == Triggers ? 0 : 2;
  for (int c = 0; c < list->columnCount(); ++c)
    list->horizontalHeader()->setSectionResizeMode(c, c == fill ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
}

void fGenOpt::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  fitColumns();
}

bool fGenOpt::SaveDatabaseOptions() {
  m_editor->SetDirty(false);
  admin::BusyCursor();
  try {
    auto db = mainMod::gSQLServer->Databases().Item(m_dbName);
    SQLDMO::DBOption &opt = db->DBOption();
    opt.Refresh();
    if (!opt.Offline()) {
      for (int i = 0; i < m_rows.size(); ++i) {
        if (i == kOfflineRow)
          continue;
        const bool want = m_rows[i].Value.toBool();
        if (admin::DatabaseOption(opt, OptionNames()[i]) != want)
          admin::SetDatabaseOption(opt, OptionNames()[i], want);
      }
    }
    const bool offline = m_rows[kOfflineRow].Value.toBool();
    if (opt.Offline() != offline)
      admin::SetDatabaseOption(opt, OptionNames()[kOfflineRow], offline);
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    mainMod::ShowError(this, e.Number(), e.Description());
    return false;
  }
  m_cmd[1]->setEnabled(false);
  admin::NormalCursor();
  return true;
}
