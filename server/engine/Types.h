#pragma once
// Data types of the dialect: what a declared type means (system type number,
// length, precision, scale), how it is declared to SQLite and how a value of
// it leaves the engine.

#include "Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

struct TypeDesc {
  std::string name = "int"; // system type name, lower case
  SqlType type = SqlType::Int;
  int xtype = 56;
  int usertype = 7;
  int xusertype = 56;
  int length = 4;           // bytes (n-types: 2 per character)
  int precision = 10;
  int scale = 0;
  bool variable = false;
  // A column made under ANSI_PADDING OFF: a value stored in it loses its
  // trailing blanks (char types) or zero bytes (binary types) and is not
  // padded to the length. Only assignment to the column heeds it.
  bool trimsTrailing = false;

  // Characters for n-types, bytes otherwise (what ColumnInfo.length carries).
  int displayLength() const;
  // The declaration written into SQLite table definitions and read back from
  // sqlite3_column_decltype: "varchar(50)", "decimal(18,2)", "int".
  std::string declaration() const;
  bool isText() const;
  bool isBinary() const;
  bool isNumericExact() const;
  bool isDate() const;
  ColumnInfo columnInfo(const std::string &colName, bool nullable) const;
};

// char, varchar, binary and varbinary: the types whose columns keep the
// ANSI_PADDING setting they were made under (n-types, text and image always
// keep values as sent).
bool heedsAnsiPadding(SqlType t);
// Whether a column made under ANSI_PADDING OFF trims what is stored in it:
// the variable types and the nullable fixed ones (NOT NULL char/binary are
// always padded).
bool trimsUnderPaddingOff(const TypeDesc &t, bool nullable);

struct SystemType {
  const char *name;
  int xtype;
  int usertype;
  int xusertype;
  int length;
  int prec;
  int scale;
  bool variable;
  SqlType type;
};
const std::vector<SystemType> &systemTypes();

// Resolves a declared type. defaultLength is the length of char/binary types
// written without one (1 in declarations, 30 in CONVERT/CAST).
std::optional<TypeDesc> resolveType(std::string_view name, int length, int precision, int scale, int defaultLength = 1);
// The type of a result column fed by two expressions (UNION branches, CASE
// results): the one of higher precedence, long enough for both, an exact
// type wide enough for both.
TypeDesc commonType(const TypeDesc &a, const TypeDesc &b);
// The text of error 131 when a sized type is declared longer than it may be
// (8000 bytes, 4000 characters for n-types); what names the column or
// parameter ("column 'c'"). nullopt when the length is within its limit.
std::optional<std::string> oversizeText(std::string_view typeName, int length, const std::string &what);
// Parses a declaration produced by TypeDesc::declaration(), or by
// typeDeclLiteral (which marks a trimming column with kTrimmedSuffix).
std::optional<TypeDesc> typeFromDeclaration(std::string_view decl);
inline constexpr std::string_view kTrimmedSuffix = " trimmed";

// Whether an exact value (already at t.scale) lies within decimal/numeric(p,s),
// money or smallmoney. Money's lowest value has no positive twin.
bool exactFits(const DecimalValue &v, const TypeDesc &t);
// An exact column value SQLite handed back as a double. It is read from the
// shortest text that gives the double back (15 to 17 significant digits),
// brought to t.scale. A double's rounding that steps past the type's edge
// lands on the edge; money never leaves its range (the wire cannot carry it).
DecimalValue exactFromStoredDouble(double d, const TypeDesc &t);
// A double converted to an exact type: nullopt when it is past the type's
// range. A double that is the nearest one to the type's edge (the literal
// -922337203685477.5808 for money) is taken as that edge.
std::optional<DecimalValue> exactFromDouble(double d, const TypeDesc &t);

// How an exact value is kept in SQLite. Up to 15 significant digits it keeps
// the plain number form (INTEGER when whole and within 64 bits, else the REAL
// whose shortest digits give the value back), so arithmetic, keys and rows
// written before longer values were kept exactly all read the same. Longer
// values are a BLOB holding the decimal text at the value's scale: SQLite
// turns number-like text in a NUMERIC column into a REAL, never a BLOB, and
// still reads the BLOB's text as a number in arithmetic.
struct ExactStored {
  enum Kind : uint8_t { Integer, Real, Text } kind = Integer;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};
ExactStored exactStored(const DecimalValue &v);
// Decimal text (blanks, sign, '$' and thousands commas allowed) at scale,
// rounded half away from zero; nullopt when it is no number or too long.
std::optional<DecimalValue> exactFromText(std::string_view text, int scale);
// v at scale (rounded half away from zero when it drops digits); nullopt
// when it needs more than 38 digits.
std::optional<DecimalValue> exactRescale(const DecimalValue &v, int scale);

} // namespace septima::srv
