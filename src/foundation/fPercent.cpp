/*
 * Shows a small topmost bar running from 0 to 100, moved by its user or by the signals of a cLang
 * handed to InitializeLanguage. It centres itself on the screen whenever it is shown.
 */
#include "fPercent.h"
#include "Twips.h"

#include "cLang.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Design size: 6195 by 300 twips, the bar 255 twips high.
constexpr int kPercentWidth = Twips::ToPixels(6195);
constexpr int kPercentHeight = Twips::ToPixels(300);
constexpr int kBarHeight = Twips::ToPixels(255);
} // namespace

fPercent::fPercent(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fPercent"));
  setWindowTitle(QStringLiteral("*"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pBar = new QProgressBar(this);
  pBar->setObjectName(QStringLiteral("pBar"));
  pBar->setRange(0, 100);
  pBar->setValue(0);
  pBar->setFixedHeight(kBarHeight);
  layout->addWidget(pBar, 0, Qt::AlignTop);
  resize(kPercentWidth, kPercentHeight);
  setMinimumSize(kPercentWidth, kPercentHeight);
}

void fPercent::InitializeLanguage(cLang *objLang) {
  if (!objLang)
    return;
  // Both connections use this window as their context object, so Qt drops them when it is
  // destroyed.
  connect(objLang, &cLang::Init, this, [this](const QString &szMsg) { setWindowTitle(szMsg); });
  connect(objLang, &cLang::Status, this, [this](int iPerc) { pBar->setValue(iPerc); });
}

void fPercent::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Subtracting the window's own centre turns the screen's centre point into the top-left corner
    // that move() expects.
    move(area.center() - rect().center());
  }
}
