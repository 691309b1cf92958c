#pragma once
// One row of the permissions grid and how permission entries turn into its
// cell states.

#include <QString>

namespace SQLDMO {
class Permission;
}

// The state of one permission cell.
enum PermissionState : qint32 {
  PermNone = 0, PermGranted = 1, PermDenied = 2, PermNotApplicable = 3,
  PermColumnGrant = 4, PermColumnDeny = 5, // sums (6, 9) hold both
};

class cPrivil {
public:
  bool IsChanged = false;
  bool IsGroup = false;
  qint32 oType = 0;   // 2 system table, 4 view, 8 user table, 16 procedure
  QString oName;
  QString oGroup;
  qint32 ItemVal(int i) const { return (i >= 0 && i < 7) ? values_[i] : 0; }
  void SetItemVal(int i, qint32 v) {
    if (i >= 0 && i < 7)
      values_[i] = v;
  }
  // Any value above none that is not "not applicable".
  bool IsSet() const;
  void ResetSet();

private:
  qint32 values_[7] = {};
};

// Adds one object permission entry to its row (object privileges, indexes 0
// SELECT to 5 REFERENCES): whole-object entries set granted or denied,
// column-level ones add the partial states. keepType: the row takes the
// entry's object type.
void ApplyObjectPermission(cPrivil &row, const SQLDMO::Permission &p, bool keepType);

// The picture of a cell state: 103 none, 104 granted, 106 denied, 123/124/125
// partial; 0 for not applicable.
int PermissionPicture(qint32 state);

// The privilege columns that do not apply to an object type (bit i = index i).
int NotApplicableColumns(qint32 objectType);
