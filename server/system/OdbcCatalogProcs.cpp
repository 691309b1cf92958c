// The ODBC catalog procedures (sp_tables, sp_columns, sp_pkeys, sp_fkeys,
// sp_statistics, sp_stored_procedures, sp_sproc_columns) and the OLE DB
// parameter rowset (sp_procedure_params_rowset).

#include "CatalogProcs.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace septima::srv::procs::catalog {

namespace {

// DATA_TYPE .. IS_NULLABLE of sp_columns and sp_sproc_columns for one column.
struct OdbcRow {
  // All fields are Values, not plain integers, because scale, radix, datetimeSub and octetLength
  // can be NULL. isNullable repeats nullable as text, so the two must be set from the same flag.
  Value dataType, typeName, precision, length, scale, radix, nullable, sqlDataType, datetimeSub, octetLength, isNullable,
      ssType;
};

// Builds the type part of a result row, shared by spColumns and spSprocColumns. Nullability is a
// parameter of its own because a table column passes k.nullable while a procedure parameter passes
// true. Both callers run cat.types() and check cat.ok() before calling, so that the type names can
// be looked up here.
OdbcRow odbcRow(CatalogReader &cat, const Col &k, bool nullable, int odbcVer) {
  const OdbcType t = odbcType(k);
  const bool dateType = k.xtype == 58 || k.xtype == 61;
  OdbcRow r;
  // The client's ODBC version decides how the two date types are numbered. With odbcVer 3 a column
  // of xtype 61 gets dataType 93, sqlDataType 9 and datetimeSub 3; with the default of 2 both type
  // fields hold t.dataType and datetimeSub is NULL.
  r.dataType = (odbcVer >= 3 && dateType) ? int64_t(93) : t.dataType;
  std::string name = cat.typeName(k);
  // The identity property travels inside the type name, so a type named "int" is reported as "int
  // identity".
  if (k.identity())
    name += " identity";
  r.typeName = name;
  r.precision = *t.precision;
  r.length = t.length;
  r.scale = orNull(t.scale);
  r.radix = orNull(t.radix);
  r.nullable = int64_t(nullable ? 1 : 0);
  r.sqlDataType = (odbcVer >= 3 && dateType) ? int64_t(9) : t.dataType;
  r.datetimeSub = (odbcVer >= 3 && dateType) ? Value(int64_t(3)) : Value(Null{});
  r.octetLength = t.charLike ? Value(t.length) : Value(Null{});
  r.isNullable = std::string(nullable ? "YES" : "NO");
  // The type code differs between nullable and non-nullable columns, so it must follow the
  // nullable argument and not k.nullable. For procedure parameters this means ssNullType is used
  // throughout.
  r.ssType = nullable ? t.ssNullType : t.ssType;
  return r;
}

} // namespace

// Lists the key columns of one exactly named table. When exactTable finds nothing, the client
// still gets the result set with its column headings, just without rows.
int spPkeys(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_pkeys"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier"});
  if (!a || missing(c, *a, 0, "@table_name"))
    return 1;
  CatalogReader cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)))
    return 1;
  std::vector<std::vector<Value>> rows;
  if (const Obj *o = exactTable(cat, *argText(*a, 0), argText(*a, 1)))
    for (const auto &i : cat.indexesOf(o->id)) {
      // Indexes without this status bit are passed over, so ordinary and merely unique indexes add
      // no rows.
      if (!(i.status & 2048))
        continue;
      // KEY_SEQ counts from 1 in the order of the index keys: a key over (a, b) gives a with 1 and
      // b with 2. No sort follows, so this loop fixes the row order.
      for (size_t k = 0; k < i.keys.size(); ++k)
        rows.push_back({cat.database(), o->owner, o->name, cat.columnName(o->id, i.keys[k]), int64_t(k + 1), i.name});
    }
  sendResult(sink,
             {sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"), sysnameColumn("TABLE_NAME"),
              sysnameColumn("COLUMN_NAME"), smallintColumn("KEY_SEQ"), sysnameColumn("PK_NAME")},
             rows);
  // The rows have already gone out here; a failed catalog read shows in the return code of 1, not
  // in the absence of a result set.
  return cat.ok() ? 0 : 1;
}

// Finds references from either end: by the referenced table, by the referencing table, or by both,
// which narrows the result to the references between the two.
int spFkeys(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_fkeys"};
  auto a = bindArgs(c, in, {"@pktable_name", "@pktable_owner", "@pktable_qualifier", "@fktable_name", "@fktable_owner",
                            "@fktable_qualifier"});
  if (!a)
    return 1;
  const auto pkName = argText(*a, 0), fkName = argText(*a, 3);
  if (!pkName && !fkName)
    return c.fail(15252, "Either the primary key table name or the foreign key table name must be given.");
  CatalogReader cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !qualifierOk(c, cat, argText(*a, 5)))
    return 1;
  // A null pk or fk can mean "not asked for" or "not found". The names are kept beside the
  // pointers so that the two cases can be told apart below.
  const Obj *pk = pkName ? exactTable(cat, *pkName, argText(*a, 1)) : nullptr;
  const Obj *fk = fkName ? exactTable(cat, *fkName, argText(*a, 4)) : nullptr;
  struct Out {
    std::tuple<std::string, std::string, int64_t> key;
    std::vector<Value> values;
  };
  std::vector<Out> out;
  // A name that was given but not found must produce no rows. Without this test an unknown primary
  // key table beside a known foreign key table would list all references of the latter, and an
  // unknown name on its own would lead to a null fk being dereferenced. When it passes, at least
  // one of pk and fk is set.
  if ((!pkName || pk) && (!fkName || fk))
    for (const Ref *ref : cat.referencesOf(pk ? pk->id : fk->id)) {
      const Ref &f = *ref;
      // A table can stand on either side of a reference. With only pk given, a reference in which
      // that table is the referencing side is dropped here; a table that refers to itself passes,
      // since both ids are the same.
      if ((pk && f.rkeyid != pk->id) || (fk && f.fkeyid != fk->id))
        continue;
      const Obj *p = cat.object(f.rkeyid), *r = cat.object(f.fkeyid);
      if (!p || !r)
        continue;
      // The index may be missing, in which case PK_NAME is NULL and the row is still reported.
      const Index *ix = cat.indexOf(f.rkeyid, f.rkeyindid);
      // Each entry of f.keys is a pair of column ids: first belongs to the referencing table,
      // second to the referenced one. Swapping them would look up column names in the wrong table.
      for (size_t k = 0; k < f.keys.size(); ++k) {
        // by the other table when one is fixed: foreign keys of a primary key table, or the reverse
        const Obj *by = pkName ? r : p;
        out.push_back({{lowerAscii(by->owner), lowerAscii(by->name), int64_t(k + 1)},
                       {cat.database(), p->owner, p->name, cat.columnName(p->id, f.keys[k].second), cat.database(),
                        r->owner, r->name, cat.columnName(r->id, f.keys[k].first), int64_t(k + 1), int64_t(1), int64_t(1),
                        cat.objectName(f.constid), ix ? Value(ix->name) : Value(Null{})}});
      }
    }
  // The constraint is not part of the sort key. Two foreign keys of two columns each between the
  // same tables therefore come out with KEY_SEQ 1, 1, 2, 2, and the stable sort keeps the order of
  // referencesOf within equal keys.
  std::stable_sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
  std::vector<std::vector<Value>> rows;
  for (auto &o : out)
    rows.push_back(std::move(o.values));
  sendResult(sink,
             {sysnameColumn("PKTABLE_QUALIFIER"), sysnameColumn("PKTABLE_OWNER"), sysnameColumn("PKTABLE_NAME"),
              sysnameColumn("PKCOLUMN_NAME"), sysnameColumn("FKTABLE_QUALIFIER"), sysnameColumn("FKTABLE_OWNER"),
              sysnameColumn("FKTABLE_NAME"), sysnameColumn("FKCOLUMN_NAME"), smallintColumn("KEY_SEQ"),
              smallintColumn("UPDATE_RULE"), smallintColumn("DELETE_RULE"), sysnameColumn("FK_NAME"),
              sysnameColumn("PK_NAME")},
             rows);
  return cat.ok() ? 0 : 1;
}

// Maps an object type to its ODBC name; nullptr marks an object that is not a table or view.
// spTables uses that as its filter, and must do so before turning the result into a std::string,
// which cannot be built from a null pointer.
const char *tableType(std::string_view xtype) {
  return xtype == "U" ? "TABLE" : xtype == "S" ? "SYSTEM TABLE" : xtype == "V" ? "VIEW" : nullptr;
}

// "'TABLE','VIEW'" (quotes optional) as upper-case words.
std::set<std::string> tableTypes(const std::string &list) {
  // Splits at commas and drops quotes wherever they stand: "'table', View" becomes {"TABLE",
  // "VIEW"}. Empty words are skipped, so a list of nothing but blanks and commas gives an empty
  // set, and spTables then finds no object to list.
  std::set<std::string> out;
  std::string cur;
  auto flush = [&] {
    // Only blanks at the two ends are removed, here and by find_first_not_of below. The blank
    // inside "SYSTEM TABLE" has to stay for the word to match tableType.
    while (!cur.empty() && cur.back() == ' ')
      cur.pop_back();
    size_t b = cur.find_first_not_of(' ');
    if (b != std::string::npos) {
      out.insert(upperAscii(cur.substr(b)));
    }
    cur.clear();
  };
  for (char ch : list) {
    if (ch == ',')
      flush();
    else if (ch != '\'' && ch != '"')
      cur += ch;
  }
  // The last word has no comma after it, so it is added here; without this a list of a single type
  // would come out empty.
  flush();
  return out;
}

// Handles three special argument patterns first, each with its own return, and otherwise lists
// objects. The patterns must come before qualifierOk, as they use the qualifier as a signal, "%"
// or empty, and not as a database name.
int spTables(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_tables"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier", "@table_type"});
  if (!a)
    return 1;
  // Declared ahead of the branches because the three enumerations and the ordinary listing all
  // send the same columns.
  const std::vector<ColumnInfo> cols{sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"),
                                     sysnameColumn("TABLE_NAME"), charColumn("TABLE_TYPE", 32), charColumn("REMARKS", 254)};
  const auto name = argText(*a, 0), owner = argText(*a, 1), qualifier = argText(*a, 2), types = argText(*a, 3);
  CatalogReader cat(c);
  std::vector<std::vector<Value>> rows;
  // the enumerations of ODBC: databases, owners, table types
  if (qualifier && *qualifier == "%" && owner && owner->empty() && name && name->empty()) {
    auto r = c.run("SELECT name FROM master.dbo.sysdatabases ORDER BY name");
    if (!r)
      return 1;
    for (const auto &row : r->rows)
      rows.push_back({row[0], Null{}, Null{}, Null{}, Null{}});
    sendResult(sink, cols, rows);
    return 0;
  }
  // The other arguments must be present and empty; an omitted one does not count. With
  // @table_owner = '%' alone the call goes on to the ordinary listing, where the owner is a
  // pattern.
  if (owner && *owner == "%" && qualifier && qualifier->empty() && name && name->empty()) {
    const auto &objects = cat.allObjects();
    if (!cat.ok())
      return 1;
    // The set reduces the owners of many objects to one row each and also puts them in order.
    // Owners who have only other kinds of objects, such as procedures, are left out.
    std::set<std::string> owners;
    for (const auto &[id, o] : objects)
      if (tableType(o.xtype))
        owners.insert(o.owner);
    for (const auto &o : owners)
      rows.push_back({Null{}, o, Null{}, Null{}, Null{}});
    sendResult(sink, cols, rows);
    return 0;
  }
  if (types && *types == "%" && qualifier && qualifier->empty() && owner && owner->empty() && name && name->empty()) {
    for (const char *t : {"SYSTEM TABLE", "TABLE", "VIEW"})
      rows.push_back({Null{}, Null{}, Null{}, std::string(t), Null{}});
    sendResult(sink, cols, rows);
    return 0;
  }
  if (!qualifierOk(c, cat, qualifier))
    return 1;
  // Leaving out @table_type means all three kinds. A list that names only unknown types is no
  // error; it simply matches nothing.
  const std::set<std::string> wanted = types ? tableTypes(*types) : std::set<std::string>{"TABLE", "SYSTEM TABLE", "VIEW"};
  std::vector<const Obj *> list;
  for (const Obj *o : cat.matching(name)) {
    const char *t = tableType(o->xtype);
    if (t && wanted.count(t) && matches(owner, o->owner))
      list.push_back(o);
  }
  // Checked only after matching has run, so that a failed catalog read ends the call instead of
  // passing for an empty list.
  if (!cat.ok())
    return 1;
  // Orders by type, then owner, then name, ignoring ASCII case in the last two. The type is
  // wrapped in std::string because comparing the bare const char pointers would order them by
  // address. The pointer is not null here, as the loop above let in only objects with a type name.
  std::sort(list.begin(), list.end(), [](const Obj *x, const Obj *y) {
    return std::make_tuple(std::string(tableType(x->xtype)), lowerAscii(x->owner), lowerAscii(x->name)) <
           std::make_tuple(std::string(tableType(y->xtype)), lowerAscii(y->owner), lowerAscii(y->name));
  });
  for (const auto *o : list)
    rows.push_back({cat.database(), o->owner, o->name, std::string(tableType(o->xtype)), Null{}});
  sendResult(sink, cols, rows);
  return 0;
}

int spColumns(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_columns"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier", "@column_name", "@ODBCVer"});
  if (!a || missing(c, *a, 0, "@table_name"))
    return 1;
  CatalogReader cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)))
    return 1;
  const auto name = argText(*a, 0), owner = argText(*a, 1), column = argText(*a, 3);
  // Without @ODBCVer the call is answered as for version 2, which keeps the older numbering of
  // date types in odbcRow.
  const int odbcVer = int(argInt(*a, 4).value_or(2));
  std::vector<const Obj *> list;
  for (const Obj *o : cat.matching(name))
    if ((isTable(*o) || o->xtype == "V") && matches(owner, o->owner))
      list.push_back(o);
  // Loads the columns for the whole list in one call; columnsOf below relies on this having been
  // done.
  cat.readColumns(list);
  // The comma operator calls cat.types() for its effect and then tests cat.ok(), so this one check
  // covers the object list, the columns and the types before a row is built.
  if (cat.types(), !cat.ok())
    return 1;
  std::sort(list.begin(), list.end(), [](const Obj *x, const Obj *y) {
    return std::make_pair(lowerAscii(x->owner), lowerAscii(x->name)) < std::make_pair(lowerAscii(y->owner), lowerAscii(y->name));
  });
  std::vector<std::vector<Value>> rows;
  for (const auto *o : list)
    for (const auto &k : cat.columnsOf(o->id)) {
      // A missing column pattern lets every name through matches; the number test leaves out
      // entries that carry a procedure group number.
      if (k.number != 0 || !matches(column, k.name))
        continue;
      const OdbcRow r = odbcRow(cat, k, k.nullable, odbcVer);
      // A cdefault of 0 means that the column has no default and gives NULL; otherwise it is the
      // id under which the default's text is found.
      Value def = k.cdefault ? Value(cat.defaultText(k.cdefault)) : Value(Null{});
      rows.push_back({cat.database(), o->owner, o->name, k.name, r.dataType, r.typeName, r.precision, r.length, r.scale,
                      r.radix, r.nullable, Null{}, def, r.sqlDataType, r.datetimeSub, r.octetLength, k.colid, r.isNullable,
                      r.ssType});
    }
  sendResult(sink,
             {sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"), sysnameColumn("TABLE_NAME"),
              sysnameColumn("COLUMN_NAME"), smallintColumn("DATA_TYPE"), sysnameColumn("TYPE_NAME"),
              intColumn("PRECISION"), intColumn("LENGTH"), smallintColumn("SCALE"), smallintColumn("RADIX"),
              smallintColumn("NULLABLE"), charColumn("REMARKS", 254), ncharColumn("COLUMN_DEF", 4000),
              smallintColumn("SQL_DATA_TYPE"), smallintColumn("SQL_DATETIME_SUB"), intColumn("CHAR_OCTET_LENGTH"),
              intColumn("ORDINAL_POSITION"), charColumn("IS_NULLABLE", 254), tinyintColumn("SS_DATA_TYPE")},
             rows);
  return 0;
}

// The procedures among some objects with their group numbers, filtered by an owner pattern.
std::vector<std::pair<const Obj *, int64_t>> procedures(CatalogReader &cat, const std::vector<const Obj *> &objects,
                                                       const std::optional<std::string> &owner) {
  // Expands each procedure into one entry per group number found among its parameters. Parameters
  // numbered 1, 1 and 2 give the pairs (o, 1) and (o, 2). The pointers belong to the
  // CatalogReader, so the result must not outlive it. Errors are not reported here; callers check
  // cat.ok() afterwards.
  std::vector<const Obj *> list;
  for (const Obj *o : objects)
    if ((o->xtype == "P" || o->xtype == "X") && matches(owner, o->owner))
      list.push_back(o);
  // Must come before columnsOf. The callers that list parameters call columnsOf again for the same
  // objects and do no loading of their own.
  cat.readColumns(list);
  std::vector<std::pair<const Obj *, int64_t>> out;
  for (const Obj *o : list) {
    std::set<int64_t> numbers;
    for (const auto &k : cat.columnsOf(o->id))
      if (k.number > 0)
        numbers.insert(k.number);
    // A procedure without parameters, or with only parameters numbered 0, would otherwise vanish
    // from the list; it counts as group 1.
    if (numbers.empty())
      numbers.insert(1);
    for (auto n : numbers)
      out.emplace_back(o, n);
  }
  // The group number is compared as an integer, so group 2 comes before group 10, which sorting
  // the finished "name;number" text would reverse.
  std::sort(out.begin(), out.end(), [](const auto &x, const auto &y) {
    return std::make_tuple(lowerAscii(x.first->owner), lowerAscii(x.first->name), x.second) <
           std::make_tuple(lowerAscii(y.first->owner), lowerAscii(y.first->name), y.second);
  });
  return out;
}

int spStoredProcedures(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_stored_procedures"};
  auto a = bindArgs(c, in, {"@sp_name", "@sp_owner", "@sp_qualifier"});
  if (!a)
    return 1;
  CatalogReader cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)))
    return 1;
  const auto list = procedures(cat, cat.matching(argText(*a, 0)), argText(*a, 1));
  if (!cat.ok())
    return 1;
  std::vector<std::vector<Value>> rows;
  // Each group becomes a row of its own, named like "p;1" and "p;2". The three counts are a fixed
  // -1 and are not worked out from the parameters.
  for (auto [o, n] : list)
    rows.push_back({cat.database(), o->owner, o->name + ";" + std::to_string(n), int64_t(-1), int64_t(-1), int64_t(-1),
                    Null{}, int64_t(2)});
  sendResult(sink,
             {sysnameColumn("PROCEDURE_QUALIFIER"), sysnameColumn("PROCEDURE_OWNER"), ncharColumn("PROCEDURE_NAME", 134),
              intColumn("NUM_INPUT_PARAMS"), intColumn("NUM_OUTPUT_PARAMS"), intColumn("NUM_RESULT_SETS"),
              charColumn("REMARKS", 254), smallintColumn("PROCEDURE_TYPE")},
             rows);
  return 0;
}

// Unlike sp_columns this does not insist on a name: without @procedure_name the parameters of all
// procedures that pass the other filters are listed.
int spSprocColumns(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_sproc_columns"};
  auto a = bindArgs(c, in, {"@procedure_name", "@procedure_owner", "@procedure_qualifier", "@column_name", "@ODBCVer"});
  if (!a)
    return 1;
  CatalogReader cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)))
    return 1;
  const auto column = argText(*a, 3);
  const int odbcVer = int(argInt(*a, 4).value_or(2));
  const auto list = procedures(cat, cat.matching(argText(*a, 0)), argText(*a, 1));
  if (cat.types(), !cat.ok())
    return 1;
  std::vector<std::vector<Value>> rows;
  for (auto [o, n] : list) {
    const std::string procName = o->name + ";" + std::to_string(n);
    // The return value is not among the stored parameters, so its row is made up here, with
    // position 0 and ahead of the parameters. It obeys the @column_name pattern like any other row
    // and is given only for type "P", not for "X".
    if (o->xtype == "P" && matches(column, "@RETURN_VALUE"))
      rows.push_back({cat.database(), o->owner, procName, std::string("@RETURN_VALUE"), int64_t(5), int64_t(4),
                      std::string("int"), int64_t(10), int64_t(4), int64_t(0), int64_t(10), int64_t(0), Null{}, Null{},
                      int64_t(4), Null{}, Null{}, int64_t(0), std::string("NO"), int64_t(56)});
    for (const auto &k : cat.columnsOf(o->id)) {
      // Keeps the parameters of the current group. Number 0 is taken as group 1, matching the
      // fallback in procedures(); without that exception such parameters would appear under no
      // group.
      if ((k.number != n && !(k.number == 0 && n == 1)) || !matches(column, k.name))
        continue;
      const OdbcRow r = odbcRow(cat, k, true, odbcVer);
      rows.push_back({cat.database(), o->owner, procName, k.name, int64_t(k.output ? 2 : 1), r.dataType, r.typeName,
                      r.precision, r.length, r.scale, r.radix, r.nullable, Null{}, Null{}, r.sqlDataType, r.datetimeSub,
                      r.octetLength, k.colid, r.isNullable, r.ssType});
    }
  }
  sendResult(sink,
             {sysnameColumn("PROCEDURE_QUALIFIER"), sysnameColumn("PROCEDURE_OWNER"), ncharColumn("PROCEDURE_NAME", 134),
              sysnameColumn("COLUMN_NAME"), smallintColumn("COLUMN_TYPE"), smallintColumn("DATA_TYPE"),
              sysnameColumn("TYPE_NAME"), intColumn("PRECISION"), intColumn("LENGTH"), smallintColumn("SCALE"),
              smallintColumn("RADIX"), smallintColumn("NULLABLE"), charColumn("REMARKS", 254),
              ncharColumn("COLUMN_DEF", 4000), smallintColumn("SQL_DATA_TYPE"), smallintColumn("SQL_DATETIME_SUB"),
              intColumn("CHAR_OCTET_LENGTH"), intColumn("ORDINAL_POSITION"), charColumn("IS_NULLABLE", 254),
              tinyintColumn("SS_DATA_TYPE")},
             rows);
  return 0;
}

// ---- sp_statistics -------------------------------------------------------------------------

constexpr int64_t kIndexUnique = 2, kIndexClustered = 16, kIndexStatsOnly = 32 | 64; // sysindexes.status

// 'Y'/'N' style switches: the given value upper-cased, or the fallback when absent.
std::optional<std::string> oneOf(Call &c, const Args &a, size_t i, const char *param, std::string fallback,
                                 std::initializer_list<const char *> allowed) {
  // Both the given value and the fallback are upper-cased and checked, so 'y' is accepted and
  // returned as "Y". Callers can then compare with the upper-case letter directly.
  std::string v = upperAscii(argText(a, i).value_or(fallback));
  for (const char *ok : allowed)
    if (v == ok)
      return v;
  std::vector<std::string> quoted;
  for (const char *ok : allowed)
    quoted.push_back("'" + std::string(ok) + "'");
  c.fail(15251, "The value given for " + std::string(param) + " is not valid; it must be " + join(quoted, " or ") + ".");
  // The refusal has been sent by now, so a caller that gets nullopt only has to return 1. For
  // @is_unique its text ends in "'Y' or 'N'".
  return std::nullopt;
}

int spStatistics(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_statistics"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier", "@index_name", "@is_unique", "@accuracy"});
  if (!a || missing(c, *a, 0, "@table_name"))
    return 1;
  const auto unique = oneOf(c, *a, 4, "@is_unique", "N", {"Y", "N"});
  if (!unique || !oneOf(c, *a, 5, "@accuracy", "Q", {"Q", "E"}))
    return 1;
  CatalogReader cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)))
    return 1;
  const auto indexName = argText(*a, 3);
  std::vector<std::vector<Value>> rows;
  const Obj *o = exactTable(cat, *argText(*a, 0), argText(*a, 1));
  if (o && isTable(*o)) {
    // sizes are kept on the table's own row (indid 0 or 1) and on each index's
    auto sizes = c.run("SELECT indid, rows, dpages, used FROM sysindexes WHERE id = @id", {{"@id", o->id}});
    if (!sizes)
      return 1;
    // The zeros stand when sysindexes has no row with indid 0 or 1 for the table.
    Value tableRows = int64_t(0), tablePages = int64_t(0);
    std::map<int64_t, Value> indexPages;
    for (const auto &r : sizes->rows) {
      const int64_t indid = valueInt(r[0]);
      // The table's own row supplies rows and dpages, the others only their used pages. From
      // (indid 0, rows 100, dpages 4) and (indid 2, used 3) come tableRows 100, tablePages 4 and
      // indexPages {0: 4, 2: 3}.
      if (indid < 2) {
        tableRows = valueInt(r[1]);
        tablePages = valueInt(r[2]);
      }
      indexPages[indid] = indid < 2 ? valueInt(r[2]) : valueInt(r[3]);
    }
    // The row for the table itself, with TYPE 0, goes straight into rows and not into out. It
    // therefore stays first whatever the sort does, and is sent even when the index filters leave
    // nothing else.
    rows.push_back({cat.database(), o->owner, o->name, Null{}, Null{}, Null{}, int64_t(0), Null{}, Null{}, Null{},
                    tableRows, tablePages, Null{}});
    struct Out {
      // Sorts by NON_UNIQUE, TYPE, index name and position. Unique clustered (0, 1) thus comes
      // before unique nonclustered (0, 3), and both come before the non-unique indexes, which
      // start with 1.
      std::tuple<int64_t, int64_t, std::string, int64_t> key;
      std::vector<Value> values;
    };
    std::vector<Out> out;
    for (const auto &i : cat.indexesOf(o->id)) {
      const bool isUnique = i.status & kIndexUnique;
      // Either of the two bits in kIndexStatsOnly is enough to leave the entry out, since the test
      // is for a non-zero result and not for both.
      if ((i.status & kIndexStatsOnly) || (*unique == "Y" && !isUnique) || !matches(indexName, i.name))
        continue;
      const int64_t type = (i.status & kIndexClustered) ? 1 : 3;
      // One row per key column, with the index-wide values repeated. In a unique index each key
      // occurs once, so its cardinality is the table's row count; for other indexes the number of
      // distinct keys is not known here, and both cardinality and pages are NULL.
      for (size_t k = 0; k < i.keys.size(); ++k)
        out.push_back({{isUnique ? 0 : 1, type, lowerAscii(i.name), int64_t(k + 1)},
                       {cat.database(), o->owner, o->name, int64_t(isUnique ? 0 : 1), o->name, i.name, type,
                        int64_t(k + 1), cat.columnName(o->id, i.keys[k]), std::string("A"),
                        isUnique ? tableRows : Value(Null{}), isUnique ? indexPages[i.indid] : Value(Null{}), Null{}}});
    }
    std::sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
    for (auto &r : out)
      rows.push_back(std::move(r.values));
  }
  sendResult(sink,
             {sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"), sysnameColumn("TABLE_NAME"),
              smallintColumn("NON_UNIQUE"), sysnameColumn("INDEX_QUALIFIER"), sysnameColumn("INDEX_NAME"),
              smallintColumn("TYPE"), smallintColumn("SEQ_IN_INDEX"), sysnameColumn("COLUMN_NAME"),
              fixedCharColumn("COLLATION", 1), intColumn("CARDINALITY"), intColumn("PAGES"),
              charColumn("FILTER_CONDITION", 128)},
             rows);
  return 0;
}

// ---- sp_procedure_params_rowset ---------------------------------------------------------------

// A parameter as the OLE DB provider describes it.
struct OleDbParam {
  // Everything but the type starts as NULL, so a type without length or precision can be returned
  // as {11} alone.
  int64_t dataType = 0;
  Value maxLength = Null{}, octetLength = Null{}, precision = Null{}, scale = Null{};
};

// Translates the server's type number into the provider's, with the sizes that apply: character
// and binary types get lengths, number types a precision, and only 106 and 108 a scale as well,
// taken from the column. An unlisted type gives 0 and no sizes.
OleDbParam oleDbParam(const Col &k) {
  const int64_t big = 2147483647;
  auto sized = [](int64_t type, int64_t chars, int64_t octets) {
    return OleDbParam{type, chars, octets, Null{}, Null{}};
  };
  auto numeric = [](int64_t type, int64_t prec) { return OleDbParam{type, Null{}, Null{}, prec, Null{}}; };
  switch (k.xtype) {
  case 48: return numeric(17, 3);
  case 52: return numeric(2, 5);
  case 56: return numeric(3, 10);
  case 59: return numeric(4, 7);
  case 62: return numeric(5, 15);
  case 60: return numeric(6, 19);
  case 122: return numeric(6, 10);
  case 104: return {11};
  case 106:
  case 108: return {131, Null{}, Null{}, k.prec, k.scale};
  case 58:
  case 61: return {135};
  case 36: return {72};
  case 175:
  case 167: return sized(129, k.length, k.length);
  // These types take two bytes per character, and k.length is in bytes: a length of 40 is reported
  // as 20 characters and 40 octets.
  case 239:
  case 231: return sized(130, k.length / 2, k.length);
  case 173:
  case 165: return sized(128, k.length, k.length);
  case 189: return sized(128, 8, 8);
  case 35: return sized(129, big, big);
  // The octet length must be twice the character count, hence big - 1: 2147483647 / 2 is
  // 1073741823 characters, and twice that is 2147483646.
  case 99: return sized(130, big / 2, big - 1);
  case 34: return sized(128, big, big);
  default: return {0};
  }
}

int spProcedureParamsRowset(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_procedure_params_rowset"};
  auto a = bindArgs(c, in, {"@procedure_name", "@group_number", "@procedure_schema", "@parameter_name"});
  if (!a || missing(c, *a, 0, "@procedure_name"))
    return 1;
  CatalogReader cat(c);
  const std::string name = *argText(*a, 0);
  const auto schema = argText(*a, 2), param = argText(*a, 3);
  const int64_t group = argInt(*a, 1).value_or(1);
  // Uses cat.named and not cat.matching, and passes no owner pattern, so name and schema are not
  // treated as patterns; the schema is compared in the loop below, ignoring case.
  const auto list = procedures(cat, cat.named(name), std::nullopt);
  if (cat.types(), !cat.ok())
    return 1;
  std::vector<std::vector<Value>> rows;
  for (auto [o, n] : list) {
    // Only one group is described, group 1 unless @group_number says otherwise, and type "X" is
    // dropped although procedures() lets it in.
    if (o->xtype != "P" || (schema && !iequals(o->owner, *schema)) || n != group)
      continue;
    const std::string procName = o->name + ";" + std::to_string(n);
    // The made-up row for the return value has ordinal 0 and comes first. It is left out when
    // @parameter_name asks for another parameter.
    if (!param || iequals(*param, "@RETURN_VALUE"))
      rows.push_back({cat.database(), o->owner, procName, std::string("@RETURN_VALUE"), int64_t(0), int64_t(4),
                      int64_t(0), Null{}, int64_t(0), int64_t(3), Null{}, Null{}, int64_t(10), Null{}, Null{},
                      std::string("int"), std::string("int")});
    for (const auto &k : cat.columnsOf(o->id)) {
      if ((k.number != n && !(k.number == 0 && n == 1)) || (param && !iequals(*param, k.name)))
        continue;
      const OleDbParam p = oleDbParam(k);
      // The base name goes by xtype alone, while cat.typeName is given the whole column, so
      // TYPE_NAME and LOCAL_TYPE_NAME can differ.
      const std::string base = cat.baseTypeName(k.xtype);
      rows.push_back({cat.database(), o->owner, procName, k.name, k.colid, int64_t(k.output ? 2 : 1), int64_t(0),
                      Null{}, int64_t(1), p.dataType, p.maxLength, p.octetLength, p.precision, p.scale, Null{}, base,
                      cat.typeName(k)});
    }
  }
  sendResult(sink,
             {sysnameColumn("PROCEDURE_CATALOG"), sysnameColumn("PROCEDURE_SCHEMA"), ncharColumn("PROCEDURE_NAME", 134),
              sysnameColumn("PARAMETER_NAME"), smallintColumn("ORDINAL_POSITION"), smallintColumn("PARAMETER_TYPE"),
              tinyintColumn("PARAMETER_HASDEFAULT"), ncharColumn("PARAMETER_DEFAULT", 255), bitColumn("IS_NULLABLE"),
              smallintColumn("DATA_TYPE"), intColumn("CHARACTER_MAXIMUM_LENGTH"), intColumn("CHARACTER_OCTET_LENGTH"),
              smallintColumn("NUMERIC_PRECISION"), smallintColumn("NUMERIC_SCALE"), ncharColumn("DESCRIPTION", 1),
              sysnameColumn("TYPE_NAME"), sysnameColumn("LOCAL_TYPE_NAME")},
             rows);
  return 0;
}

} // namespace septima::srv::procs::catalog
