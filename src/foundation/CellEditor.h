#pragma once
// The in-place editor of a window's property grids: one borderless text box and
// one drop-down list box, shared by all grids of the window and laid over the
// value cell (column 2) of the row being edited.
//
// The window supplies its rows through the callbacks; its own validation runs
// in Validate, its dependencies between rows in Dependencies, and its dialogs
// (Dialog rows) and buttons (Button rows) in DoubleClick.

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "PropertyRow.h"

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QTableWidget;
class QWidget;

class CellEditor : public QObject {
  Q_OBJECT
public:
  // Where the connect dialog differs from the other property windows.
  struct Options {
    bool allowSpace = false;      // a space can be typed into the text box
    bool commitOnScroll = true;   // false: scrolling only hides the editors
    bool blockContextMenu = true; // right click shows text 1998
    QString refusedChars;         // characters a text row refuses
  };

  using ListItems = QList<QPair<QString, int>>;

  explicit CellEditor(QWidget *window);
  CellEditor(QWidget *window, const Options &options);
  ~CellEditor() override;

  std::function<int(int grid)> RowCount;
  std::function<PropertyRow &(int grid, int record)> RowAt;
  std::function<RowEditType(int grid, int record)> EditTypeAt;
  std::function<bool(int grid, int record)> LockedAt;
  std::function<bool(int grid, int record)> PasswordAt;
  std::function<ListItems(int grid, int record)> ListItemsAt;
  // text is the trimmed entry; the window may refuse it (false) or change it.
  std::function<bool(int grid, int record, QString &text)> Validate;
  std::function<void(int grid, int record)> Dependencies;
  std::function<void(int grid, int record)> DoubleClick;
  std::function<void(bool enabled)> SaveEnabled;
  // Called after an accepted value, a toggle or a list choice.
  std::function<void(int grid, int record)> Committed;

  int AddGrid(QTableWidget *grid);
  QTableWidget *Grid(int index) const;
  void FillGrid(int grid, const QString &header1, const QString &header2);
  void StartCellEdit(int code, int grid);
  void CommitCellEdit();
  // Shows a row's value in its cell again (after the window changed it).
  void RefreshRow(int grid, int record);

  QLineEdit *TextBox() const { return text_; }
  QComboBox *ListBox() const { return list_; }
  bool Dirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  int EditingGrid() const { return editingGrid_; }

  // The value cell's text: Integer rows "#,0", check rows empty, list rows their text.
  static QString ValueText(const PropertyRow &row, RowEditType type = RowEditType::InPlace);

protected:
  bool eventFilter(QObject *obj, QEvent *event) override;

private:
  struct GridState {
    QPointer<QTableWidget> grid;
    int remembered = -1;
    int editingRow = -1;
  };

  int gridIndexOf(QObject *obj) const;
  RowEditType editType(int grid, int record) const;
  void rowChange(int grid);
  void doubleClickHandling(int grid);
  void toggle(int grid, int record);
  void placeOver(QWidget *editor, int grid, int row, bool ownHeight);
  void typeInto(QWidget *editor, int code);
  void commitText();
  void commitList();
  void gridFocusOrScroll(int grid, bool commit);
  bool textBoxKey(QKeyEvent *ke);
  bool listBoxKey(QKeyEvent *ke);
  bool gridKey(int grid, QKeyEvent *ke);
  void moveRow(int delta);
  void setSave(bool enabled);

  QWidget *window_;
  Options options_;
  QLineEdit *text_;
  QComboBox *list_;
  std::vector<GridState> grids_;
  int editingGrid_ = -1;
  CellEditKind textKind_ = CellEditKind::Text;
  bool closed_ = true;
  bool filling_ = false;
  bool reentry_ = false;
  bool dirty_ = false;
};
