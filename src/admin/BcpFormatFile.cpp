#include "DatabaseTools.h"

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

namespace {

bool isString(const QString &type) {
  static const QStringList strings{QStringLiteral("char"), QStringLiteral("varchar"), QStringLiteral("nchar"),
                                   QStringLiteral("nvarchar")};
  return strings.contains(type, Qt::CaseInsensitive);
}
bool isDecimal(const QString &type) {
  return type.compare(QLatin1String("decimal"), Qt::CaseInsensitive) == 0 ||
         type.compare(QLatin1String("numeric"), Qt::CaseInsensitive) == 0;
}
bool isLong(const QString &type) {
  static const QStringList longs{QStringLiteral("sql_variant"), QStringLiteral("image"), QStringLiteral("text"),
                                 QStringLiteral("ntext")};
  return longs.contains(type, Qt::CaseInsensitive);
}

// The bytes of a decimal of that precision.
int decimalBytes(int precision) {
  if (precision <= 9)
    return 5;
  if (precision <= 19)
    return 9;
  if (precision <= 28)
    return 13;
  return 17;
}

} // namespace

bool BuildFormatFile(const QList<FormatColumn> &columns, QString &text, qint32 &number, QString &description) {
  text.clear();
  number = 0;
  if (columns.isEmpty())
    return true;
  QString out = QStringLiteral("7.0") + CRLF + QString::number(columns.size()) + CRLF;
  for (int i = 0; i < columns.size(); ++i) {
    const FormatColumn &c = columns[i];
    const QString host = mainMod::BcpHostType(c.type);
    if (host.isEmpty()) {
      number = 13;
      description = QStringLiteral("Type mismatch");
      return false;
    }
    int size2 = 0;
    if (isDecimal(c.type))
      size2 = decimalBytes(c.precision);
    if (isString(c.type))
      size2 = c.length;
    QString length;
    if (isString(c.type) || isDecimal(c.type))
      length = QString::number(size2);
    else if (isLong(c.type))
      length = QStringLiteral("0");
    else
      length = QString::number(c.length);
    const QString pos = QString::number(i + 1);
    out += mainMod::PadText(false, pos, 8) + mainMod::PadText(false, host, 14) +
           mainMod::PadText(false, QStringLiteral("0"), 8) + mainMod::PadText(false, length, 8) +
           mainMod::PadText(false, QStringLiteral("\"\""), 26) + mainMod::PadText(false, pos, 6) +
           mainMod::PadText(false, c.name, 258) + CRLF;
  }
  text = out;
  return true;
}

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
  for (const auto &c : list)
    columns.append(FormatColumn{c->Name(), c->PhysicalDatatype(), c->Length(),
                                isDecimal(c->PhysicalDatatype()) ? c->NumericPrecision() : 0});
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
  w.tRes()->setReadOnly(false);
  w.setHelpContextID(960);
  w.exec();
}

} // namespace dbtools
