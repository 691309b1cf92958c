#pragma once
// The external tools editor, and how a stored tool is turned into a program
// and its arguments.

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QGroupBox;

class fExtern : public QDialog {
  Q_OBJECT
public:
  enum ToolEditState : int { None = 0, New = 1, Edit = 2, Delete = 3 };
  static constexpr int MaxTools = 15;
  static constexpr int MaxNameLength = 20;

  explicit fExtern(QWidget *parent = nullptr);

  void LoadToolList();
  void SaveTool();
  // List index of the first tool named `name` (any case); -1 when absent.
  int FindTool(const QString &name) const;
  void BrowseProgram();
  ToolEditState State() const { return m_state; }

  // What the placeholders of a tool's arguments stand for.
  struct Placeholders {
    bool connected = false;
    QString server;          // [SRV]
    QString login;           // [UserID]
    bool databaseSelected = false;
    QString database;        // [DBN]
  };
  // A stored value is the program, "§" and the arguments; false unless it
  // splits into exactly those two parts.
  static bool SplitToolValue(const QString &value, QString *program, QString *arguments);
  // The arguments template split into arguments (blanks separate, double
  // quotes group), then the placeholders replaced inside each argument, so a
  // value can never add, split or join arguments.
  static QStringList ExpandArguments(const QString &arguments, const Placeholders &values);
  // The program and arguments as one readable line (for messages only).
  static QString CommandLineText(const QString &program, const QStringList &arguments);
  // Starts the program directly with its arguments, no shell in between.
  static bool StartTool(const QString &program, const QStringList &arguments, QString *error);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showSelectedTool();
  void cmdNew_Click();
  void cmdSave_Click();
  void cmdDelete_Click();
  void lstTools_GotFocus();

  QListWidget *m_list = nullptr;
  QLabel *m_lblTools = nullptr;
  QGroupBox *m_frame = nullptr;
  QLabel *m_lbl[3] = {nullptr, nullptr, nullptr};
  QLineEdit *m_txtName = nullptr;
  QLineEdit *m_txtCommand = nullptr;
  QLineEdit *m_txtParams = nullptr;
  QPushButton *m_cmdBrowse = nullptr;
  QPushButton *m_cmdNew = nullptr;
  QPushButton *m_cmdSave = nullptr;
  QPushButton *m_cmdDelete = nullptr;
  QPushButton *m_cmdClose = nullptr;
  ToolEditState m_state = None;
  bool m_loading = false;
};
