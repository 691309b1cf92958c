#pragma once
// Changes the owner of a database, or the owner of a set of objects of one
// database.

#include <QDialog>
#include <QList>

#include <functional>

namespace SQLDMO {
class Database;
}

class QComboBox;
class QLineEdit;
class QPushButton;

// One object of the object mode: owner.name, its owner and its library type
// (8 user table, 2 system table, 4 view, 16 procedure, 64 default, 128 rule,
// 1 user-defined data type, 256 trigger).
struct OwnedObject {
  QString Name;
  QString Owner;
  qint32 Type = 0;
};

class fDbOwner : public QDialog {
  Q_OBJECT
public:
  explicit fDbOwner(QWidget *parent = nullptr);

  // Database mode.
  void DatabaseProp(const QString &sVal);
  // Object mode: objects of one owner, sOldOwner.
  void DatabaseObjsProp(const QString &sDb, const QList<OwnedObject> &objects, const QString &sOldOwner);

  // Save (what the Save button runs). Object mode returns the log.
  bool SaveDatabaseOwner();
  QString ChangeObjectOwners();

  QComboBox *cbo() const { return m_cbo; }
  QLineEdit *tOwner() const { return m_owner; }
  QPushButton *Button(int i) const { return m_cmd[i]; }
  bool ObjectMode() const { return m_objectMode; }

private:
  void save();
  void load(int captionId, const QString &db, const std::function<QString(SQLDMO::Database &)> &fill);
  QString m_db;
  bool m_objectMode = false;
  QList<OwnedObject> m_objects;
  QLineEdit *m_owner = nullptr;
  QComboBox *m_cbo = nullptr;
  QPushButton *m_cmd[2] = {nullptr, nullptr};
};
