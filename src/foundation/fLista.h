#pragma once
// The list and confirmation dialog: the objects an operation is about to
// drop, detach or kill, a choice of one server, table or owner, and the
// objects a database user owns, ticked to give them another owner.
//
// The caller creates it, loads it with Stuff_Exec or LoadPossibleOwnerList,
// runs exec() and reads Confirm (and RowSelected, ModifiedOwner or
// RelViewTable for the choices).

#include <QDialog>
#include <QVariantList>

#include <functional>

class QPushButton;
class QTableWidget;

class fLista : public QDialog {
  Q_OBJECT
public:
  enum ListMode : qint32 {
    Databases = 1,
    DatabasesToDetach = 2,
    DatabaseRoles = 3,
    Tables = 4,
    StoredProcedures = 5,
    Views = 6,
    UserDefinedDatatypes = 7,
    Users = 8,
    Logins = 9,
    Triggers = 10,
    Processes = 11,
    Defaults = 12,
    Rules = 13,
    OwnedObjects = 14,
    Alerts = 15,
    Operators = 16,
    Jobs = 17,
    AvailableServers = 18,
    OwnerChoice = 19,
    TableChoice = 20,
  };

  explicit fLista(QWidget *parent = nullptr);

  // Loads the list of mode iVal (not 10 or 19). In modes 1 and 2 numeric
  // database names in vntObjects are bracketed.
  void Stuff_Exec(qint32 iVal, const QString &sDb, QVariantList &vntObjects);
  // Lists the roles and users of the database that may own the object;
  // io_Type is the text id naming the object's kind.
  void LoadPossibleOwnerList(const QString &sDbName, const QString &sCurrent, const QString &sObjectName,
                             qint16 io_Type);

  bool Confirm() const { return confirm_; }
  qint16 RowSelected() const;
  QString ModifiedOwner() const { return lastColumnText(); }
  QString RelViewTable() const { return lastColumnText(); }
  void Language(const QString &sVal) { language_ = sVal; }
  qint32 Mode() const { return mode_; }
  bool LoadFailed() const { return loadFailed_; }
  void setHelpContextID(int topic) { helpTopic_ = topic; }
  int HelpContextID() const { return helpTopic_; }

  QTableWidget *Flex() const { return grid_; }
  QPushButton *cmd(int index) const { return cmd_[index]; }
  // Mode 14: whether the object of data row `row` (0-based) is ticked.
  bool Ticked(int row) const;

  // The windows the dialog opens that live elsewhere: the dependencies
  // viewer (database, owner.name, object type) and the owner-change window
  // (database, rows of owner.name / owner / type code, current owner). While
  // one is missing its button stays greyed.
  using DependenciesHook = std::function<void(const QString &db, const QString &objName, qint32 type)>;
  using OwnerChangeHook = std::function<void(QWidget *owner, const QString &db, const QList<QVariantList> &objects,
                                             const QString &currentOwner)>;
  static void SetDependenciesHook(DependenciesHook hook);
  // The connect dialog's choice among the servers found on the network: the
  // index of the chosen name, -1 when none was chosen.
  static int ChooseAvailableServer(QWidget *owner, const QStringList &names);
  static void SetOwnerChangeHook(OwnerChangeHook hook);

public slots:
  void reject() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  struct Column {
    QString header;
    int widthTwips;
  };
  void fillGrid(const QList<Column> &columns, const QList<QStringList> &rows);
  bool loadOwnedObjects();
  void finishFill();
  void fitColumns();
  void placeMarker();
  bool markerMode() const;
  void toggleTick(int row);
  void okClicked();
  void cmd2Clicked();
  void changeOwners();
  QString lastColumnText() const;
  QString t(int id) const;

  QTableWidget *grid_ = nullptr;
  QPushButton *cmd_[3] = {};
  qint32 mode_ = 0;
  QString context_;
  // Mode 14: name, owner, type code, ticked.
  struct Owned {
    QString name, owner;
    qint32 type = 0;
    bool ticked = false;
  };
  QList<Owned> owned_;
  QString subject_;
  QString language_;
  bool confirm_ = false;
  bool loadFailed_ = false;
  bool filling_ = false;
  bool moving_ = false;
  int marked_ = -1;
  int helpTopic_ = 0;
};
