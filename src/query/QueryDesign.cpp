#include "QueryDesign.h"

#include <QDateTime>

#include <algorithm>

namespace query {

const QStringList &GroupFunctionTable() {
  static const QStringList table = {QString(),
                                    QStringLiteral("GROUP BY"),
                                    QStringLiteral("AVG"),
                                    QStringLiteral("COUNT"),
                                    QStringLiteral("MIN"),
                                    QStringLiteral("MAX"),
                                    QStringLiteral("SUM"),
                                    QStringLiteral("AVG DISTINCT"),
                                    QStringLiteral("COUNT DISTINCT"),
                                    QStringLiteral("MIN DISTINCT"),
                                    QStringLiteral("MAX DISTINCT"),
                                    QStringLiteral("SUM DISTINCT")};
  return table;
}

QString JoinTypeText(qint32 joinType) {
  switch (joinType) {
  case JoinLeft: return QStringLiteral("LEFT OUTER");
  case JoinRight: return QStringLiteral("RIGHT OUTER");
  case JoinFull: return QStringLiteral("FULL OUTER");
  default: return QStringLiteral("INNER");
  }
}

QString JoinOperatorText(qint32 op) {
  static const char *const ops[] = {"=", "<>", "<", "<=", ">", ">="};
  return QString::fromLatin1(op >= 0 && op < 6 ? ops[op] : ops[0]);
}

QString Bracket(const QString &name) {
  QString doubled = name;
  doubled.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return QLatin1Char('[') + doubled + QLatin1Char(']');
}

QString BracketOwnerName(const QString &owner, const QString &name) {
  return Bracket(owner) + QLatin1Char('.') + Bracket(name);
}

QStringList SplitBracketed(const QString &text) {
  QStringList parts;
  QString cur;
  bool inBracket = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inBracket) {
      if (c == QLatin1Char(']')) {
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(']')) {
          cur += c;
          ++i;
        } else {
          inBracket = false;
        }
      } else {
        cur += c;
      }
    } else if (c == QLatin1Char('[')) {
      inBracket = true;
    } else if (c == QLatin1Char('.')) {
      parts << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts << cur;
  return parts;
}

bool QueryDesign::IsInList(const QString &text, const QStringList &list) {
  return std::any_of(list.begin(), list.end(),
                     [&](const QString &e) { return e.compare(text, Qt::CaseInsensitive) == 0; });
}

int QueryDesign::FindTableByName(const QString &name) const {
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i].sName == name)
      return int(i) + 1;
  return -1;
}

QString QueryDesign::RealNameByName(const QString &name) const {
  const int k = FindTableByName(name);
  return k > 0 ? tables[size_t(k - 1)].sAlias : QString();
}

QString QueryDesign::RealNameByControl(qint16 control) const {
  const cViewIt *t = TableByControl(control);
  return t ? t->sAlias : QString();
}

const cViewIt *QueryDesign::TableByControl(qint16 control) const {
  for (const cViewIt &t : tables)
    if (t.iControl == control)
      return &t;
  return nullptr;
}

namespace {

qint16 designFreeIndex(std::vector<qint16> used) {
  std::sort(used.begin(), used.end());
  qint16 candidate = 1;
  while (std::binary_search(used.begin(), used.end(), candidate))
    ++candidate;
  return candidate;
}

bool designSame(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

qint16 QueryDesign::FreeTableControl() const {
  std::vector<qint16> used;
  for (const cViewIt &t : tables)
    used.push_back(t.iControl);
  return designFreeIndex(std::move(used));
}

qint16 QueryDesign::FreeJoinControl() const {
  std::vector<qint16> used;
  for (const clsJoin &j : joins)
    used.push_back(j.iControl);
  return designFreeIndex(std::move(used));
}

bool QueryDesign::JoinExists(const QString &baseTbl, const QString &field, const QString &relatedTbl,
                             const QString &relatedField) const {
  return std::any_of(joins.begin(), joins.end(), [&](const clsJoin &j) {
    return designSame(j.BaseTbl, baseTbl) && designSame(j.Field, field) && designSame(j.RelatedTbl, relatedTbl) &&
           designSame(j.RelatedField, relatedField);
  });
}

bool QueryDesign::MakeTableAlias(const QString &objectName, QString &alias, int skipPosition) const {
  const QStringList parts = SplitBracketed(objectName);
  const QString name = parts.last();
  QString start = alias;
  start.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  QString current = alias;
  int count = 0;
  for (;;) {
    bool matched = false;
    for (size_t i = 0; i < tables.size(); ++i) {
      if (int(i) + 1 == skipPosition)
        continue;
      const cViewIt &t = tables[i];
      bool match;
      if (current.isEmpty())
        match = designSame(t.sName, objectName) && t.sAlias.isEmpty();
      else
        match = (designSame(t.sAlias, objectName) && designSame(t.sName, current)) ||
                (designSame(t.sName, objectName) && designSame(t.sAlias, current)) || designSame(t.sAlias, current);
      if (match) {
        matched = true;
        break;
      }
    }
    if (!matched)
      break;
    ++count;
    current = Bracket(name + QStringLiteral("_x") + QString::number(count));
  }
  alias = current;
  QString bare = current;
  bare.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
  return bare != start;
}

QString QueryDesign::MakeColumnAlias(const QString &column, const QString &proposal, int skipRow) const {
  QString alias = proposal;
  int count = 0;
  for (;;) {
    bool matched = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (int(i) == skipRow || !rows[i].Show)
        continue;
      const QueryDesignRow &r = rows[i];
      const bool match = alias.isEmpty() ? (r.Column == column && r.Alias.isEmpty())
                                         : ((r.Column == column && r.Alias == alias) || r.Alias == alias);
      if (match) {
        matched = true;
        break;
      }
    }
    if (!matched)
      return alias;
    ++count;
    alias = QStringLiteral("EXPR") + QString::number(count);
  }
}

void QueryDesign::InsertDesignRow(int position, const QueryDesignRow &row) {
  position = std::clamp(position, 0, int(rows.size()));
  rows.insert(rows.begin() + position, row);
}

void QueryDesign::RemoveDesignRow(int position) {
  if (rows.size() <= 1 || position < 0 || position >= int(rows.size()))
    return;
  rows.erase(rows.begin() + position);
}

const cViewIt &QueryDesign::AddBox(const QString &objectName, bool isTable) {
  const qint16 control = tables.empty() ? 1 : FreeTableControl();
  QString alias;
  MakeTableAlias(objectName, alias);
  cViewIt box;
  box.sName = alias.isEmpty() ? objectName : alias;
  box.sAlias = alias.isEmpty() ? QString() : objectName;
  box.isTbl = isTable;
  box.iControl = control;
  tables.push_back(box);
  return tables.back();
}

void QueryDesign::RemoveBox(qint16 control) {
  tables.erase(std::remove_if(tables.begin(), tables.end(), [&](const cViewIt &t) { return t.iControl == control; }),
               tables.end());
  joins.erase(std::remove_if(joins.begin(), joins.end(),
                             [&](const clsJoin &j) { return j.iBaseControl == control || j.iRefControl == control; }),
              joins.end());
  for (int i = int(rows.size()) - 2; i >= 0; --i)
    if (rows[size_t(i)].BoxIndex == control)
      RemoveDesignRow(i);
}

const clsJoin *QueryDesign::AddJoin(qint16 baseControl, const QString &field, qint16 relatedControl,
                                    const QString &relatedField) {
  const cViewIt *base = TableByControl(baseControl);
  const cViewIt *related = TableByControl(relatedControl);
  if (!base || !related || baseControl == relatedControl || field.isEmpty() || relatedField.isEmpty() ||
      field == QLatin1String("*") || relatedField == QLatin1String("*"))
    return nullptr;
  if (JoinExists(base->sName, field, related->sName, relatedField))
    return nullptr;
  clsJoin j;
  j.BaseTbl = base->sName;
  j.Field = field;
  j.RelatedTbl = related->sName;
  j.RelatedField = relatedField;
  j.iBaseControl = baseControl;
  j.iRefControl = relatedControl;
  j.AliasBaseTbl = base->sAlias;
  j.AliasRelatedTbl = related->sAlias;
  j.iControl = FreeJoinControl();
  // The creation time alone repeats within a second: a serial keeps keys apart.
  j.Id = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('#') + QString::number(++joinSerial_);
  joins.push_back(j);
  return &joins.back();
}

clsJoin *QueryDesign::JoinByControl(qint16 control) {
  for (clsJoin &j : joins)
    if (j.iControl == control)
      return &j;
  return nullptr;
}

void QueryDesign::RemoveJoin(qint16 control) {
  joins.erase(std::remove_if(joins.begin(), joins.end(), [&](const clsJoin &j) { return j.iControl == control; }),
              joins.end());
}

void QueryDesign::SpreadJoinType(const clsJoin &join) {
  for (clsJoin &j : joins) {
    if (j.iControl == join.iControl)
      continue;
    if ((j.BaseTbl == join.BaseTbl && j.RelatedTbl == join.RelatedTbl) ||
        (j.BaseTbl == join.RelatedTbl && j.RelatedTbl == join.BaseTbl))
      j.JoinType = join.JoinType;
  }
}

void QueryDesign::ColumnChecked(qint16 control, qint16 item, const QString &column, bool checked) {
  const cViewIt *box = TableByControl(control);
  if (!box)
    return;
  if (checked) {
    QueryDesignRow r;
    r.ItemIndex = item;
    r.BoxIndex = control;
    r.Column = column;
    r.GroupFunction = GroupMode ? 1 : 0;
    r.Table = box->sName;
    r.RealName = RealNameByName(box->sName);
    r.Show = true;
    if (column != QLatin1String("*"))
      r.Alias = MakeColumnAlias(column, QString());
    // After the last row of the box's group; a box without rows goes last.
    int at = int(rows.size()) - 1;
    int first = -1;
    for (int i = 0; i < int(rows.size()) - 1; ++i)
      if (rows[size_t(i)].BoxIndex == control) {
        first = i;
        break;
      }
    if (first >= 0) {
      at = first;
      while (at < int(rows.size()) - 1 && rows[size_t(at)].BoxIndex == control)
        ++at;
    }
    InsertDesignRow(at, r);
  } else {
    for (int i = 0; i < int(rows.size()) - 1; ++i)
      if (rows[size_t(i)].BoxIndex == control && rows[size_t(i)].Column == column) {
        RemoveDesignRow(i);
        break;
      }
  }
}

void QueryDesign::SetGrouping(bool on) {
  GroupMode = on;
  props.IsGroup = on;
  if (!on)
    props.Extention = false;
  props.ExtOpt = -1;
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    rows[i].GroupFunction = on ? 1 : 0;
}

} // namespace query
