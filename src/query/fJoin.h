#pragma once
// The properties of a join (operator, which side keeps all its rows) or of
// the view (DISTINCT, TOP, encryption, GROUP BY extension), modal. Works on
// a copy: the caller reads Cancelled and takes the result with GetJoin or
// GetView. In query mode the view-only settings are hidden or disabled.

#include "QueryDesign.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace query {

class fJoin : public QDialog {
  Q_OBJECT
public:
  explicit fJoin(QWidget *parent = nullptr);

  bool Cancelled() const { return cancelled_; }
  void LetJoin(const clsJoin &join);
  void GetJoin(clsJoin &join) const;
  void ViewOptions(const cViewPrp &view, bool isQuery = false);
  void GetView(cViewPrp &view) const;

  QCheckBox *chkJoin(int i) const { return chkJoin_[i]; }
  QCheckBox *chkProp(int i) const { return chkProp_[i]; }
  QRadioButton *opt(int i) const { return opt_[i]; }
  QComboBox *cbo() const { return cbo_; }
  QLineEdit *tTop() const { return tTop_; }
  QLineEdit *tJoin(int i) const { return tJoin_[i]; }
  QPushButton *cmd(int i) const { return cmd_[i]; }
  QLabel *imgJoin() const { return imgJoin_; }
  qint32 joinType() const { return join_.JoinType; }

protected:
  void reject() override;

private:
  void joinBoxClicked();
  void okClicked();

  bool cancelled_ = false;
  bool joinMode_ = false;
  bool hasJoin_ = false;
  bool muted_ = false;
  bool query_ = false;
  clsJoin join_;
  cViewPrp view_;
  QGroupBox *fraMain_[2];
  QLineEdit *tJoin_[5];
  QComboBox *cbo_;
  QCheckBox *chkJoin_[2];
  QLabel *imgJoin_;
  QLabel *lblView_;
  QLineEdit *tTop_;
  QCheckBox *chkProp_[4] = {nullptr, nullptr, nullptr, nullptr};
  QGroupBox *fraExt_;
  QRadioButton *opt_[3];
  QPushButton *cmd_[2];
};

// The picture of a join type.
QPixmap JoinPicture(qint32 joinType, int size);

} // namespace query
