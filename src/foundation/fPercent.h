#pragma once
// Small topmost progress window. With PercentType 0 it only shows progress:
// its user sets the caption and the bar, or hands it a cLang to follow.

#include <QDialog>

class QProgressBar;
class cLang;

class fPercent : public QDialog {
  Q_OBJECT
public:
  explicit fPercent(QWidget *parent = nullptr);

  // 0 progress only (nothing runs on activation).
  int PercentType = 0;

  // Follows the language-file writer: Init sets the caption, Status the bar.
  void InitializeLanguage(cLang *objLang);

  QProgressBar *pBar = nullptr;

protected:
  void showEvent(QShowEvent *event) override;
};
