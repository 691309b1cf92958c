/*
 * Runs the GoogleTest suite under one QApplication inside a throwaway sandbox, which is deleted
 * once the tests have run. When pictures are asked for, an application-wide event filter sees
 * windows show and hide and writes PNG files, while every event still goes on to its receiver.
 */
#include "isolate.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// With SEPTIMA_SHOT_DIR set, every window a test shows is saved as a picture
// shortly after it shows and again as it hides: a look at the windows without
// a display, named after the test that showed them.
class WindowShots : public QObject {
public:
  explicit WindowShots(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }

protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    auto *w = qobject_cast<QWidget *>(o);
    if (!w || !w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
      return false;
    if (e->type() == QEvent::Show) {
      QPointer<QWidget> p(w);
      // The delay gives the window time to lay out and paint. The QPointer turns null if the
      // window is deleted meanwhile, so a short-lived one gets no "shown" picture.
      QTimer::singleShot(300, this, [this, p] {
        if (p && p->isVisible())
          save(p, "shown");
      });
    } else if (e->type() == QEvent::Hide) {
      save(w, "hidden");
    }
    return false;
  }

private:
  void save(QWidget *w, const char *when) {
    const auto *t = testing::UnitTest::GetInstance()->current_test_info();
    QString name = t ? QStringLiteral("%1.%2").arg(QString::fromUtf8(t->test_suite_name()),
                                                   QString::fromUtf8(t->name()))
                     : QStringLiteral("outside");
    // Parameterized tests have '/' in their names, which would point into a subfolder:
    // Suite/0.Case becomes Suite_0.Case.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString kind = w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className())
                                                   : w->objectName();
    w->grab().save(QStringLiteral("%1/%2_%3_%4_%5.png")
                       .arg(dir_, name, kind, QString::fromLatin1(when))
                       .arg(++count_));
  }
  QString dir_;
  int count_ = 0;
};

} // namespace

int main(int argc, char **argv) {
  // Has to precede QApplication, which picks its platform plugin from the environment set here.
  const std::string sandbox = septima::test::isolateUserFolders();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("septima"));
  const QString shots = qEnvironmentVariable("SEPTIMA_SHOT_DIR");
  if (!shots.isEmpty())
    app.installEventFilter(new WindowShots(shots));
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  // The error_code overload reports failure without throwing, so a failed cleanup leaves the test
  // result as it is.
  std::filesystem::remove_all(sandbox, ec);
  return rc;
}
