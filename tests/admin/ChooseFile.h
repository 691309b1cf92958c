#pragma once
// The backup destination chooser as the user works it, shared by the admin window tests.

#include "WindowWatch.h"
#include "fChoseBK.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace admintest {

// Picks a file in the chooser that `opener` opens, as the user does: the
// file option, editing allowed, the path typed over the proposed one, Ok.
inline void chooseFile(QPushButton *opener, const QString &path) {
  gui::OnWindow<fChoseBK> chooser([&](fChoseBK *c) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    // On their marks: a wide box takes clicks on its mark and text only.
    QTest::mouseClick(c->FileOption(), Qt::LeftButton, {}, QPoint(6, c->FileOption()->height() / 2));
    if (!c->AllowEditing()->isChecked())
      QTest::mouseClick(c->AllowEditing(), Qt::LeftButton, {}, QPoint(6, c->AllowEditing()->height() / 2));
    QTest::keyClick(c->PathBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(c->PathBox(), path);
    QTest::mouseClick(c->findChild<QPushButton *>(QStringLiteral("cmd1")), Qt::LeftButton);
  });
  QTest::mouseClick(opener, Qt::LeftButton);
  EXPECT_EQ(chooser.count, 1);
}

} // namespace admintest
