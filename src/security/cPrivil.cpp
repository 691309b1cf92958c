#include "cPrivil.h"

#include "DmoSchemaObjects.h"
#include "FlexEdit.h"

bool cPrivil::IsSet() const {
  for (qint32 v : values_)
    if (v > 0 && v != PermNotApplicable)
      return true;
  return false;
}

void cPrivil::ResetSet() {
  for (qint32 &v : values_)
    v = 0;
  IsChanged = false;
}

void ApplyObjectPermission(cPrivil &row, const SQLDMO::Permission &p, bool keepType) {
  const qint32 t = p.ObjectType, b = p.PrivilegeType;
  const qint32 v = p.Granted ? PermGranted : PermDenied;
  const qint32 c = p.Granted ? PermColumnGrant : PermColumnDeny;
  const bool procedure = (t & (2 | 4 | 8)) == 0;
  const bool columns = !procedure && !p.ListPrivilegeColumns().isEmpty();
  if (columns) {
    if (b & 1)
      row.SetItemVal(0, row.ItemVal(0) + c);
    if (b & 4)
      row.SetItemVal(2, row.ItemVal(2) + c);
  }
  if (keepType)
    row.oType = t;
  const bool e = (b & 16) != 0;
  auto set = [&](int i, bool na, bool has) {
    if (na)
      row.SetItemVal(i, PermNotApplicable);
    else if (has)
      row.SetItemVal(i, v);
  };
  set(0, e, !procedure && !columns && (b & 1));
  set(1, e, (b & 2) != 0);
  set(2, e, !procedure && !columns && (b & 4));
  set(3, e, (b & 8) != 0);
  set(4, !procedure, (b & 16) != 0);
  set(5, (t & 4) || e, (b & 32) != 0);
}

int PermissionPicture(qint32 state) {
  switch (state) {
  case PermGranted: return FlexEdit::PicCheckTicked;
  case PermDenied: return FlexEdit::PicCross;
  case PermNotApplicable: return 0;
  case PermColumnGrant: return FlexEdit::PicPartialGrant;
  case PermColumnDeny: return FlexEdit::PicPartialDeny;
  case 6:
  case 9: return FlexEdit::PicPartialBoth;
  default: return FlexEdit::PicCheckEmpty;
  }
}

int NotApplicableColumns(qint32 objectType) {
  if (objectType == 8 || objectType == 2)
    return 1 << 4;
  if (objectType == 4)
    return (1 << 4) | (1 << 5);
  return 0x3F & ~(1 << 4);
}
