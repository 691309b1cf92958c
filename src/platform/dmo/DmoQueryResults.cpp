/*
 * Serves the cells of a batch's result sets by row and column from 1, and converts each stored
 * QVariant to the type asked for. SetCurrentResultSet picks the set that later calls read; set()
 * and cell() check the range and throw, and the typed getters build on them. SQL null is held as
 * an invalid QVariant and reads as zero, false or an empty value, so IsNull is needed to tell the
 * two apart. GetRangeString lays out rows as padded text from the same valueText that
 * GetColumnString uses.
 */
#include "DmoQueryResults.h"
#include "DmoError.h"

namespace SQLDMO {

tds::Column resultColumn(const char *name, tds::SqlType type) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = type;
  return c;
}

static Error rangeError() {
  return Error(kErrInvalidArgument, QStringLiteral("The row or column is out of range"));
}

static Error typeError(const QString &what) {
  return Error(13, QStringLiteral("Type mismatch: the value cannot be read as %1").arg(what));
}

QueryResults::QueryResults(QList<tds::ResultSet> sets) : sets_(std::move(sets)) {}

// The check comes before the assignment, so a failed call leaves the earlier selection in force.
void QueryResults::SetCurrentResultSet(int n) {
  if (n < 1 || n > sets_.size())
    throw Error(kErrInvalidArgument, QStringLiteral("Result set %1 does not exist").arg(n));
  current_ = n;
}

// With no sets at all, current_ is still 1 and this throws. Rows and Columns test for an empty
// list first, so that they can answer 0 instead.
const tds::ResultSet &QueryResults::set() const {
  if (current_ < 1 || current_ > sets_.size())
    throw Error(kErrInvalidArgument, QStringLiteral("There is no result set"));
  return sets_[current_ - 1];
}

int QueryResults::Rows() const {
  return sets_.isEmpty() ? 0 : int(set().rows.size());
}

int QueryResults::Columns() const {
  return sets_.isEmpty() ? 0 : int(set().columns.size());
}

const tds::Column &QueryResults::ColumnInfo(int col) const {
  const auto &s = set();
  if (col < 1 || col > s.columns.size())
    throw rangeError();
  return s.columns[col - 1];
}

QString QueryResults::ColumnName(int col) const {
  return ColumnInfo(col).name;
}

int QueryResults::ColumnType(int col) const {
  return tds::odbcTypeCode(ColumnInfo(col).type);
}

int QueryResults::ColumnMaxLength(int col) const {
  return ColumnInfo(col).maxLength;
}

// Row 1, column 1 is rows[0][0]. The column is checked against the set's column list and not
// against the row itself, so each row must hold a value for every column. The reference points
// into sets_.
const QVariant &QueryResults::cell(int row, int col) const {
  const auto &s = set();
  if (row < 1 || row > s.rows.size() || col < 1 || col > s.columns.size())
    throw rangeError();
  return s.rows[row - 1][col - 1];
}

QVariant QueryResults::Value(int row, int col) const {
  return cell(row, col);
}

bool QueryResults::IsNull(int row, int col) const {
  return !cell(row, col).isValid();
}

// The variant's own type picks the form; the SQL type only refines dates and doubles. The bytes 0A
// FF give "0x0AFF", with just the digits in upper case.
QString QueryResults::valueText(const QVariant &v, tds::SqlType type) {
  if (!v.isValid())
    return QString();
  switch (v.typeId()) {
  case QMetaType::QByteArray:
    return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
  case QMetaType::QDateTime: {
    const QDateTime dt = v.toDateTime();
    if (type == tds::SqlType::SmallDateTime)
      return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  }
  case QMetaType::Bool:
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  case QMetaType::Double:
    // Money keeps four decimals, so 12.5 reads "12.5000"; other doubles get up to 15 significant
    // digits, so 0.1 stays "0.1".
    if (type == tds::SqlType::Money || type == tds::SqlType::SmallMoney)
      return QString::number(v.toDouble(), 'f', 4);
    return QString::number(v.toDouble(), 'g', 15);
  default:
    return v.toString();
  }
}

QString QueryResults::GetColumnString(int row, int col) const {
  return valueText(cell(row, col), ColumnInfo(col).type);
}

qint32 QueryResults::GetColumnLong(int row, int col) const {
  const QVariant &v = cell(row, col);
  if (!v.isValid())
    return 0;
  bool ok = false;
  qint64 n = 0;
  if (v.typeId() == QMetaType::Double) {
    // The cast cuts toward zero, 2.9 to 2 and -2.9 to -2, where QVariant's own conversion would
    // round.
    n = qint64(v.toDouble());
    ok = true;
  } else if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    n = s.toLongLong(&ok);
    // Text with a fraction fails as an integer and is tried as a double: " 12.7 " gives 12.
    if (!ok) {
      const double d = s.toDouble(&ok);
      n = qint64(d);
    }
  } else if (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QDateTime) {
    ok = false;
  } else {
    n = v.toLongLong(&ok);
  }
  // The value is compared in 64 bits before it is narrowed, so 3000000000 throws instead of
  // wrapping.
  if (!ok || n < INT32_MIN || n > INT32_MAX)
    throw typeError(QStringLiteral("a whole number"));
  return qint32(n);
}

double QueryResults::GetColumnDouble(int row, int col) const {
  const QVariant &v = cell(row, col);
  if (!v.isValid())
    return 0;
  if (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QDateTime)
    throw typeError(QStringLiteral("a number"));
  bool ok = false;
  const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
  if (!ok)
    throw typeError(QStringLiteral("a number"));
  return d;
}

QDateTime QueryResults::GetColumnDate(int row, int col) const {
  const QVariant &v = cell(row, col);
  if (!v.isValid())
    return QDateTime();
  if (v.typeId() == QMetaType::QDateTime)
    return v.toDateTime();
  if (v.typeId() == QMetaType::QString) {
    // Text is tried as ISO first, then in the form valueText writes. Text that fits neither, like
    // a value of another type, falls through to the throw.
    QDateTime dt = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
      dt = QDateTime::fromString(v.toString().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (dt.isValid())
      return dt;
  }
  throw typeError(QStringLiteral("a date"));
}

// Text may be true or false in any case, or a number: "0.0" is false, "2" is true, "yes" throws.
bool QueryResults::GetColumnBool(int row, int col) const {
  const QVariant &v = cell(row, col);
  if (!v.isValid())
    return false;
  if (v.typeId() == QMetaType::Bool)
    return v.toBool();
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
      return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
      return false;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok)
      return d != 0;
    throw typeError(QStringLiteral("a Boolean"));
  }
  if (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QDateTime)
    throw typeError(QStringLiteral("a Boolean"));
  return v.toDouble() != 0;
}

// A value that is not binary comes back as the UTF-8 bytes of QVariant's own text, which can
// differ from valueText: money is not padded to four decimals here. Null gives an empty array.
QByteArray QueryResults::GetColumnBinary(int row, int col) const {
  const QVariant &v = cell(row, col);
  if (v.typeId() == QMetaType::QByteArray)
    return v.toByteArray();
  return v.toString().toUtf8();
}

QString QueryResults::GetRangeString(int top, int bottom, const QString &rowDelim,
                                     const QString &colDelim) const {
  const auto &s = set();
  const int ncols = int(s.columns.size());
  const int nrows = int(s.rows.size());
  // Widths over the whole set, so that ranges fetched one after the other line up.
  auto known = widths_.constFind(current_);
  // Widths are kept by set number and never dropped, which holds because sets_ does not change
  // after construction.
  if (known == widths_.constEnd()) {
    QList<int> measured(ncols, 0);
    for (int c = 0; c < ncols; ++c) {
      int w = int(s.columns[c].name.size());
      for (const tds::Row &r : s.rows)
        w = qMax(w, int(valueText(r[c], s.columns[c].type).size()));
      // A column takes the longest of its name and values, from 1 to 8000 characters. With the
      // name "id" and the values 1 and 200 the width is 3. Longer text is cut when the line is
      // built.
      measured[c] = qMin(qMax(w, 1), 8000);
    }
    known = widths_.insert(current_, measured);
  }
  const QList<int> &width = *known;
  auto line = [&](auto cellText) {
    QString l;
    for (int c = 0; c < ncols; ++c) {
      if (c)
        l += colDelim;
      l += cellText(c).leftJustified(width[c], QLatin1Char(' '), true);
    }
    return l;
  };
  QStringList lines;
  if (top <= 0) {
    lines << line([&](int c) { return s.columns[c].name; });
    lines << line([&](int c) { return QString(width[c], QLatin1Char('-')); });
  }
  // The bottom is clamped to the last row, and a bottom below the first row yields no data lines:
  // a range of 0 to 0 gives just the two heading lines.
  const int first = qMax(top, 1);
  const int lastRow = qMin(bottom, nrows);
  for (int r = first; r <= lastRow; ++r)
    lines << line([&](int c) { return valueText(s.rows[r - 1][c], s.columns[c].type); });
  return lines.join(rowDelim);
}

QString NameList::Item(int i) const {
  if (i < 1 || i > names_.size())
    throw Error(kErrInvalidArgument, QStringLiteral("Item %1 does not exist").arg(i));
  return names_[i - 1];
}

} // namespace SQLDMO
