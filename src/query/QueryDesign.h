#pragma once
// What the user has drawn in a visual designer: the boxes of tables and
// views, the joins between their columns, the rows of the criteria grid and
// the view's properties. The SELECT text is composed from this alone
// (SelectComposer.h); the diagram and the grid only change it. Shared by the
// view designer and the data designer.
//
// Names are kept as the server names them in T-SQL: owner and name each in
// square brackets joined by a point, with every "]" inside doubled.

#include <QString>
#include <QStringList>

#include <vector>

namespace query {

// One box on the diagram.
struct cViewIt {
  QString sName;   // how the query refers to the box: [owner].[name], or the alias of a second box
  bool isTbl = true;
  qint16 iControl = 0;  // the box's index on the diagram, from 1
  QString sAlias;  // [owner].[name] when sName is a generated alias; empty otherwise
};

// Join types; the number is also the join icon's.
enum JoinKind : qint32 { JoinInner = 101, JoinLeft = 102, JoinRight = 103, JoinFull = 104 };

// One join line, dragged from the related box's column onto the base box's.
struct clsJoin {
  QString Id;
  QString Field;         // column of the base box
  QString RelatedField;  // column of the related box
  QString BaseTbl;
  QString AliasBaseTbl;
  QString AliasRelatedTbl;
  QString RelatedTbl;
  qint16 iControl = 0;
  qint16 iBaseControl = 0;
  qint16 iRefControl = 0;
  qint32 JoinType = JoinInner;
  qint32 JoinOperator = 0;  // 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=
};

// The view's properties.
struct cViewPrp {
  QString oName;
  qint16 TopRec = 0;               // 0: no TOP
  bool bOption[3] = {false, false, false};     // 0 DISTINCT, 1 WITH ENCRYPTION
  bool bOptionEnab[3] = {false, false, false};
  bool Extention = false;
  qint16 ExtOpt = -1;              // -1 none, 0 WITH CUBE, 1 WITH ROLLUP, 2 ALL
  bool IsGroup = false;
};

// One row of the criteria grid.
struct QueryDesignRow {
  qint16 ItemIndex = 0;   // position in the box's list; 0 is "*"
  qint16 BoxIndex = 0;    // iControl of the box
  QString Column;         // "*" for all columns
  QString Alias;
  QString Table;          // sName of the box
  QString RealName;       // sAlias of the box
  bool Show = false;
  qint16 GroupFunction = 0;
  QString Criteria;
  QString OrCriteria;

  bool operator==(const QueryDesignRow &) const = default;
};

// "", GROUP BY, then the ten aggregates.
const QStringList &GroupFunctionTable();
QString JoinTypeText(qint32 joinType);
QString JoinOperatorText(qint32 op);

// A name in square brackets with "]" doubled.
QString Bracket(const QString &name);
// [owner].[name] from the two parts.
QString BracketOwnerName(const QString &owner, const QString &name);
// The unbracketed parts of a dotted name written with or without brackets
// ("[a.b].[c]]d]" gives "a.b" and "c]d").
QStringList SplitBracketed(const QString &text);

class QueryDesign {
public:
  QueryDesign() : rows(1) {}

  std::vector<cViewIt> tables;
  std::vector<clsJoin> joins;
  std::vector<QueryDesignRow> rows;  // always ends with one empty row
  cViewPrp props;
  bool GroupMode = false;

  static bool IsInList(const QString &text, const QStringList &list);
  // From 1; -1 when no box has that name.
  int FindTableByName(const QString &name) const;
  QString RealNameByName(const QString &name) const;
  QString RealNameByControl(qint16 control) const;
  const cViewIt *TableByControl(qint16 control) const;
  qint16 FreeTableControl() const;
  qint16 FreeJoinControl() const;
  bool JoinExists(const QString &baseTbl, const QString &field, const QString &relatedTbl,
                  const QString &relatedField) const;
  // Gives a second or later box of `objectName` its alias; true when alias changed.
  bool MakeTableAlias(const QString &objectName, QString &alias, int skipPosition = -1) const;
  QString MakeColumnAlias(const QString &column, const QString &proposal, int skipRow = -1) const;
  void InsertDesignRow(int position, const QueryDesignRow &row);
  void RemoveDesignRow(int position);

  // A new box for the object; returns it (already added).
  const cViewIt &AddBox(const QString &objectName, bool isTable);
  // Removes the box, its joins and its rows.
  void RemoveBox(qint16 control);
  // A join dragged from (relatedControl, relatedField) onto (baseControl, field);
  // null when it exists already or the boxes are the same.
  const clsJoin *AddJoin(qint16 baseControl, const QString &field, qint16 relatedControl,
                         const QString &relatedField);
  clsJoin *JoinByControl(qint16 control);
  void RemoveJoin(qint16 control);
  // Gives every other join between the same two boxes the join's type.
  void SpreadJoinType(const clsJoin &join);

  // A column ticked in box `control` at list position `item`: a new row in
  // its box's group. Unticked: the box's first row of that column goes.
  void ColumnChecked(qint16 control, qint16 item, const QString &column, bool checked);
  // Grouping on or off: every row's function becomes GROUP BY, or none.
  void SetGrouping(bool on);
  int RowCount() const { return int(rows.size()) - 1; }  // without the trailing empty row

private:
  int joinSerial_ = 0;
};

} // namespace query
