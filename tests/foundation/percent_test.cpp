/*
 * Checks the progress window first on its own, with a range of 0 to 100 and no close button, and
 * then as the listener of a cLang object, whose Init signal sets the title and whose Status signal
 * moves the bar.
 */
#include "cLang.h"
#include "fPercent.h"

#include <QApplication>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

TEST(Percent, PlainProgressWindow) {
  fPercent w;
  EXPECT_EQ(w.objectName(), "fPercent");
  EXPECT_EQ(w.PercentType, 0);
  auto *bar = w.findChild<QProgressBar *>("pBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowSystemMenuHint);
  w.setWindowTitle("Reading the log");
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  bar->setValue(42);
  EXPECT_EQ(bar->value(), 42);
  w.close();
}

TEST(Percent, FollowsTheLanguageWriter) {
  cLang lang;
  fPercent w;
  w.InitializeLanguage(&lang);
  // A null language after a real one must leave the first connection in place, because the signals
  // emitted next still have to arrive.
  w.InitializeLanguage(nullptr);
  emit lang.Init("/some/path/English.lng");
  emit lang.Status(37);
  EXPECT_EQ(w.windowTitle(), "/some/path/English.lng");
  EXPECT_EQ(w.pBar->value(), 37);
  emit lang.Status(99);
  EXPECT_EQ(w.pBar->value(), 99);
}

} // namespace
