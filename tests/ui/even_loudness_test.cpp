// "音量标准化" of the options window: kept in option.ini, and a conversion
// started with it checked comes out at the even loudness.
#include "tests/ui/vantro_test_support.h"

#include "frontend/settings_loudness.h"
#include "tests/support/fixtures.h"
#include "ui/main_window.h"
#include "ui/options_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

using EvenLoudnessOption = TVantroWindowTest;

QString Key() { return QString::fromLatin1(EvenLoudnessKey); }

TEST_F(EvenLoudnessOption, SavedInTheSettingsAndReachesTheConversion) {
  // Off at the first start, and written so.
  EXPECT_FALSE(Form5().EvenLoudness());
  EXPECT_EQ(ReadSetting(QStringLiteral("Options"), Key()), "0");

  // "确定" writes the box; the next start reads it back.
  QCheckBox *box = Child<QCheckBox>(&Form5(), "chkEvenLoudness");
  EXPECT_EQ(box->text(), QStringLiteral("音量标准化"));
  box->setChecked(true);
  Child<QPushButton>(&Form5(), "btnOK")->click();
  EXPECT_EQ(ReadSetting(QStringLiteral("Options"), Key()), "1");

  // A quiet song converted to MP3 (the default format) comes out at the
  // target loudness.
  Child<QRadioButton>(&Form5(), "rbDoNothing")->setChecked(true);
  AddFiles({CopyOf(MusicWav("ui_quiet", -12, 20), QStringLiteral("media/quiet.wav"))});
  ASSERT_EQ(RowCount(), 1);
  Child<QToolButton>(&Form1(), "btnStart")->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Child<QLabel>(&Form1(), "lblBatchStatus")->text().startsWith(QStringLiteral("转换结束")); },
      120000));
  const TLoudnessFacts facts = LoudnessFacts((Out() + QStringLiteral("/quiet.mp3")).toStdString());
  ASSERT_TRUE(facts.Measured);
  EXPECT_NEAR(facts.Integrated, EvenLoudnessTarget, 1.0);
  EXPECT_LE(facts.TruePeak, -1.0);

  Restart();
  EXPECT_TRUE(Form5().EvenLoudness());

  // A value that is neither "0" nor "1" reads as off and is written so.
  WriteSetting(QStringLiteral("Options"), Key(), QStringLiteral("yes"));
  Restart();
  EXPECT_FALSE(Form5().EvenLoudness());
  EXPECT_EQ(ReadSetting(QStringLiteral("Options"), Key()), "0");
}

} // namespace
