/*
 * Builds the text of a bulk copy format file for a table or view and shows it in an editable
 * window. CreateBcpFormatFile drives the work: FormatFileColumns reads the columns from the server
 * and BuildFormatFile lays them out. A missing object, a server error and a layout error all end
 * up in one number and description, shown in a message box.
 */
#include "DatabaseTools.h"

#include "DmoBcpFormat.h"

#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QMessageBox>

namespace dbtools {

// No columns counts as success with an empty text, which CreateBcpFormatFile takes as nothing to
// show.
bool BuildFormatFile(const QList<FormatColumn> &columns, QString &text, qint32 &number, QString &description) {
  text.clear();
  number = 0;
  if (columns.isEmpty())
    return true;
  // The same layout the bulk copy reads and writes, names padded for showing.
  QList<SQLDMO::BcpRow> rows;
  for (int i = 0; i < columns.size(); ++i) {
    const FormatColumn &c = columns[i];
    SQLDMO::BcpRow r;
    r.setType(c.type);
    // Positions count from 1: the column at index 0 gets 1.
    r.iPos = i + 1;
    r.oName = c.name;
    r.oSize = c.length;
    r.oSize2 = c.length;
    r.oNumericPrecision = c.precision;
    rows.append(r);
  }
  return SQLDMO::BcpFormatText(rows, false, true, text, number, description);
}

// Kind 2 reads a view and any other value a table. False means no such object came back; server
// errors are left to the caller as SQLDMO::Error.
bool FormatFileColumns(SQLDMO::SQLServer &srv, const QString &dbName, const QString &objName, int kind,
                       QList<FormatColumn> &columns) {
  columns.clear();
  SQLDMO::ColumnList list;
  if (kind == 2) {
    auto v = bObjDmo2::GetView(&srv, dbName, objName, true);
    if (!v)
      return false;
    list = v->ListColumns();
  } else {
    auto t = bObjDmo2::GetTable(&srv, dbName, objName, true);
    if (!t)
      return false;
    for (const auto &c : t->Columns())
      list.append(c);
  }
  for (const auto &c : list) {
    const QString type = c->PhysicalDatatype();
    // Only decimal and numeric columns pass on a precision: a decimal(9,2) gives 9, an int gives
    // 0.
    const bool exact = type.compare(QLatin1String("decimal"), Qt::CaseInsensitive) == 0 ||
                       type.compare(QLatin1String("numeric"), Qt::CaseInsensitive) == 0;
    columns.append(FormatColumn{c->Name(), type, c->Length(), exact ? c->NumericPrecision() : 0});
  }
  return true;
}

void CreateBcpFormatFile(QWidget &main, const QString &dbName, const QString &objName, int kind) {
  if (!host::current()->server())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString kindText = mainMod::GetText(kind == 2 ? 511 : 510);
  qint32 number = 0;
  QString description, text;
  QList<FormatColumn> columns;
  try {
    if (!FormatFileColumns(*host::current()->server(), dbName, objName, kind, columns)) {
      number = SQLDMO::kErrInstantiate;
      description = mainMod::GetText(982);
    } else {
      BuildFormatFile(columns, text, number, description);
    }
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  // Reached after success and after a caught SQLDMO::Error alike, so the wait cursor is gone
  // before a box or window opens.
  QApplication::restoreOverrideCursor();
  if (number != 0) {
    QMessageBox::critical(&main, mainMod::GetText(1986), description);
    return;
  }
  if (text.isEmpty())
    return; // no columns: nothing to show
  fResult w(&main);
  w.WWrapVisible(true);
  // Ticked means no wrapping: the box and the text agree from the start.
  w.chkWWrap()->setChecked(true);
  w.tRes()->setLineWrapMode(QPlainTextEdit::NoWrap);
  w.setWindowTitle(mainMod::ReplaceTokens(mainMod::GetText(978),
                                          {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%"),
                                           QStringLiteral("4%")},
                                          {kindText, objName, mainMod::GetText(752), dbName}));
  w.SetText(text);
  w.Action(fResult::FormatFileView);
  w.Stuff_ObjName(dbName, objName);
  // Set after Action, so the text ends up editable whatever the mode chose.
  w.tRes()->setReadOnly(false);
  w.setHelpContextID(960);
  w.exec();
}

} // namespace dbtools
