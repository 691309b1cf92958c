#pragma once
// One drop-down list, three uses: the interface language (its own texts
// previewed in the language being chosen), the main grid's sort order for one
// column, and the order of the database statistics report.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

enum class LanguageFormMode : qint32 { Language = 0, SortOrder = 1, StatisticsOrder = 2 };

class fLang : public QDialog {
  Q_OBJECT
public:
  explicit fLang(QWidget *parent = nullptr);

  // Set in this order before Load (or show/exec, which loads).
  void SetColumnName(const QString &name) { columnName_ = name; }
  void SetCurrentSort(qint16 sort) { currentSort_ = sort; }
  void SetFrmMode(qint32 mode) { mode_ = mode; }
  // The item data of the selected entry.
  qint16 CurrentSort() const;
  bool Changed() const { return changed_; }

  // Fills the list and captions the dialog; runs once, when first shown.
  void Load();

public slots:
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void caption();
  void selectionChanged();
  void okClicked();

  QLabel *label_;
  QComboBox *list_;
  QPushButton *cancel_;
  QPushButton *ok_;
  QString columnName_;
  QString previewed_;
  qint16 currentSort_ = 0;
  qint32 mode_ = 0;
  bool changed_ = false;
  bool filling_ = false;
  bool loaded_ = false;
};
