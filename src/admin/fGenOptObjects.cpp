// The properties dialog's database-user mode and the facts of a table, a
// procedure, the triggers of a table and a view.

#include "fGenOpt.h"

#include "AdminCommon.h"
#include "CellEditor.h"
#include "DmoSecurity.h"
#include "FlexEdit.h"
#include "Twips.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>

using mainMod::GetText;

namespace {

constexpr int kFirstRoleRow = 3;

QTableWidgetItem *cell(const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto *it = new QTableWidgetItem(text);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  it->setTextAlignment(align);
  return it;
}

void prepareList(QTableWidget *t, const QStringList &headers) {
  t->clear();
  t->setRowCount(0);
  t->setColumnCount(int(headers.size()));
  t->setHorizontalHeaderLabels(headers);
  for (int c = 0; c < t->columnCount(); ++c)
    t->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void prepareHeader(QTableWidget *t) {
  t->clear();
  t->setRowCount(0);
  t->setColumnCount(2);
  t->setHorizontalHeaderLabels({GetText(16), GetText(58)});
}

int checkPicture(bool on) { return on ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty; }

bool isDbo(const QString &name) { return name.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0; }

// The object a facts mode names, or the error that it is missing.
template <class T>
std::shared_ptr<T> found(std::shared_ptr<T> object, const QString &name) {
  if (!object)
    throw SQLDMO::Error(SQLDMO::kErrNotFound, GetText(982) + QStringLiteral(": ") + name);
  return object;
}

} // namespace

// Reads a facts mode under the hourglass; a failing read shows its error box.
void fGenOpt::readFacts(const std::function<void()> &read) {
  admin::BusyCursor();
  try {
    read();
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    mainMod::ShowError(this, e.Number(), e.Description());
  }
  mainMod::FixGridHeader(m_grid[2]);
  fitColumns();
  admin::NormalCursor();
}

// The facts modes show lists in their own grid; there is nothing to save.
void fGenOpt::showFactsOnly(bool header) {
  m_cmd[1]->hide();
  m_grid[0]->setVisible(header);
  m_grid[1]->hide();
  m_grid[2]->show();
  m_rows.clear();
  if (header)
    prepareHeader(m_grid[0]);
}

bool fGenOpt::userRowLocked(int record) const {
  if (isDbo(m_stuff) || record == 0 || record == m_publicRoleRow)
    return true;
  return (record == 1 || record == 2) && !m_stuff.isEmpty();
}

void fGenOpt::loadUser() {
  m_grid[0]->hide();
  m_rows.clear();
  m_publicRoleRow = -1;
  const auto row = [](const QString &caption, const QVariant &value, CellEditKind kind, int maxLength) {
    PropertyRow r;
    r.Caption = caption;
    r.Value = value;
    r.EditKind = qint32(kind);
    r.MaxLength = qint16(maxLength);
    return r;
  };
  if (mainMod::gSQLServer) {
    admin::BusyCursor();
    try {
      auto db = mainMod::gSQLServer->Databases().Item(m_dbName);
      std::shared_ptr<SQLDMO::User> user;
      if (!m_stuff.isEmpty()) {
        db->Users().Refresh();
        user = db->Users().Item(m_stuff);
      }
      m_rows.append(row(QStringLiteral("Id"), user ? user->ID() : 0, CellEditKind::Integer, 2));
      m_rows.append(row(GetText(1954), user ? user->Login() : QString(), CellEditKind::Text, 128));
      m_rows.append(row(GetText(200), user ? user->Name() : QString(), CellEditKind::Text, 128));
      const QStringList memberOf = user ? user->ListMembers().names() : QStringList();
      db->DatabaseRoles().Refresh();
      for (const auto &role : db->DatabaseRoles()) {
        const bool isPublic = role->Name().compare(QLatin1String("public"), Qt::CaseInsensitive) == 0;
        if (isPublic)
          m_publicRoleRow = int(m_rows.size());
        const bool on = user ? memberOf.contains(role->Name(), Qt::CaseInsensitive) : isPublic;
        m_rows.append(row(role->Name(), on, CellEditKind::Check, 0));
      }
    } catch (const SQLDMO::Error &e) {
      m_rows.clear();
      admin::NormalCursor();
      mainMod::ShowError(this, e.Number(), e.Description());
    }
  }
  m_editor->FillGrid(0, GetText(16), GetText(58));
  fitColumns();
  m_editor->SetDirty(false);
  m_cmd[1]->setEnabled(false);
  admin::NormalCursor();
}

bool fGenOpt::SaveUser() {
  if (m_rows.size() < kFirstRoleRow || isDbo(m_stuff))
    return false;
  const QString login = m_rows[1].Value.toString().trimmed();
  const QString name = m_rows[2].Value.toString().trimmed();
  const bool guest = login.isEmpty() && name.compare(QLatin1String("guest"), Qt::CaseInsensitive) == 0;
  if (!guest && (login.isEmpty() || name.isEmpty())) {
    mainMod::ShowInfo(this, GetText(1985));
    return false;
  }
  m_editor->SetDirty(false);
  m_cmd[1]->setEnabled(false);
  admin::BusyCursor();
  try {
    auto db = mainMod::gSQLServer->Databases().Item(m_dbName);
    auto &roles = db->DatabaseRoles();
    const auto isRoleRow = [this](int i) { return i >= kFirstRoleRow && i != m_publicRoleRow; };
    if (m_stuff.isEmpty()) {
      db->Users().Add(SQLDMO::User::New(guest ? QString() : login, name));
      m_stuff = name;
      for (int i = 0; i < m_rows.size(); ++i)
        if (isRoleRow(i) && m_rows[i].Value.toBool())
          roles.Item(m_rows[i].Caption)->AddMember(m_stuff);
    } else {
      db->Users().Refresh();
      const QStringList memberOf = db->Users().Item(m_stuff)->ListMembers().names();
      for (int i = 0; i < m_rows.size(); ++i) {
        if (!isRoleRow(i))
          continue;
        const bool want = m_rows[i].Value.toBool();
        const bool is = memberOf.contains(m_rows[i].Caption, Qt::CaseInsensitive);
        if (is && !want)
          roles.Item(m_rows[i].Caption)->DropMember(m_stuff);
        else if (want && !is)
          roles.Item(m_rows[i].Caption)->AddMember(m_stuff);
      }
    }
  } catch (const SQLDMO::Error &e) {
    admin::NormalCursor();
    mainMod::ShowError(this, e.Number(), e.Description());
    // what the server now holds: a user added before a role failed shows as existing
    loadUser();
    return false;
  }
  admin::NormalCursor();
  return true;
}

// Column grid of tables and views.
void fGenOpt::fillColumns(const QList<std::shared_ptr<SQLDMO::Column>> &columns, bool table) {
  QTableWidget *t = m_grid[2];
  prepareList(t, {GetText(225), GetText(1900), GetText(226), GetText(227), GetText(228), GetText(229), GetText(230)});
  const int widths[] = {600, 400, 200, 800, 500, 800};
  for (int c = 0; c < 6; ++c)
    t->setColumnWidth(c, Twips::ToPixels(widths[c]));
  t->setColumnHidden(0, !table);
  t->setRowCount(int(columns.size()));
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  for (int r = 0; r < columns.size(); ++r) {
    const auto &col = *columns[r];
    t->setItem(r, 0, cell(QString()));
    FlexEdit::SetCellPicture(t, r, 0, checkPicture(table && col.InPrimaryKey()));
    t->setItem(r, 1, cell(QString::number(col.ID()), right));
    t->setItem(r, 2, cell(col.Name()));
    t->setItem(r, 3, cell(col.Datatype()));
    t->setItem(r, 4, cell(QString::number(col.Length()), right));
    t->setItem(r, 5, cell(QString()));
    FlexEdit::SetCellPicture(t, r, 5, checkPicture(col.AllowNulls()));
    t->setItem(r, 6, cell(col.DRIDefault().Text));
  }
}

void fGenOpt::loadTable() {
  showFactsOnly(true);
  readFacts([this] {
    QTableWidget *head = m_grid[0];
    std::shared_ptr<SQLDMO::Table> table;
    if (!m_stuff.isEmpty() && mainMod::gSQLServer)
      table = found(bObjDmo2::GetTable(mainMod::gSQLServer.get(), m_dbName, m_stuff), m_stuff);
    admin::AddHeaderRow(head, GetText(510), table ? table->Name() : QString());
    admin::AddHeaderRow(head, GetText(515), table ? table->Owner() : QString());
    admin::AddHeaderRow(head, GetText(59), table ? mainMod::DateText(table->CreateDate()) : QString());
    admin::AddHeaderRow(head, GetText(1220), table ? bObjDmo::TableFileGroupText(*table) : QString());
    admin::AddHeaderRow(head, GetText(56), table ? QString::number(table->Rows()) : QString());
    fillColumns(table ? table->Columns().items() : QList<std::shared_ptr<SQLDMO::Column>>(), true);
  });
}

void fGenOpt::loadProcedure() {
  showFactsOnly(true);
  QTableWidget *t = m_grid[2];
  prepareList(t, {GetText(1900), GetText(1901), GetText(170), GetText(1902)});
  if (m_dbName.isEmpty() || !mainMod::gSQLServer)
    return;
  readFacts([this, t] {
    QTableWidget *head = m_grid[0];
    auto proc = found(bObjDmo2::GetStoredProcedure(mainMod::gSQLServer.get(), m_dbName, m_stuff), m_stuff);
    admin::AddHeaderRow(head, GetText(1892), QString(), checkPicture(proc->QuotedIdentifierStatus()));
    admin::AddHeaderRow(head, GetText(170), bObjDmo::ProcedureTypeText(proc->Type()));
    admin::AddHeaderRow(head, GetText(1893), QString(), checkPicture(proc->AnsiNullsStatus()));
    // the return value first, then the parameters as the server lists them
    mainMod::ResultArray params(5, 1);
    params.set(0, 0, QStringLiteral("@RETURN_VALUE"));
    params.set(1, 0, QStringLiteral("int"));
    params.set(2, 0, QStringLiteral("4"));
    params.set(3, 0, 1);
    params.set(4, 0, QString());
    const auto listed = proc->EnumParameters();
    params = mainMod::AppendRows(params, mainMod::ResultsToArray(listed.get(), false));
    t->setColumnWidth(0, Twips::ToPixels(500));
    t->setColumnWidth(2, Twips::ToPixels(1400));
    t->setColumnWidth(3, Twips::ToPixels(1400));
    t->setRowCount(params.rows());
    for (int n = 0; n < params.rows(); ++n) {
      const QString name = params.at(0, n).toString();
      const QString output = params.at(4, n).toString();
      t->setItem(n, 0, cell(params.at(3, n).toString(), Qt::AlignRight | Qt::AlignVCenter));
      t->setItem(n, 1, cell(name.isEmpty() ? QStringLiteral("@RetParam ") + QString::number(n + 1) : name));
      t->setItem(n, 2, cell(params.at(1, n).toString() + QStringLiteral(" (") + params.at(2, n).toString() +
                            QStringLiteral(")")));
      t->setItem(n, 3, cell(output.isEmpty()               ? QStringLiteral("@RETURN_VALUE")
                            : output == QLatin1String("1") ? QStringLiteral("input/output")
                                                           : QStringLiteral("input")));
    }
  });
}

void fGenOpt::loadTriggers() {
  showFactsOnly(false);
  // wider than the design, for the five columns
  setMinimumWidth(Twips::ToPixels(5145) * 3 / 2);
  if (width() < minimumWidth())
    resize(minimumWidth(), height());
  QTableWidget *t = m_grid[2];
  prepareList(t, {GetText(1913), GetText(170), QStringLiteral("Quoted Identifier"), QStringLiteral("Ansi Nulls"),
                  GetText(1912)});
  t->setColumnWidth(1, (t->width() - 2 * t->frameWidth()) / 3);
  if (m_dbName.isEmpty() || !mainMod::gSQLServer)
    return;
  readFacts([this, t] {
    auto table = found(bObjDmo2::GetTable(mainMod::gSQLServer.get(), m_dbName, m_stuff), m_stuff);
    const bool mayAlter = bObjDmo::CanAlterObject(m_dbName, m_stuff, 0);
    auto &triggers = table->Triggers();
    t->setRowCount(triggers.Count());
    int r = 0;
    for (const auto &tr : triggers) {
      t->setItem(r, 0, cell(tr->Name()));
      t->setItem(r, 1, cell(bObjDmo::TriggerTypeText(tr->Type())));
      const bool flags[] = {tr->QuotedIdentifierStatus(), tr->AnsiNullsStatus(), tr->Enabled()};
      for (int c = 2; c < 5; ++c) {
        t->setItem(r, c, cell(QString()));
        FlexEdit::SetCellPicture(t, r, c, checkPicture(flags[c - 2]));
      }
      if (!mayAlter)
        FlexEdit::SetCellLocked(t, r, 4, true);
      ++r;
    }
  });
}

void fGenOpt::loadView() {
  showFactsOnly(true);
  fillColumns({}, false);
  if (m_dbName.isEmpty() || !mainMod::gSQLServer)
    return;
  readFacts([this] {
    auto view = found(bObjDmo2::GetView(mainMod::gSQLServer.get(), m_dbName, m_stuff), m_stuff);
    admin::AddHeaderRow(m_grid[0], GetText(1892), QString(), checkPicture(view->QuotedIdentifierStatus()));
    admin::AddHeaderRow(m_grid[0], GetText(1893), QString(), checkPicture(view->AnsiNullsStatus()));
    fillColumns(view->ListColumns(), false);
  });
}
