#include "fPercent.h"

#include "cLang.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Design size: 6195 by 300 twips, the bar 255 twips high.
constexpr int kWidth = 6195 / 15;
constexpr int kHeight = 300 / 15;
constexpr int kBarHeight = 255 / 15;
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
  resize(kWidth, kHeight);
  setMinimumSize(kWidth, kHeight);
}

void fPercent::InitializeLanguage(cLang *objLang) {
  if (!objLang)
    return;
  connect(objLang, &cLang::Init, this, [this](const QString &szMsg) { setWindowTitle(szMsg); });
  connect(objLang, &cLang::Status, this, [this](int iPerc) { pBar->setValue(iPerc); });
}

void fPercent::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}
