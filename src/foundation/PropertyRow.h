#pragma once
// One row of a property grid and the ways its value is edited.

#include <QString>
#include <QVariant>

// How a row's value is typed; a row uses one of these bit values.
enum class CellEditKind : qint32 {
  Check = 1,         // Boolean, toggled; pictures 104 / 103
  Integer = 2,       // whole number shown "#,0", integer mask
  Decimal = 4,       // decimal mask
  DigitTemplate = 8, // digits over the first MaxLength characters of "DD/MM/YYYY"
  Text = 16,         // free text, overtype when Insert is off
  Time = 32,         // "##:##:##" over "00:00:00"
};

// A window's own row record puts this right after its PropertyRow.
enum class RowEditType : qint32 {
  InPlace = 0, // edited as its EditKind says
  List = 1,    // drop-down list over the value cell; picture 102 at right top
  Button = 2,  // the cell acts as a button: a key or F2 acts as a double click
  Dialog = 3,  // picture 108 at right bottom; a double click opens the window's dialog
};

struct PropertyRow {
  QString Caption;
  // Boolean on check rows, a number on number rows, the text otherwise; on list
  // rows the chosen item's display text.
  QVariant Value;
  qint32 EditKind = static_cast<qint32>(CellEditKind::Text);
  // Text box length limit (0 none, -1 never opens the box); on list rows the
  // number of the chosen item.
  qint16 MaxLength = 0;

  CellEditKind kind() const { return static_cast<CellEditKind>(EditKind); }
};
