#include "CatalogProcs.h"

namespace septima::srv::procs {

namespace catalog {

std::optional<Args> bindArgs(Call &c, const Args &a, std::initializer_list<const char *> names) {
  std::vector<std::string> params(names.begin(), names.end());
  Args out(params.size());
  for (auto &p : out)
    p.isDefault = true;
  size_t pos = 0;
  for (const auto &arg : a) {
    size_t at = params.size();
    if (arg.name.empty()) {
      at = pos++;
      if (at >= params.size()) {
        c.fail(8144, "Procedure or function " + c.proc + " has too many arguments specified.");
        return std::nullopt;
      }
    } else {
      for (size_t i = 0; i < params.size(); ++i)
        if (iequals(params[i], arg.name))
          at = i;
      if (at == params.size()) {
        c.fail(8145, "'" + arg.name + "' is not a parameter for procedure '" + c.proc + "'.");
        return std::nullopt;
      }
    }
    out[at] = arg;
  }
  return out;
}

std::optional<int64_t> argNumber(const Args &a, size_t i) {
  if (i < a.size() && !a[i].isDefault)
    if (auto b = std::get_if<Bytes>(&a[i].value)) {
      int64_t v = 0;
      for (auto byte : *b)
        v = (v << 8) | byte;
      return v;
    }
  return argInt(a, i);
}

bool missing(Call &c, const Args &a, size_t i, const char *param) {
  if (argText(a, i))
    return false;
  c.fail(201, "Procedure '" + c.proc + "' expects parameter '" + param + "', which was not supplied.");
  return true;
}

bool matches(const std::optional<std::string> &pattern, std::string_view s) {
  return !pattern || likeMatch(s, *pattern);
}

std::string join(const std::vector<std::string> &items, std::string_view sep) {
  std::string out;
  for (const auto &i : items)
    out += (out.empty() ? "" : std::string(sep)) + i;
  return out;
}

ColumnInfo column(std::string name, SqlType t, int length, bool nullable) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = t;
  c.length = length;
  c.nullable = nullable;
  return c;
}
ColumnInfo sysnameColumn(std::string name, bool nullable) { return ncharColumn(std::move(name), 128, nullable); }
ColumnInfo tinyintColumn(std::string name) { return column(std::move(name), SqlType::TinyInt, 1); }
ColumnInfo bitColumn(std::string name) { return column(std::move(name), SqlType::Bit, 1); }
ColumnInfo datetimeColumn(std::string name) { return column(std::move(name), SqlType::DateTime, 8); }
ColumnInfo numericColumn(std::string name) {
  ColumnInfo c = column(std::move(name), SqlType::Numeric, 17);
  c.precision = 38;
  return c;
}

Value orNull(const std::optional<int64_t> &v) { return v ? Value(*v) : Value(Null{}); }
Value yesNo(bool b) { return std::string(b ? "yes" : "no"); }

bool qualifierOk(Call &c, CatalogReader &cat, const std::optional<std::string> &q) {
  if (!q || q->empty() || iequals(*q, cat.database()))
    return true;
  c.fail(15250, "The database name component of the object qualifier must be the name of the current database.");
  return false;
}

const Obj *exactTable(CatalogReader &cat, const std::string &name, const std::optional<std::string> &owner) {
  const Obj *o = cat.find(name, owner.value_or(""));
  return o && (isTable(*o) || o->xtype == "V") ? o : nullptr;
}

OdbcType odbcType(const Col &k) {
  const int64_t big = 2147483647;
  switch (k.xtype) {
  case 34: return {-4, big, big, {}, {}, 34, 34, true};
  case 35: return {-1, big, big, {}, {}, 35, 35, true};
  case 99: return {-10, 1073741823, 2147483646, {}, {}, 35, 35, true};
  case 36: return {-11, 36, 16, {}, {}, 39, 39, false};
  case 48: return {-6, 3, 1, 0, 10, 48, 38, false};
  case 52: return {5, 5, 2, 0, 10, 52, 38, false};
  case 56: return {4, 10, 4, 0, 10, 56, 38, false};
  case 58: return {11, 16, 16, 0, {}, 58, 111, false};
  case 59: return {7, 7, 4, {}, 10, 59, 109, false};
  case 60: return {3, 19, 21, 4, 10, 60, 110, false};
  case 61: return {11, 23, 16, 3, {}, 61, 111, false};
  case 62: return {6, 15, 8, {}, 10, 62, 109, false};
  case 104: return {-7, 1, 1, 0, {}, 50, 50, false};
  case 106: return {3, k.prec, k.prec + 2, k.scale, 10, 55, 106, false};
  case 108: return {2, k.prec, k.prec + 2, k.scale, 10, 63, 108, false};
  case 122: return {3, 10, 12, 4, 10, 122, 110, false};
  case 165: return {-3, k.length, k.length, {}, {}, 37, 37, true};
  case 167: return {12, k.length, k.length, {}, {}, 39, 39, true};
  case 173: return {-2, k.length, k.length, {}, {}, 45, 37, true};
  case 175: return {1, k.length, k.length, {}, {}, 47, 39, true};
  case 189: return {-2, 8, 8, {}, {}, 45, 45, true};
  case 231: return {-9, k.length / 2, k.length, {}, {}, 39, 39, true};
  case 239: return {-8, k.length / 2, k.length, {}, {}, 47, 39, true};
  default: return {0, k.length, k.length, {}, {}, k.xtype, k.xtype, false};
  }
}

} // namespace catalog

using namespace catalog;

const std::vector<NamedProc> &catalogProcedures() {
  static const std::vector<NamedProc> table = {
      {"sp_columns", spColumns, kForAnyone},
      {"sp_fkeys", spFkeys, kForAnyone},
      {"sp_help", spHelp, kForAnyone},
      {"sp_helpconstraint", spHelpConstraint, kForAnyone},
      {"sp_helpindex", spHelpIndex, kForAnyone},
      {"sp_helprotect", spHelpProtect, kForAnyone},
      {"sp_MSdependencies", spMsDependencies, kForAnyone},
      {"sp_pkeys", spPkeys, kForAnyone},
      {"sp_procedure_params_rowset", spProcedureParamsRowset, kForAnyone},
      {"sp_sproc_columns", spSprocColumns, kForAnyone},
      {"sp_statistics", spStatistics, kForAnyone},
      {"sp_stored_procedures", spStoredProcedures, kForAnyone},
      {"sp_tables", spTables, kForAnyone},
  };
  return table;
}

} // namespace septima::srv::procs
