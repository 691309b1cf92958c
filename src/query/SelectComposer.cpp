/*
 * Builds the SELECT text of a design from top to bottom: options, shown columns, FROM, GROUP BY,
 * then WHERE or HAVING. Without joins the boxes form a comma list. With joins, OrderJoins first
 * brings those between the same two boxes together so that ComposeFrom can put them under one ON,
 * and boxes that no join reached follow as cross joins. The design is only read, and ReadSelect
 * compares its input with this text, so even a changed blank here affects which statements can be
 * read back.
 */
#include "SelectComposer.h"

namespace query {

namespace {

const QString kComposerCrLf = QStringLiteral("\r\n");

// The Alias field holds the real name and BaseTbl the name used in the query, so the real name
// comes first. The result is also the key for boxes already placed: it must agree with
// composerBoxForm, or the box would be added again as a cross join.
QString composerBaseForm(const clsJoin &j) {
  return j.AliasBaseTbl.isEmpty() ? j.BaseTbl : j.AliasBaseTbl + QStringLiteral(" AS ") + j.BaseTbl;
}

QString composerRelatedForm(const clsJoin &j) {
  return j.AliasRelatedTbl.isEmpty() ? j.RelatedTbl : j.AliasRelatedTbl + QStringLiteral(" AS ") + j.RelatedTbl;
}

QString composerBoxForm(const cViewIt &t) {
  return t.sAlias.isEmpty() ? t.sName : t.sAlias + QStringLiteral(" AS ") + t.sName;
}

// Direction does not matter, but the names used in the query do: two boxes of one object under
// different aliases make different pairs.
bool composerSamePair(const clsJoin &a, const clsJoin &b) {
  return (a.BaseTbl == b.BaseTbl && a.RelatedTbl == b.RelatedTbl) ||
         (a.BaseTbl == b.RelatedTbl && a.RelatedTbl == b.BaseTbl);
}

QString composerCondition(const clsJoin &j) {
  return j.BaseTbl + QStringLiteral(".") + Bracket(j.Field) + QLatin1Char(' ') + JoinOperatorText(j.JoinOperator) +
         QLatin1Char(' ') + j.RelatedTbl + QStringLiteral(".") + Bracket(j.RelatedField);
}

// The same join seen from the other side: the table that keeps its rows
// stays the one that keeps them.
qint32 composerMirrored(qint32 type) {
  // With B already in the statement, A LEFT JOIN B becomes B RIGHT JOIN A. Inner and full joins
  // read the same from both sides.
  if (type == JoinLeft)
    return JoinRight;
  if (type == JoinRight)
    return JoinLeft;
  return type;
}

} // namespace

QString ColumnReference(const QueryDesignRow &row, bool inSelectList) {
  // Both tests are needed: a column whose name is an asterisk has another ItemIndex and is
  // bracketed like other columns.
  if (inSelectList && row.ItemIndex == 0 && row.Column == QLatin1String("*"))
    return row.Table + QStringLiteral(".*");
  return row.Table + QStringLiteral(".") + Bracket(row.Column);
}

QString AggregatedReference(const QueryDesignRow &row) {
  if (row.GroupFunction < 2 || row.GroupFunction >= GroupFunctionTable().size())
    return ColumnReference(row);
  const QString fn = GroupFunctionTable().at(row.GroupFunction);
  // From 7 on the functions are the DISTINCT forms. The first word of the table entry is the
  // function's name, and the rest of the entry is left out.
  if (row.GroupFunction >= 7)
    return fn.section(QLatin1Char(' '), 0, 0) + QStringLiteral("(DISTINCT ") + ColumnReference(row) +
           QLatin1Char(')');
  return fn + QLatin1Char('(') + ColumnReference(row) + QLatin1Char(')');
}

QString JoinText(const clsJoin &join) {
  return JoinTypeText(join.JoinType) + QStringLiteral(" JOIN ") + composerCondition(join);
}

std::vector<int> OrderJoins(const QueryDesign &design) {
  // For joins A-B, B-C, A-B the order starts as 0, 1, 2. The first pass finds join 2 on the same
  // pair and swaps it to position 1, giving 0, 2, 1; B-C then starts the next group.
  const int n = int(design.joins.size());
  std::vector<int> order(static_cast<size_t>(n));
  std::vector<bool> placed(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i)
    order[size_t(i)] = i;
  if (n == 0)
    return order;
  placed[0] = true;
  int b = 0;
  for (int i = 0; i < n; ++i) {
    const clsJoin &ji = design.joins[size_t(order[size_t(i)])];
    for (int j = b + 1; j < n; ++j) {
      const int candidate = order[size_t(j)];
      if (placed[size_t(candidate)] || !composerSamePair(design.joins[size_t(candidate)], ji))
        continue;
      ++b;
      // The join displaced to j was already compared in this pass and did not match, so the pass
      // misses nothing.
      std::swap(order[size_t(b)], order[size_t(j)]);
      placed[size_t(candidate)] = true;
    }
    // The next pass starts after the joins gathered so far.
    if (b <= i && i + 1 < n) {
      b = i + 1;
      placed[size_t(order[size_t(b)])] = true;
    }
  }
  return order;
}

QString ComposeFrom(const QueryDesign &design) {
  const std::vector<int> order = OrderJoins(design);
  QStringList placed;
  auto isPlaced = [&](const QString &form) { return QueryDesign::IsInList(form, placed); };
  QString text;
  const clsJoin *previous = nullptr;
  for (size_t k = 0; k < order.size(); ++k) {
    const clsJoin &j = design.joins[size_t(order[k])];
    const QString base = composerBaseForm(j), related = composerRelatedForm(j);
    QString piece;
    if (k == 0) {
      text = kComposerCrLf + QStringLiteral(" FROM ") + base;
      placed << base;
    }
    // A further join of the same pair adds just its condition. Its own type is not written, so the
    // pair takes the type of its first join.
    if (previous && composerSamePair(j, *previous)) {
      piece = QStringLiteral(" AND ");
    } else if (k == 0) {
      piece = QLatin1Char(' ') + JoinTypeText(j.JoinType) + QStringLiteral(" JOIN ") + related + QStringLiteral(" ON ");
      placed << related;
    } else if (!isPlaced(base) && !isPlaced(related)) {
      // Neither box is in the statement yet.
      piece = QStringLiteral(" CROSS JOIN ") + base + QLatin1Char(' ') + JoinTypeText(j.JoinType) +
              QStringLiteral(" JOIN ") + related + QStringLiteral(" ON ");
      placed << base << related;
    } else if (!isPlaced(related)) {
      piece = QLatin1Char(' ') + JoinTypeText(j.JoinType) + QStringLiteral(" JOIN ") + related + QStringLiteral(" ON ");
      placed << related;
    } else if (!isPlaced(base)) {
      // The base box comes in on the right: an outer join turns round.
      piece = QLatin1Char(' ') + JoinTypeText(composerMirrored(j.JoinType)) + QStringLiteral(" JOIN ") + base +
              QStringLiteral(" ON ");
      placed << base;
    } else {
      // Both boxes are in already (a cycle): naming one again would be
      // refused, so the condition joins the clause before.
      piece = QStringLiteral(" AND ");
    }
    // The base column stays on the left even where JOIN names the base box. The reader depends on
    // this to tell the two ends apart and to undo a turned outer join.
    piece += composerCondition(j);
    if (k > 0)
      text += kComposerCrLf + QLatin1Char(' ');
    text += piece;
    previous = &j;
  }
  for (const cViewIt &t : design.tables) {
    const QString form = composerBoxForm(t);
    if (!isPlaced(form)) {
      text += kComposerCrLf + QStringLiteral(" CROSS JOIN ") + form;
      placed << form;
    }
  }
  return text;
}

QString ComposeSelect(const QueryDesign &design) {
  const cViewPrp &p = design.props;
  QString text = QStringLiteral("SELECT ");
  if (p.bOption[0])
    text += QStringLiteral("DISTINCT ");
  if (p.TopRec != 0)
    text += QStringLiteral("TOP ") + QString::number(p.TopRec) + QLatin1Char(' ');

  // The last row is the empty one for new input. The test for no rows keeps the unsigned
  // subtraction from wrapping round.
  const size_t used = design.rows.empty() ? 0 : design.rows.size() - 1;
  bool written = false;
  QString previousKey;
  for (size_t i = 0; i < used; ++i) {
    const QueryDesignRow &r = design.rows[i];
    // The key is taken before hidden rows are skipped, so they break lines too: shown A, hidden B,
    // shown A gives two line breaks before the second column.
    QString key = r.Table;
    if (!r.RealName.isEmpty())
      key += QLatin1Char(' ') + r.RealName;
    if (written && i > 0 && key.compare(previousKey, Qt::CaseInsensitive) != 0)
      text += kComposerCrLf;
    previousKey = key;
    if (r.Column.isEmpty() || !r.Show)
      continue;
    if (written)
      text += QStringLiteral(", ");
    if (r.GroupFunction >= 2)
      text += QLatin1Char(' ') + AggregatedReference(r);
    else
      text += ColumnReference(r, true);
    if (!r.Alias.isEmpty())
      text += QStringLiteral(" AS ") + Bracket(r.Alias);
    written = true;
  }

  if (design.joins.empty()) {
    QStringList forms;
    // The comma list puts the alias after a blank, without the AS that the join forms use.
    for (const cViewIt &t : design.tables)
      forms << (t.sAlias.isEmpty() ? t.sName : t.sAlias + QLatin1Char(' ') + t.sName);
    text += kComposerCrLf + QStringLiteral(" FROM ") + forms.join(QStringLiteral(", "));
  } else {
    text += ComposeFrom(design);
  }

  QString groupBy;
  for (size_t i = 0; i < used; ++i) {
    const QueryDesignRow &r = design.rows[i];
    // "*" cannot be grouped on: such rows stay out of the list.
    if (r.GroupFunction != 1 || r.Column.isEmpty() || r.Column == QLatin1String("*"))
      continue;
    if (groupBy.isEmpty()) {
      groupBy = kComposerCrLf + QStringLiteral(" GROUP BY ");
      if (p.Extention && p.ExtOpt == 2)
        groupBy += QStringLiteral(" ALL ");
    } else {
      groupBy += kComposerCrLf + QStringLiteral(", ");
    }
    groupBy += ColumnReference(r) + QLatin1Char(' ');
  }
  // CUBE or ROLLUP is dropped when no column is grouped, as there is no clause to carry it.
  if (!groupBy.isEmpty()) {
    text += groupBy;
    if (p.Extention && p.ExtOpt == 0)
      text += QStringLiteral(" WITH CUBE");
    else if (p.Extention && p.ExtOpt == 1)
      text += QStringLiteral(" WITH ROLLUP");
  }

  bool anyCondition = false;
  for (size_t i = 0; i < used; ++i) {
    const QueryDesignRow &r = design.rows[i];
    if (r.Column.isEmpty())
      continue;
    // Hidden rows count here too. In group mode a SUM row with the criterion "> 10" gives HAVING
    // (SUM(ref) > 10); outside it the function is ignored and the plain column is compared.
    const QString ref = design.GroupMode && r.GroupFunction >= 2 ? AggregatedReference(r) : ColumnReference(r);
    QString condition;
    if (!r.Criteria.isEmpty())
      condition = QLatin1Char('(') + ref + QLatin1Char(' ') + r.Criteria + QLatin1Char(')');
    if (!r.OrCriteria.isEmpty()) {
      if (!condition.isEmpty())
        condition += QStringLiteral(" OR ");
      condition += QLatin1Char('(') + ref + QLatin1Char(' ') + r.OrCriteria + QLatin1Char(')');
    }
    if (condition.isEmpty())
      continue;
    // AND binds before OR: a row's two criteria are kept together.
    if (!r.Criteria.isEmpty() && !r.OrCriteria.isEmpty())
      condition = QLatin1Char('(') + condition + QLatin1Char(')');
    if (!anyCondition)
      text += kComposerCrLf + (design.GroupMode ? QStringLiteral(" HAVING ") : QStringLiteral(" WHERE "));
    else
      text += kComposerCrLf + QStringLiteral(" AND ");
    text += condition;
    anyCondition = true;
  }
  return text;
}

} // namespace query
