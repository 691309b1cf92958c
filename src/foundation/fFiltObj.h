#pragma once
// Criteria of a search among the objects of one database: a name pattern, an
// object type and an owner.

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class fFiltObj : public QDialog {
  Q_OBJECT
public:
  // The users of a database who are members of db_ddladmin, in the order of
  // the database's users. Set by the server layer; without it only "dbo" is offered.
  using OwnerSource = std::function<QStringList(const QString &sDbName)>;
  static void SetOwnerSource(OwnerSource source);

  explicit fFiltObj(QWidget *parent = nullptr);

  void Stuff(const QString &sDbName);
  // The trimmed name pattern, the chosen type (0 none) and owner ("" any).
  void GetFilters(QString &sLike, qint16 &iType, QString &sOwner) const;
  bool Cancelled() const { return cancelled_; }

public slots:
  void reject() override;

private:
  void updateOk();

  QLabel *labels_[3];
  QLineEdit *name_;
  QComboBox *type_;
  QComboBox *owner_;
  QPushButton *close_;
  QPushButton *ok_;
  bool cancelled_ = true;
};
