#pragma once
// The credits window: names scrolling up, one every 25 pixels.

#include <QDialog>
#include <QPixmap>
#include <QStringList>

class QTimer;

class fCredits : public QDialog {
  Q_OBJECT
public:
  explicit fCredits(QWidget *parent = nullptr);

  // The names shown, "|"-separated.
  static QString CreditNames();
  // Empty slots that pass between the last name and the first.
  static int EmptyLinesBetweenRounds(int clientHeight, int lineHeight);

  // One timer tick (public for tests).
  void Timer1_Timer();
  // Index of the next name: negative while empty slots scroll by.
  int NextIndex() const { return m_index; }
  const QStringList &Names() const { return m_names; }

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void drawNextName();

  QTimer *m_timer = nullptr;
  QStringList m_names;
  QPixmap m_canvas;
  int m_index = 0;
  int m_lineHeight = 16;
  int m_drawTop = 0;
  int m_emptyLines = 0;
  int m_tick = 0;
};
