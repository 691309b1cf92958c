#include "fCredits.h"

#include "mainMod.h"
#include "mainModUtil.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

QString fCredits::CreditNames() {
  return QStringLiteral("The Septima developers|The Qt Project - qt.io|FreeTDS - freetds.org|"
                        "SQLite - sqlite.org|OpenSSL - openssl.org|GoogleTest|Google Benchmark|"
                        "CMake and Ninja|The Debian Project - debian.org|Everyone who tested and reported");
}

int fCredits::EmptyLinesBetweenRounds(int clientHeight, int lineHeight) {
  if (lineHeight <= 0)
    return 0;
  return clientHeight / lineHeight / 2 - 1;
}

fCredits::fCredits(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fCredits"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(320, 240);
  m_timer = new QTimer(this);
  m_timer->setObjectName(QStringLiteral("Timer1"));
  m_timer->setInterval(25);
  connect(m_timer, &QTimer::timeout, this, &fCredits::Timer1_Timer);

  // Load.
  m_names = CreditNames().split(u'|');
  m_lineHeight = QFontMetrics(font()).height();
  m_drawTop = height() - 2 * m_lineHeight;
  m_emptyLines = EmptyLinesBetweenRounds(height(), m_lineHeight);
  setWindowTitle(mainMod::GetText(1992));
  m_canvas = QPixmap(size());
  m_canvas.fill(palette().color(QPalette::Window));
  mainMod::CenterForm(this);
}

void fCredits::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  m_timer->start();
}

void fCredits::Timer1_Timer() {
  m_canvas.scroll(0, -1, m_canvas.rect());
  // The row uncovered at the bottom starts blank.
  {
    QPainter p(&m_canvas);
    p.fillRect(0, m_canvas.height() - 1, m_canvas.width(), 1, palette().color(QPalette::Window));
  }
  if (m_tick == 0)
    drawNextName();
  m_tick = m_tick >= 24 ? 0 : m_tick + 1;
  update();
}

void fCredits::drawNextName() {
  if (m_index >= 0 && m_index < m_names.size()) {
    QPainter p(&m_canvas);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QString name = m_names.at(m_index);
    const int w = QFontMetrics(font()).horizontalAdvance(name);
    p.drawText((m_canvas.width() - w) / 2, m_drawTop + QFontMetrics(font()).ascent(), name);
  }
  ++m_index;
  if (m_index >= m_names.size())
    m_index = -m_emptyLines;
}

void fCredits::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawPixmap(0, 0, m_canvas);
}
