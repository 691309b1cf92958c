/*
 * Parses SQL text into a design, following the shapes ComposeSelect writes, then composes that
 * design again and accepts it only if both texts agree after NormalizedSql. Parsing can therefore
 * be lenient in places: a misread statement ends in a refusal, not in a silently altered query.
 * Select items wait in a list until FROM has supplied the boxes, and grouping and conditions are
 * laid onto the rows last. SplitViewText separates a CREATE VIEW head from the SELECT that
 * ReadSelect takes.
 */
#include "SelectReader.h"

#include "SelectComposer.h"

#include <QRegularExpression>

#include <optional>

namespace query {

namespace {

// Bracketed names, keywords and punctuation, read from left to right.
class ReaderScanner {
public:
  explicit ReaderScanner(const QString &t) : s_(t) {}

  void blanks() {
    while (p_ < s_.size() && s_.at(p_).isSpace())
      ++p_;
  }
  bool atEnd() {
    blanks();
    return p_ >= s_.size();
  }
  QChar peek() {
    blanks();
    // At the end of the text a null character comes back, which matches none of the punctuation
    // asked for here.
    return p_ < s_.size() ? s_.at(p_) : QChar();
  }
  bool punct(QChar c) {
    if (peek() != c)
      return false;
    ++p_;
    return true;
  }
  // A keyword, whole word, any case.
  bool word(const char *kw) {
    blanks();
    const QString k = QString::fromLatin1(kw);
    if (s_.mid(p_, k.size()).compare(k, Qt::CaseInsensitive) != 0)
      return false;
    const qsizetype end = p_ + k.size();
    // Without this test TOP would match the start of TOPIC. On a mismatch only the leading blanks
    // have been passed.
    if (end < s_.size() && (s_.at(end).isLetterOrNumber() || s_.at(end) == QLatin1Char('_')))
      return false;
    p_ = end;
    return true;
  }
  bool words(std::initializer_list<const char *> kws) {
    // All the words or none: after WITH CUBE fails on its second word, WITH ROLLUP can be tried
    // from the same place.
    const qsizetype save = p_;
    for (const char *k : kws)
      if (!word(k)) {
        p_ = save;
        return false;
      }
    return true;
  }
  // One [name]; nullopt when the next thing is not one.
  std::optional<QString> bracketName() {
    if (peek() != QLatin1Char('['))
      return std::nullopt;
    QString name;
    qsizetype i = p_ + 1;
    for (; i < s_.size(); ++i) {
      if (s_.at(i) == QLatin1Char(']')) {
        // A doubled bracket stands for one inside the name, so [c]]d] gives c]d. The position
        // moves only once the closing bracket is found, so an unclosed name consumes nothing but
        // blanks.
        if (i + 1 < s_.size() && s_.at(i + 1) == QLatin1Char(']')) {
          name += QLatin1Char(']');
          ++i;
          continue;
        }
        p_ = i + 1;
        return name;
      }
      name += s_.at(i);
    }
    return std::nullopt;
  }
  // [a].[b]... with no blanks between; `star` takes a final ".*".
  QStringList dotted(bool *star = nullptr) {
    QStringList parts;
    const qsizetype save = p_;
    auto first = bracketName();
    if (!first)
      return parts;
    parts << *first;
    while (p_ < s_.size() && s_.at(p_) == QLatin1Char('.')) {
      // A caller that passes no `star` gets an empty list for [a].*, because the name expected
      // after the point is missing.
      if (star && p_ + 1 < s_.size() && s_.at(p_ + 1) == QLatin1Char('*')) {
        p_ += 2;
        *star = true;
        return parts;
      }
      ++p_;
      auto next = bracketName();
      if (!next) {
        // A broken name counts as no name at all: the position goes back to where it began and the
        // parts read so far are dropped.
        p_ = save;
        parts.clear();
        return parts;
      }
      parts << *next;
    }
    return parts;
  }
  std::optional<qint64> number() {
    blanks();
    qsizetype i = p_;
    while (i < s_.size() && s_.at(i).isDigit())
      ++i;
    if (i == p_)
      return std::nullopt;
    // More digits than 64 bits can hold convert to 0, which the TOP check then turns down.
    const qint64 n = s_.mid(p_, i - p_).toLongLong();
    p_ = i;
    return n;
  }
  // The text up to the ")" that closes the "(" already read; quotes,
  // brackets and nested parentheses are skipped over.
  std::optional<QString> untilClose() {
    // From "IN (1, ')'))" this returns "IN (1, ')')": the inner parenthesis raises depth to 1, the
    // quoted one is passed over, the next brings depth back to 0 and the last one ends the text.
    // On failure the position stays put.
    int depth = 0;
    for (qsizetype i = p_; i < s_.size(); ++i) {
      const QChar c = s_.at(i);
      if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
        const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
        ++i;
        while (i < s_.size()) {
          if (s_.at(i) == close) {
            // A doubled closing mark belongs to the quoted text, so the skip goes on behind both
            // characters.
            if (i + 1 < s_.size() && s_.at(i + 1) == close) {
              i += 2;
              continue;
            }
            break;
          }
          ++i;
        }
        if (i >= s_.size())
          return std::nullopt;
        continue;
      }
      if (c == QLatin1Char('('))
        ++depth;
      else if (c == QLatin1Char(')')) {
        if (depth == 0) {
          const QString text = s_.mid(p_, i - p_);
          p_ = i + 1;
          return text;
        }
        --depth;
      }
    }
    return std::nullopt;
  }
  qsizetype pos() const { return p_; }
  void setPos(qsizetype p) { p_ = p; }
  // Unlike peek() this does not pass over blanks, so a caller can test for the blank itself.
  bool next(QChar c) const { return p_ < s_.size() && s_.at(p_) == c; }

private:
  QString s_;
  qsizetype p_ = 0;
};

QString readerJoin(const QStringList &parts) {
  QStringList out;
  for (const QString &p : parts)
    out << Bracket(p);
  return out.join(QLatin1Char('.'));
}

struct ReaderRef {
  QString table;   // as the composer writes it
  QString column;
  bool star = false;
  qint16 function = 0;  // 0 plain, 2 and up an aggregate
};

// A column reference, plain or aggregated.
std::optional<ReaderRef> readerRef(ReaderScanner &sc, bool allowStar, bool allowAggregate) {
  ReaderRef r;
  if (allowAggregate) {
    // The order gives the function number, 2 for AVG up to 6 for SUM, and has to follow
    // GroupFunctionTable; otherwise the composed text would name another function and the
    // statement would be refused.
    static const char *const aggs[] = {"AVG", "COUNT", "MIN", "MAX", "SUM"};
    for (int a = 0; a < 5; ++a) {
      const qsizetype save = sc.pos();
      if (sc.word(aggs[a]) && sc.punct(QLatin1Char('('))) {
        const bool distinct = sc.word("DISTINCT");
        auto inner = readerRef(sc, false, false);
        if (!inner || !sc.punct(QLatin1Char(')')))
          return std::nullopt;
        // COUNT(DISTINCT ...) gives 2 + 1 + 5 = 8, within the range from 7 that the composer
        // writes with DISTINCT.
        inner->function = qint16(2 + a + (distinct ? 5 : 0));
        return inner;
      }
      // The keyword may have matched without a parenthesis behind it, so the next attempt starts
      // from the saved place.
      sc.setPos(save);
    }
  }
  sc.blanks();
  bool star = false;
  const QStringList parts = sc.dotted(allowStar ? &star : nullptr);
  if (star) {
    if (parts.isEmpty())
      return std::nullopt;
    r.table = readerJoin(parts);
    r.column = QStringLiteral("*");
    r.star = true;
    return r;
  }
  // The last part is the column and those before it name the box: two parts for an aliased box,
  // three for owner, name and column.
  if (parts.size() < 2)
    return std::nullopt;
  r.table = readerJoin(parts.mid(0, parts.size() - 1));
  r.column = parts.last();
  return r;
}

// A table in FROM: [o].[n], then " AS [alias]" (joins) or " [alias]" (list).
bool readerForm(ReaderScanner &sc, QueryDesign &d, QString &sName) {
  sc.blanks();
  const QStringList object = sc.dotted();
  if (object.size() != 2)
    return false;
  QString alias;
  const qsizetype save = sc.pos();
  const bool as = sc.word("AS");
  if (as || sc.peek() == QLatin1Char('[')) {
    const QStringList a = sc.dotted();
    if (a.size() != 1)
      return false;
    alias = Bracket(a.first());
  } else {
    sc.setPos(save);
  }
  const QString objectName = readerJoin(object);
  cViewIt box;
  box.sName = alias.isEmpty() ? objectName : alias;
  box.sAlias = alias.isEmpty() ? QString() : objectName;
  // The text does not tell a view from a table, so new boxes are entered as tables.
  box.isTbl = true;
  const int known = d.FindTableByName(box.sName);
  // A box already known is not added again, and that is a success if it stands for the same
  // object. Callers that need a new box compare the number of tables before and after.
  if (known > 0) {
    sName = box.sName;
    return d.tables[size_t(known - 1)].sAlias == box.sAlias;
  }
  box.iControl = d.FreeTableControl();
  d.tables.push_back(box);
  sName = box.sName;
  return true;
}

std::optional<qint32> readerJoinType(ReaderScanner &sc) {
  if (sc.words({"INNER", "JOIN"}))
    return JoinInner;
  if (sc.words({"LEFT", "OUTER", "JOIN"}))
    return JoinLeft;
  if (sc.words({"RIGHT", "OUTER", "JOIN"}))
    return JoinRight;
  if (sc.words({"FULL", "OUTER", "JOIN"}))
    return JoinFull;
  return std::nullopt;
}

std::optional<qint32> readerOperator(ReaderScanner &sc) {
  // Two-character operators come first, or "<" would match the start of "<=". The codes run
  // parallel to this list: "<=" at index 1 gives 3, the number JoinOperator uses.
  static const char *const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
  static const qint32 codes[] = {1, 3, 5, 0, 2, 4};
  sc.blanks();
  const qsizetype start = sc.pos();
  for (int i = 0; i < 6; ++i) {
    const QString op = QString::fromLatin1(ops[i]);
    sc.setPos(start);
    bool all = true;
    for (int k = 0; k < op.size() && all; ++k) {
      all = sc.next(op.at(k));
      if (all)
        sc.setPos(sc.pos() + 1);
    }
    if (all)
      return codes[i];
  }
  sc.setPos(start);
  return std::nullopt;
}

bool readerCondition(ReaderScanner &sc, QueryDesign &d, qint32 type, const QString &newForm, bool reversed) {
  auto left = readerRef(sc, false, false);
  if (!left)
    return false;
  const qsizetype save = sc.pos();
  auto op = readerOperator(sc);
  if (!op) {
    sc.setPos(save);
    return false;
  }
  auto right = readerRef(sc, false, false);
  if (!right)
    return false;
  // Positions count from 1, hence the subtraction below; a name that FROM has not introduced yet
  // gives -1 and fails the condition.
  const int b = d.FindTableByName(left->table), r = d.FindTableByName(right->table);
  if (b < 0 || r < 0)
    return false;
  const cViewIt &base = d.tables[size_t(b - 1)];
  const cViewIt &related = d.tables[size_t(r - 1)];
  // The box written after JOIN is the related one, unless it is the base
  // box coming in on the right, whose outer side was turned round.
  qint32 t = type;
  // For RIGHT JOIN [A] ON [A].[x] = [B].[y] with A newly named, A is the base box, so the join is
  // stored as JoinLeft, undoing what the composer turned.
  if (reversed && newForm == base.sName) {
    if (t == JoinLeft)
      t = JoinRight;
    else if (t == JoinRight)
      t = JoinLeft;
  }
  const clsJoin *j = d.AddJoin(base.iControl, left->column, related.iControl, right->column);
  // Null means that this join exists already or that both columns belong to one box.
  if (!j)
    return false;
  // AddJoin returns a pointer to const, so type and operator are set through the last element;
  // this depends on new joins being appended.
  d.joins.back().JoinType = t;
  d.joins.back().JoinOperator = *op;
  return true;
}

// Where a new row of a box goes: after the box's last row, or last.
int readerRowSlot(const QueryDesign &d, qint16 box) {
  // Rows of one box stay together: with rows of boxes 1 and 2, a new row for box 1 goes to index
  // 1, ahead of box 2. A select list that mixes its boxes is reordered by this and so fails the
  // final comparison.
  int at = -1;
  for (int i = 0; i < int(d.rows.size()) - 1; ++i)
    if (d.rows[size_t(i)].BoxIndex == box)
      at = i + 1;
  return at >= 0 ? at : int(d.rows.size()) - 1;
}

QueryDesignRow readerRow(const QueryDesign &d, const ReaderRef &ref) {
  QueryDesignRow row;
  // The table must be known already. The callers look it up first, because -1 here would index
  // outside the list.
  const int k = d.FindTableByName(ref.table);
  const cViewIt &box = d.tables[size_t(k - 1)];
  row.BoxIndex = box.iControl;
  row.Table = box.sName;
  row.RealName = box.sAlias;
  row.Column = ref.column;
  // The text does not give the column's position in the box's list; 1 merely keeps it apart from
  // 0, which means all columns.
  row.ItemIndex = ref.star ? 0 : 1;
  row.GroupFunction = ref.function;
  return row;
}

bool readerFail(QString &reason, const QString &why) {
  // Returning false lets a caller set the reason and leave in one statement.
  reason = why;
  return false;
}

} // namespace

QString NormalizedSql(const QString &text) {
  QString t = text;
  // Pairs go first; replacing lone CRs before them would turn each CR LF into two line ends.
  // Blanks inside the text are kept, so a statement with different spacing does not compare equal.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  while (!t.isEmpty() && t.back().isSpace())
    t.chop(1);
  return t;
}

bool SplitViewText(const QString &text, ViewText &out) {
  // The name has one or two parts, each bracketed or bare, and a bracketed part may contain
  // points, blanks and doubled closing brackets. WITH ENCRYPTION is optional.
  static const QRegularExpression head(
      QStringLiteral("^\\s*CREATE\\s+VIEW\\s+((?:\\[(?:[^\\]]|\\]\\])*\\]|[^\\s\\[.]+)(?:\\.(?:\\[(?:[^\\]]|\\]\\])*\\]|"
                     "[^\\s\\[.(]+))?)\\s*(?:\\r?\\n)?(\\s*WITH\\s+ENCRYPTION\\s+)?AS[ \\t]*(?:\\r?\\n)?"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = head.match(text);
  if (!m.hasMatch())
    return false;
  const QStringList parts = SplitBracketed(m.captured(1));
  // A name of one part leaves the owner empty.
  out.owner = parts.size() > 1 ? parts.first() : QString();
  out.name = parts.last();
  out.encrypted = m.capturedLength(2) > 0;
  // After AS, trailing blanks and at most one line break belong to the head; the rest is handed on
  // unchanged.
  out.select = text.mid(m.capturedEnd(0));
  return true;
}

bool ReadSelect(const QString &select, QueryDesign &design, QString &reason) {
  // All reading goes into a local design, so a failure part way leaves the caller's design as it
  // was.
  QueryDesign d;
  ReaderScanner sc(select);
  const QString unreadable = QStringLiteral("it is not a SELECT of the form the designer writes: a union, a subquery, a derived table or text edited by hand");
  if (!sc.word("SELECT"))
    return readerFail(reason, unreadable);
  if (sc.word("DISTINCT"))
    d.props.bOption[0] = true;
  if (sc.word("TOP")) {
    auto n = sc.number();
    // TopRec is a qint16, hence the limit of 32767. Zero is refused because in the model it means
    // no TOP.
    if (!n || *n <= 0 || *n > 32767)
      return readerFail(reason, unreadable);
    d.props.TopRec = qint16(*n);
  }
  // The select list, before the boxes are known.
  struct Item {
    ReaderRef ref;
    QString alias;
  };
  QList<Item> items;
  // FROM straight after SELECT is accepted, since a design without shown columns is composed that
  // way.
  if (!sc.word("FROM")) {
    do {
      auto ref = readerRef(sc, true, true);
      if (!ref)
        return readerFail(reason, unreadable);
      Item it{*ref, QString()};
      if (sc.word("AS")) {
        const QStringList a = sc.dotted();
        if (a.size() != 1)
          return readerFail(reason, unreadable);
        it.alias = a.first();
      }
      items << it;
    } while (sc.punct(QLatin1Char(',')));
    if (!sc.word("FROM"))
      return readerFail(reason, unreadable);
  }
  // FROM: a list of boxes or a chain of joins.
  if (!sc.atEnd() && sc.peek() == QLatin1Char('[')) {
    QString first;
    if (!readerForm(sc, d, first))
      return readerFail(reason, unreadable);
    bool anyJoin = false;
    // A turn takes a listed box, a cross-joined box, or a join with its conditions, and the loop
    // ends at the first thing that is none of these.
    for (;;) {
      if (sc.punct(QLatin1Char(','))) {
        QString s;
        if (anyJoin || !readerForm(sc, d, s))
          return readerFail(reason, unreadable);
        continue;
      }
      bool crossed = false;
      if (sc.words({"CROSS", "JOIN"})) {
        QString s;
        if (!readerForm(sc, d, s))
          return readerFail(reason, unreadable);
        crossed = true;
      }
      const qsizetype beforeType = sc.pos();
      auto type = readerJoinType(sc);
      if (!type) {
        sc.setPos(beforeType);
        // A cross join with no join type behind it is a box without joins; with one, it is the
        // base box of a new pair.
        if (crossed)
          continue;
        break;
      }
      // The box after JOIN must be new. An unchanged count shows that it was in the statement
      // already, which the composer would have written as an AND condition.
      const int tablesBefore = int(d.tables.size());
      QString added;
      if (!readerForm(sc, d, added) || int(d.tables.size()) == tablesBefore || !sc.word("ON"))
        return readerFail(reason, unreadable);
      // The first join and a crossed pair name the base box first.
      const bool reversed = anyJoin && !crossed;
      if (!readerCondition(sc, d, *type, added, reversed))
        return readerFail(reason, unreadable);
      // This is the type after any turning. Conditions behind AND carry none of their own, so they
      // take it over as it is.
      const qint32 pairType = d.joins.back().JoinType;
      for (;;) {
        const qsizetype beforeAnd = sc.pos();
        if (!sc.word("AND"))
          break;
        if (!readerCondition(sc, d, pairType, QString(), false)) {
          // What follows is not a join condition. Going back to before AND leaves it to the later
          // checks.
          sc.setPos(beforeAnd);
          break;
        }
      }
      anyJoin = true;
    }
  }
  // Select items now name known boxes.
  for (const Item &it : items) {
    if (d.FindTableByName(it.ref.table) < 0)
      return readerFail(reason, unreadable);
    QueryDesignRow row = readerRow(d, it.ref);
    row.Show = true;
    row.Alias = it.alias;
    d.InsertDesignRow(readerRowSlot(d, row.BoxIndex), row);
  }
  bool grouping = false;
  QList<ReaderRef> groupBy;
  if (sc.words({"GROUP", "BY"})) {
    grouping = true;
    if (sc.word("ALL")) {
      d.props.Extention = true;
      d.props.ExtOpt = 2;
    }
    do {
      auto ref = readerRef(sc, false, false);
      if (!ref || d.FindTableByName(ref->table) < 0)
        return readerFail(reason, unreadable);
      groupBy << *ref;
    } while (sc.punct(QLatin1Char(',')));
    if (sc.words({"WITH", "CUBE"})) {
      d.props.Extention = true;
      d.props.ExtOpt = 0;
    } else if (sc.words({"WITH", "ROLLUP"})) {
      d.props.Extention = true;
      d.props.ExtOpt = 1;
    }
  }
  struct Cond {
    ReaderRef ref;
    QString criteria, orCriteria;
  };
  QList<Cond> conds;
  bool having = false;
  // The assignment runs only when WHERE is absent, so `having` is true just for HAVING and then
  // admits aggregates in the conditions.
  if (sc.word("WHERE") || (having = sc.word("HAVING"))) {
    do {
      Cond c;
      const qsizetype beforeRow = sc.pos();
      bool wrapped = false;
      if (sc.punct(QLatin1Char('('))) {
        // Two opening parentheses mean a row with both criteria, as in ((ref > 10) OR (ref < 2)).
        // After a single one the position goes back, as the loop below reads it itself.
        wrapped = sc.peek() == QLatin1Char('(');
        if (!wrapped)
          sc.setPos(beforeRow);
      }
      for (int part = 0; part < 2; ++part) {
        if (part == 1 && !sc.word("OR"))
          break;
        if (!sc.punct(QLatin1Char('(')))
          return readerFail(reason, unreadable);
        auto ref = readerRef(sc, false, having);
        if (!ref || d.FindTableByName(ref->table) < 0 || !sc.next(QLatin1Char(' ')))
          return readerFail(reason, unreadable);
        // Exactly one blank is dropped, the one the composer puts in; further blanks stay in the
        // criterion so that the texts still agree.
        sc.setPos(sc.pos() + 1);
        auto text = sc.untilClose();
        if (!text || text->trimmed().isEmpty())
          return readerFail(reason, unreadable);
        if (part == 0) {
          c.ref = *ref;
          c.criteria = *text;
        } else {
          // One grid row holds both criteria, so the two halves must concern the same column and
          // function.
          if (ref->table != c.ref.table || ref->column != c.ref.column || ref->function != c.ref.function)
            return readerFail(reason, unreadable);
          c.orCriteria = *text;
        }
      }
      // Outer parentheses require both halves. Two halves without them pass here but fail at the
      // end, because the composer would add them.
      if (wrapped && (c.orCriteria.isEmpty() || !sc.punct(QLatin1Char(')'))))
        return readerFail(reason, unreadable);
      conds << c;
    } while (sc.word("AND"));
  }
  // Text left over, such as UNION or ORDER BY, has no place in a design.
  if (!sc.atEnd())
    return readerFail(reason, unreadable);

  bool aggregates = false;
  for (const QueryDesignRow &r : d.rows)
    aggregates = aggregates || r.GroupFunction >= 2;
  // An aggregate or HAVING is enough for group mode, even without GROUP BY. A WHERE beside an
  // aggregate is refused later, as the composer writes HAVING in this mode.
  d.GroupMode = grouping || having || aggregates;
  d.props.IsGroup = d.GroupMode;
  if (d.GroupMode) {
    // Each GROUP BY item is the first shown plain row of that column, or a
    // hidden row of its own; "*" rows carry GROUP BY and are left out.
    for (size_t i = 0; i + 1 < d.rows.size(); ++i)
      if (d.rows[i].Column == QLatin1String("*"))
        d.rows[i].GroupFunction = 1;
    for (const ReaderRef &g : groupBy) {
      bool found = false;
      for (size_t i = 0; i + 1 < d.rows.size(); ++i) {
        QueryDesignRow &r = d.rows[i];
        // Asking for function 0 passes over rows already taken, so a column grouped twice uses a
        // second row.
        if (r.GroupFunction == 0 && r.Table == g.table && r.Column == g.column) {
          r.GroupFunction = 1;
          found = true;
          break;
        }
      }
      if (!found) {
        // The new row stays hidden, so it adds to GROUP BY but not to the select list.
        QueryDesignRow row = readerRow(d, g);
        row.GroupFunction = 1;
        d.InsertDesignRow(readerRowSlot(d, row.BoxIndex), row);
      }
    }
  }
  for (const Cond &c : conds) {
    bool found = false;
    for (size_t i = 0; i + 1 < d.rows.size(); ++i) {
      QueryDesignRow &r = d.rows[i];
      // A condition on SUM(x) must not land on a plain row of x, since the composer would then
      // write it without the function. Rows that have criteria already are passed over too, so a
      // second condition on the column gets its own row.
      const bool sameFunction =
          c.ref.function >= 2 ? r.GroupFunction == c.ref.function : r.GroupFunction < 2 || !d.GroupMode;
      if (r.Table == c.ref.table && r.Column == c.ref.column && sameFunction && r.Criteria.isEmpty() &&
          r.OrCriteria.isEmpty()) {
        r.Criteria = c.criteria;
        r.OrCriteria = c.orCriteria;
        found = true;
        break;
      }
    }
    if (!found) {
      // The hidden row keeps the function of the condition, so an aggregate tested only in HAVING
      // is not lost.
      QueryDesignRow row = readerRow(d, c.ref);
      row.Criteria = c.criteria;
      row.OrCriteria = c.orCriteria;
      d.InsertDesignRow(readerRowSlot(d, row.BoxIndex), row);
    }
  }
  // This comparison decides. A changed order of conditions, other spacing or a lost detail makes
  // the texts differ, and the statement is refused.
  if (NormalizedSql(ComposeSelect(d)) != NormalizedSql(select))
    return readerFail(reason, unreadable);
  design = std::move(d);
  return true;
}

} // namespace query
