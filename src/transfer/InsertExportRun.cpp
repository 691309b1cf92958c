/*
 * Writes the rows of one table as a script of INSERT statements, in one file or in numbered parts.
 * runInsertExport builds one SELECT from the chosen columns and streams its rows into a sink,
 * which turns each into a statement and hands it to the writer. The writer owns the open file and
 * puts the header, session settings, batch ends and closing around the rows. The column list is
 * filtered and sorted once, and the SELECT, the INSERT prefix and the sink all rely on that one
 * order.
 */
#include "InsertExportRun.h"

#include "DmoError.h"
#include "DmoDatabase.h"
#include "SQLServer.h"
#include "bObjDmo2.h"
#include "DmoScriptText.h"
#include "SqlQuote.h"
#include "mainMod.h"

#include <QDateTime>
#include <QSaveFile>

#include <charconv>
#include <iconv.h>
#include <memory>

namespace transfer {

namespace {

using mainMod::GetText;

const QString kCrLf = QStringLiteral("\r\n");

QString exportComment(const QString &text) {
  return QStringLiteral("-- ") + text + kCrLf;
}

// Code page 850, refusing what it cannot hold (no stand-in characters).
class ExportOemEncoder {
public:
  // iconv_open returns -1 when the platform does not know one of the encodings; encode then falls
  // back on oemText and the destructor has nothing to close.
  ExportOemEncoder() : cd_(iconv_open("IBM850", "UTF-8")) {}
  ~ExportOemEncoder() {
    if (cd_ != iconv_t(-1))
      iconv_close(cd_);
  }
  // False, with the first character it cannot hold, when the text does not fit.
  bool encode(const QString &text, QByteArray &out, QString &missing) {
    if (cd_ == iconv_t(-1)) {
      out = SQLDMO::oemText(text);
      return true;
    }
    const QByteArray in = text.toUtf8();
    // UTF-8 takes at least one byte for a character and code page 850 exactly one, so the input
    // size is room enough: "é" is two bytes in and one out. The spare bytes are cut off at the
    // end.
    out.resize(in.size());
    char *src = const_cast<char *>(in.constData());
    size_t left = size_t(in.size()), room = size_t(out.size());
    char *dst = out.data();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // On a refusal iconv leaves src at the character it could not convert, which gives the offset
    // of the missing one. The output is then incomplete and must not be written.
    if (iconv(cd_, &src, &left, &dst, &room) == size_t(-1)) {
      const qsizetype at = src - in.constData();
      missing = QString::fromUtf8(in.mid(at)).left(1);
      return false;
    }
    out.truncate(dst - out.data());
    return true;
  }

private:
  iconv_t cd_;
};

// Only the type is trimmed and folded, so the names passed in must be lower case already.
bool exportTypeIs(const QString &type, std::initializer_list<const char *> names) {
  const QString t = type.trimmed().toLower();
  for (const char *n : names)
    if (t == QLatin1String(n))
      return true;
  return false;
}

// The literal of one value, whole.
QString exportLiteral(const InsertExportColumn &c, const QVariant &v) {
  // The declared type decides first, the kind of the variant only after it. A quote inside
  // character data is doubled, so O'Neil becomes 'O''Neil'. The date types are quoted too, because
  // the SELECT has already turned them into text.
  const QString &t = c.baseType;
  if (exportTypeIs(t, {"char", "varchar", "text", "uniqueidentifier", "datetime", "smalldatetime"}))
    return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
  if (exportTypeIs(t, {"nchar", "nvarchar", "ntext", "sysname"}))
    return QStringLiteral("N'") + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
  if (exportTypeIs(t, {"binary", "varbinary", "image", "timestamp", "rowversion"}))
    return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
  if (v.typeId() == QMetaType::Bool)
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  // to_chars gives the shortest digits that read back to the same number. A real is narrowed to
  // float first; otherwise 0.1 held as a real would come out as 0.10000000149011612. No
  // terminating zero is written, so the length comes from r.ptr.
  if (v.typeId() == QMetaType::Double) {
    char b[40];
    auto r = exportTypeIs(t, {"real"}) ? std::to_chars(b, b + sizeof b, float(v.toDouble()))
                                       : std::to_chars(b, b + sizeof b, v.toDouble());
    return QString::fromLatin1(b, r.ptr - b);
  }
  return v.toString();
}

// Writes the parts of one export.
class ExportWriter {
public:
  ExportWriter(const InsertExportOptions &o, const QString &dest) : o_(o), dest_(dest) {}

  // Starts the next file after closing the one before. The old part must be closed before part_
  // goes up, because closing() prints part_. Without splitting part_ stays 0, and header() then
  // leaves out the part lines.
  void open() {
    if (file_)
      closePart();
    if (o_.splitRows > 0)
      ++part_;
    const QString path = o_.splitRows > 0 ? insertExportPartName(o_.file, part_) : o_.file;
    file_ = std::make_unique<QSaveFile>(path);
    if (!file_->open(QIODevice::WriteOnly))
      throw SQLDMO::Error(75, QStringLiteral("%1: %2").arg(path, file_->errorString()));
    files_ << path;
    header();
  }
  // Encodes the text itself. Under oem the rows do not come this way: the sink encodes and checks
  // them, then uses writeBytes.
  void write(const QString &text) {
    const QByteArray b = o_.oem ? SQLDMO::oemText(text) : text.toUtf8();
    if (file_->write(b) != b.size())
      throw SQLDMO::Error(61, QStringLiteral("%1: %2").arg(file_->fileName(), file_->errorString()));
  }
  void writeBytes(const QByteArray &b) {
    if (file_->write(b) != b.size())
      throw SQLDMO::Error(61, QStringLiteral("%1: %2").arg(file_->fileName(), file_->errorString()));
  }
  // Does nothing without an open file. When the commit fails file_ is still set, so that cancel()
  // can drop it.
  void commit() {
    if (file_ && !file_->commit())
      throw SQLDMO::Error(61, QStringLiteral("%1: %2").arg(file_->fileName(), file_->errorString()));
    file_.reset();
  }
  void cancel() {
    if (file_)
      file_->cancelWriting();
    file_.reset();
  }
  QString batchEnd() const { return o_.batchTerminator + kCrLf + exportComment(GetText(1631)); }
  // The settings the INSERT statements need in their session. A later part repeats them through
  // header(), since it may be run in a session of its own; the first gets them from
  // runInsertExport, after the table block and the delete.
  QString loadPreamble() const {
    QString s;
    if (!o_.isolation.isEmpty())
      s += QStringLiteral("SET TRANSACTION ISOLATION LEVEL ") + o_.isolation + kCrLf;
    if (!o_.dateFormat.isEmpty())
      s += QStringLiteral("SET DATEFORMAT ") + o_.dateFormat + kCrLf;
    s += kCrLf + exportComment(GetText(1646)) + kCrLf;
    if (o_.noCount)
      s += QStringLiteral("SET NOCOUNT ON") + kCrLf;
    s += kCrLf;
    if (o_.keepIdentity)
      s += QStringLiteral("SET IDENTITY_INSERT ") + dest_ + QStringLiteral(" ON") + kCrLf;
    return s + kCrLf;
  }
  // Ends the last batch, then turns off what loadPreamble turned on. A stopped run gets a mark, so
  // that a reader can see that the rows are not complete.
  QString closing(bool partEnd, bool stopped) const {
    QString s = batchEnd() + kCrLf;
    if (stopped)
      s += exportComment(QStringLiteral("<-------- ") + GetText(1647));
    if (o_.keepIdentity)
      s += QStringLiteral("SET IDENTITY_INSERT ") + dest_ + QStringLiteral(" OFF") + kCrLf;
    s += kCrLf;
    if (o_.noCount)
      s += QStringLiteral("SET NOCOUNT OFF") + kCrLf;
    if (o_.splitRows > 0)
      s += kCrLf + exportComment(QString()) +
           exportComment(mainMod::ReplaceTokens(GetText(1663), {QStringLiteral("1%")}, {QString::number(part_)})) +
           exportComment(QString());
    (void)partEnd;
    return s + kCrLf + exportComment(GetText(1648)) + exportComment(o_.signature) + kCrLf;
  }
  void closePart() {
    write(closing(true, false));
    commit();
  }
  int part() const { return part_; }
  const QStringList &files() const { return files_; }

private:
  void header() {
    QString s = exportComment(o_.signature) + exportComment(QString()) +
                exportComment(mainMod::ReplaceTokens(GetText(1632), {QStringLiteral("1%")},
                                                     {QDateTime::currentDateTime().toString(Qt::TextDate)})) +
                exportComment(mainMod::ReplaceTokens(GetText(1634), {QStringLiteral("1%")}, {o_.database})) +
                exportComment(mainMod::ReplaceTokens(GetText(1633), {QStringLiteral("1%")}, {insertExportSourceName(o_)})) +
                exportComment(QString()) + exportComment(GetText(1635)) + exportComment(GetText(1636));
    auto setting = [&](const QString &label, const QString &value) {
      s += exportComment(mainMod::ReplaceTokens(QStringLiteral(" -) 1% = 2%"), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                {label, value}));
    };
    if (!o_.isolation.isEmpty())
      setting(GetText(1641), o_.isolation);
    if (o_.noCount)
      setting(QStringLiteral("SET NOCOUNT ON"), QStringLiteral("True"));
    if (o_.keepIdentity)
      setting(GetText(1640), QStringLiteral("True"));
    if (o_.batchSize)
      setting(GetText(1639), QString::number(o_.batchSize));
    if (!o_.alias.isEmpty())
      setting(GetText(1638), o_.alias);
    if (!o_.deleteMode.isEmpty())
      setting(GetText(1637), o_.deleteMode);
    if (!o_.dateFormat.isEmpty())
      setting(QStringLiteral("SET DATE FORMAT"), o_.dateFormat);
    if (o_.oem)
      setting(GetText(1642), QStringLiteral("True"));
    setting(GetText(1672), o_.dateStyleText.isEmpty() ? QString::number(o_.dateStyle) : o_.dateStyleText);
    s += exportComment(QString()) + exportComment(QString()) + exportComment(GetText(1655)) +
         exportComment(GetText(1656)) + exportComment(GetText(1657)) + exportComment(QString());
    if (part_ > 0)
      s += exportComment(QString()) +
           exportComment(mainMod::ReplaceTokens(GetText(1662), {QStringLiteral("1%")}, {QString::number(part_)})) +
           exportComment(QString());
    if (part_ > 1)
      s += loadPreamble();
    if (o_.useDatabase)
      s += kCrLf + QStringLiteral("USE ") + tds::quoteName(o_.database).text() + kCrLf + o_.batchTerminator + kCrLf + kCrLf;
    write(s);
  }

  const InsertExportOptions &o_;
  QString dest_;
  std::unique_ptr<QSaveFile> file_;
  int part_ = 0;
  QStringList files_;
};

// Streams the rows into the writer.
class ExportRowSink : public tds::ResultSink {
public:
  // All but the prefix is held by reference, the two callbacks included, so the sink must not
  // outlive the runInsertExport call that made it.
  ExportRowSink(const InsertExportOptions &o, const QList<InsertExportColumn> &cols, ExportWriter &w, const QString &prefix,
                InsertExportResult &result, const std::function<bool()> &stop,
                const std::function<void(qint64)> &progress)
      : o_(o), cols_(cols), w_(w), prefix_(prefix), result_(result), stop_(stop), progress_(progress) {}

  QString failure;
  qint64 rowNo = 0;

  // Keeps a writer error from being thrown through the connection's reading code: it is stored in
  // failure, and runInsertExport throws it again once execute has returned.
  bool row(tds::Row &row) override {
    try {
      return writeRow(row);
    } catch (const SQLDMO::Error &e) {
      failure = e.Description();
      return false;
    }
  }
  // rowNo counts the rows read and result_.rows the rows written. Problems name the first;
  // batches, parts and progress go by the second.
  bool writeRow(tds::Row &row) {
    ++rowNo;
    QString values;
    for (int i = 0; i < cols_.size(); ++i) {
      const QVariant &v = row.value(i);
      QString lit;
      // The replacement is T-SQL and goes in unquoted, such as getdate(); an empty one counts as
      // none and NULL is written.
      if (!v.isValid() || v.isNull())
        lit = cols_[i].replaceNull && !cols_[i].nullReplacement.isEmpty() ? cols_[i].nullReplacement
                                                                         : QStringLiteral("NULL");
      else
        lit = exportLiteral(cols_[i], v);
      values += (i ? QStringLiteral(", ") : QString()) + lit;
    }
    const QString text = prefix_ + kCrLf + QStringLiteral(" VALUES ( ") + values + QStringLiteral(" )") + kCrLf;
    if (o_.oem) {
      QByteArray bytes;
      QString missing;
      // The whole statement is encoded before a byte is written, so a refused row leaves nothing
      // in the file. A euro sign, for instance, is reported as U+20ac and the export goes on with
      // the next row.
      if (!oem_.encode(text, bytes, missing)) {
        result_.problems << QStringLiteral("Row %1: the character '%2' (U+%3) has no place in code page 850; the row is not written.")
                                .arg(QString::number(rowNo), missing,
                                     QStringLiteral("%1").arg(missing.isEmpty() ? 0 : missing[0].unicode(), 4, 16,
                                                              QLatin1Char('0')));
        return !stopped();
      }
      w_.writeBytes(bytes);
    } else {
      w_.write(text);
    }
    ++result_.rows;
    // The batch end comes before the change of part so that it lands in the file whose rows it
    // ends. With batchSize 1000 and splitRows 5000, row 5000 ends its batch in the old part and
    // then opens the new one.
    if (o_.batchSize > 0 && result_.rows % o_.batchSize == 0)
      w_.write(w_.batchEnd() + kCrLf);
    if (o_.splitRows > 0 && result_.rows % o_.splitRows == 0)
      w_.open();
    if (progress_ && result_.rows % 1000 == 0)
      progress_(result_.rows);
    return !stopped();
  }
  bool message(const tds::Message &m) override {
    if (m.isError())
      failure += (failure.isEmpty() ? QString() : QStringLiteral(" ")) + m.text;
    return true;
  }

private:
  bool stopped() {
    if (stop_ && stop_())
      result_.stopped = true;
    return result_.stopped;
  }
  const InsertExportOptions &o_;
  const QList<InsertExportColumn> &cols_;
  ExportWriter &w_;
  QString prefix_;
  InsertExportResult &result_;
  const std::function<bool()> &stop_;
  const std::function<void(qint64)> &progress_;
  ExportOemEncoder oem_;
};

} // namespace

InsertExportTable loadInsertExportTable(SQLDMO::SQLServer &server, const QString &db, const QString &owner,
                                        const QString &table) {
  InsertExportTable out;
  auto t = bObjDmo2::GetTable(&server, db, owner + QLatin1Char('.') + table, false);
  if (!t)
    return out;
  out.found = true;
  out.systemObject = t->SystemObject();
  QStringList keys;
  int ordinal = 0;
  for (const auto &c : t->Columns()) {
    InsertExportColumn e;
    e.name = c->Name();
    e.baseType = c->PhysicalDatatype();
    if (c->Datatype().compare(e.baseType, Qt::CaseInsensitive) != 0)
      e.typeName = c->Datatype();
    e.identity = c->Identity();
    e.computed = c->IsComputed();
    e.rowGuid = c->IsRowGuidCol();
    e.allowNulls = c->AllowNulls();
    e.timestamp = exportTypeIs(e.baseType, {"timestamp", "rowversion"});
    e.finalPosition = ++ordinal;
    e.notExportable = exportTypeIs(e.baseType, {"sql_variant"});
    // Only a starting choice: the caller may include these columns after all, but runInsertExport
    // drops the notExportable ones regardless.
    e.include = !(e.identity || e.computed || e.timestamp || e.rowGuid || e.notExportable);
    // Takes off one outer pair of parentheses but keeps those of a call: (getdate()) becomes
    // getdate(), (0) becomes 0, and a bare getdate() stays as it is.
    QString def = c->DRIDefault().Text.trimmed();
    if (def.startsWith(QLatin1Char('(')))
      def.remove(0, 1);
    if (def.endsWith(QLatin1Char(')')) && !def.endsWith(QLatin1String("()")))
      def.chop(1);
    e.nullReplacement = def;
    e.hasDefault = !def.isEmpty();
    out.hasIdentity |= e.identity;
    if (c->InPrimaryKey())
      keys << tds::quoteName(e.name).text();
    out.columns.append(e);
  }
  out.orderBy = keys.join(QStringLiteral(", "));
  return out;
}

QString insertExportSourceName(const InsertExportOptions &o) {
  return tds::quoteOwnerName(o.owner, o.table).text();
}

// Control characters are replaced as well, and so is a leading dot, which would hide the file on
// Unix systems. Owner dbo and table a/b give dbo_a_b.Sql.
QString insertExportFileName(const QString &owner, const QString &table) {
  QString name = owner + QLatin1Char('_') + table;
  static const QString reserved = QStringLiteral("/\\:*?\"<>|");
  for (QChar &c : name)
    if (reserved.contains(c) || c.unicode() < 32)
      c = QLatin1Char('_');
  if (name.startsWith(QLatin1Char('.')))
    name[0] = QLatin1Char('_');
  return name + QStringLiteral(".Sql");
}

QString insertExportPartName(const QString &path, int part) {
  // A dot starts the extension only when it comes after the last separator of either kind: part 2
  // of /a.b/data is /a.b/data_2. With neither found both are -1, and the number goes at the end.
  const int slash = int(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
  const int dot = int(path.lastIndexOf(QLatin1Char('.')));
  if (dot <= slash)
    return path + QLatin1Char('_') + QString::number(part);
  return path.left(dot) + QLatin1Char('_') + QString::number(part) + path.mid(dot);
}

InsertExportResult runInsertExport(tds::Connection &conn, const InsertExportOptions &o,
                                   const QList<InsertExportColumn> &columns, const std::function<bool()> &stop,
                                   const std::function<void(qint64 rows)> &progress) {
  if (o.file.trimmed().isEmpty())
    throw SQLDMO::Error(52, QStringLiteral("Bad file name or number"));
  QList<InsertExportColumn> cols;
  for (const InsertExportColumn &c : columns)
    if (c.include && !c.notExportable)
      cols.append(c);
  std::stable_sort(cols.begin(), cols.end(),
                   [](const InsertExportColumn &a, const InsertExportColumn &b) { return a.finalPosition < b.finalPosition; });
  if (cols.isEmpty())
    throw SQLDMO::Error(SQLDMO::kErrInstantiate, GetText(1650));
  // An alias is used as typed, without added brackets; only the source's own name is quoted here.
  const QString dest = o.alias.isEmpty() ? insertExportSourceName(o) : o.alias;
  QList<tds::Sql> items;
  QStringList names;
  for (const InsertExportColumn &c : cols) {
    const tds::Sql q = tds::quoteName(c.name);
    names << (c.alias.isEmpty() ? q.text() : c.alias);
    // The server turns dates into text in the chosen style, so the literal does not hang on the
    // client's date format. Money is cast to decimal(19,4), which holds its full range and all
    // four decimals.
    if (exportTypeIs(c.baseType, {"datetime", "smalldatetime"}))
      items << "CONVERT(varchar(40), "_sql + q + ", "_sql + tds::Sql::number(o.dateStyle) + ")"_sql;
    else if (exportTypeIs(c.baseType, {"money", "smallmoney"}))
      items << "CAST("_sql + q + " AS decimal(19,4))"_sql;
    else
      items << q;
  }
  // TEXTSIZE limits how much of a text, ntext or image value a session returns; the largest
  // setting lets long values come whole.
  tds::Sql select = "SET TEXTSIZE 2147483647 SELECT "_sql;
  if (o.top > 0)
    select += "TOP "_sql + tds::Sql::number(o.top) + " "_sql;
  select += tds::Sql::join(items, ", "_sql) + " FROM "_sql + tds::quoteName(o.database) + "."_sql +
            tds::quoteOwnerName(o.owner, o.table);
  // The filter and the order are the user's own clauses, run as typed.
  if (!o.where.trimmed().isEmpty())
    select += " WHERE "_sql + tds::Sql::fromUserBatch(o.where);
  if (!o.orderBy.trimmed().isEmpty())
    select += " ORDER BY "_sql + tds::Sql::fromUserBatch(o.orderBy);
  const QString prefix = QStringLiteral("INSERT INTO ") + dest + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                         QStringLiteral(" )");

  InsertExportResult result;
  ExportWriter w(o, dest);
  try {
    w.open();
    if (!o.ddl.isEmpty())
      w.write(exportComment(GetText(1675)) + exportComment(QString(GetText(1675).size() + 5, QLatin1Char('-'))) + o.ddl +
              kCrLf + exportComment(QString()));
    QString pre;
    // The delete is a batch of its own, ahead of the load settings. A mode other than DELETE
    // TABLE, compared without regard to case, gives TRUNCATE TABLE.
    if (!o.deleteMode.isEmpty()) {
      if (o.noCount)
        pre += QStringLiteral("SET NOCOUNT ON") + kCrLf;
      pre += kCrLf + exportComment(GetText(1645)) + kCrLf + QStringLiteral("IF EXISTS ( SELECT * FROM ") + dest +
             QStringLiteral(" ) BEGIN") + kCrLf + QStringLiteral("     ") +
             (o.deleteMode.compare(QLatin1String("DELETE TABLE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("DELETE FROM ")
                                                                                             : QStringLiteral("TRUNCATE TABLE ")) +
             dest + kCrLf + QStringLiteral("END") + kCrLf;
      if (o.noCount)
        pre += QStringLiteral("SET NOCOUNT OFF") + kCrLf;
      pre += w.batchEnd();
    }
    w.write(pre + w.loadPreamble());
    ExportRowSink sink(o, cols, w, prefix, result, stop, progress);
    const tds::BatchStatus st = conn.execute(select, sink);
    // A failure can come from the batch or from the sink. Both must be looked at, or a script cut
    // short by a write error would be committed.
    if (st.failed || !sink.failure.isEmpty())
      throw SQLDMO::Error(SQLDMO::kErrInvalidArgument, sink.failure.isEmpty() ? GetText(1650) : sink.failure);
    w.write(w.closing(false, result.stopped));
    w.commit();
  } catch (...) {
    w.cancel();
    throw;
  }
  result.files = w.files();
  // The sink reports only at full thousands, so the final count is given here.
  if (progress)
    progress(result.rows);
  return result;
}

} // namespace transfer
