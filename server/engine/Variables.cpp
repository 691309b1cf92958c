#include "Variables.h"

#include "BoundObjects.h"
#include "Cursors.h"
#include "SqlConvert.h"
#include "Translator.h"

namespace septima::srv {

using namespace sql;

void Variables::set(SetVariableStmt &sv) {
  auto it = s_.variables().find(lowerAscii(sv.name));
  if (sv.cursor || (it != s_.variables().end() && it->second.cursorVar && !sv.cursorVariable.empty()))
    Cursors(x_).setVariable(sv);
  else
    assign(sv.name, *sv.value);
  x_.pushDone({});
}

void Variables::declare(DeclareStmt &d) {
  for (auto &v : d.vars) {
    std::optional<TypeDesc> t;
    if (v.cursor) {
      t = resolveType("int", -1, -1, -1);
    } else {
      t = resolveType(v.type.name, v.type.length, v.type.precision, v.type.scale);
      // a type of the current database (sp_addtype)
      if (!t && v.type.length < 0 && v.type.precision < 0)
        if (auto ut = BoundObjects(x_).userType(s_.currentSchema(), v.type.name)) t = ut->type;
    }
    if (!t)
      if (auto m = oversizeText(v.type.name, v.type.length, "parameter '" + v.name + "'")) throw SqlError(131, *m, 15, true);
    if (!t) throw SqlError(2715, "Column or parameter #1: Cannot find data type " + v.type.name + ".", 16, true);
    if (x_.declared.count(&v)) continue; // a loop runs its DECLARE again: the variable stays
    if (s_.variables().count(lowerAscii(v.name)))
      throw SqlError(134, "The variable name '" + v.name + "' has already been declared. Variable names must be unique within a query batch or stored procedure.", 15, true);
    s_.variables()[lowerAscii(v.name)] = Variable{*t, Null{}, nullptr, v.cursor};
    x_.declared.insert(&v);
  }
}

void Variables::assign(const std::string &name, const Expr &e) {
  auto it = s_.variables().find(lowerAscii(name));
  if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + name + "'.", 15, true);
  // money given to a string shows two decimals, as CONVERT shows it
  std::optional<TypeDesc> money, from;
  if (it->second.type.isText() || it->second.type.isBinary()) {
    Translator tr(s_);
    from = tr.typeOf(e, nullptr);
    if (it->second.type.isText() && from && (from->type == SqlType::Money || from->type == SqlType::SmallMoney)) money = from;
  }
  it->second.value = x_.scalar(e, money);
  if (auto d = std::get_if<DecimalValue>(&it->second.value); d && money) it->second.value = conv::formatMoney(*d, 0);
  x_.coerceVar(it->second, from);
}

} // namespace septima::srv
