// The preset panel's "烧录字幕" list: what it offers for the selected row
// (the input's subtitle streams with their languages, the subtitle files
// named like the input beside it), that the choice stays with its row and
// in the kept list, and that the row's conversion draws it instead of
// keeping the stream.
#include "tests/ui/vantro_test_support.h"

#include "frontend/subtitle_choice.h"
#include "tests/support/fixtures.h"
#include "tests/support/real_media.h"
#include "ui/office_combo.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Two text streams (Chinese, English) over a short clip.
std::string FilmWithTwoStreams() {
  return MakeMedia({"choice_two_streams.mkv",
                    {{"video", "testsrc2=size=160x120:rate=25:duration=1", "mpeg4"},
                     {"subtitle", "0.2,0.8,你好", "subrip", {}, 0, 2, {}, "chi"},
                     {"subtitle", "0.2,0.8,Hello", "subrip", {}, 0, 2, {}, "eng"}}});
}

QStringList Items(QComboBox *AList) {
  QStringList items;
  for (int i = 0; i < AList->count(); ++i)
    items << AList->itemText(i);
  return items;
}

class SubtitleChoice : public TVantroWindowTest {
protected:
  QComboBox *Choice() { return Child<QComboBox>(&Form1(), "cboBurnSubtitles"); }
};

TEST_F(SubtitleChoice, ListsStreamsAndSideFilesAndStaysWithTheRow) {
  const QString film = CopyOf(FilmWithTwoStreams(), QStringLiteral("films/电影.mkv"));
  CopyOf(ToneWav(0.5), QStringLiteral("films/电影.wav"));
  for (const char *side : {"电影.srt", "电影.ASS", "other.srt", "电影.txt"})
    FHome.MakeFile(QStringLiteral("films/") + QString::fromUtf8(side));
  AddFiles({film});
  AddFiles({FHome.Root() + QStringLiteral("/films/电影.wav")});
  ASSERT_EQ(RowCount(), 2);

  ClickRow(0);
  EXPECT_EQ(Items(Choice()), (QStringList{QStringLiteral("无字幕"), QStringLiteral("字幕 1 (chi)"),
                                          QStringLiteral("字幕 2 (eng)"), QStringLiteral("电影.ASS"),
                                          QStringLiteral("电影.srt")}));
  EXPECT_EQ(Choice()->currentText(), QStringLiteral("无字幕"));
  EXPECT_TRUE(Choice()->isEnabled());
  Choice()->setCurrentIndex(2);
  EXPECT_EQ(BurnChoiceOf(Form1().OO1()[0].ExtOptions), "2");

  // The sound file offers its side files only; the film keeps its choice.
  ClickRow(1);
  EXPECT_EQ(Items(Choice()), (QStringList{QStringLiteral("无字幕"), QStringLiteral("电影.ASS"),
                                          QStringLiteral("电影.srt")}));
  EXPECT_EQ(Choice()->currentText(), QStringLiteral("无字幕"));
  Choice()->setCurrentIndex(2);
  EXPECT_EQ(BurnChoiceOf(Form1().OO1()[1].ExtOptions), (FHome.Root() + QStringLiteral("/films/电影.srt")).toStdString());
  ClickRow(0);
  EXPECT_EQ(Choice()->currentText(), QStringLiteral("字幕 2 (eng)"));

  // Moved down, the choice goes along with its row.
  Form1().MoveDownClick();
  EXPECT_EQ(BurnChoiceOf(Form1().OO1()[1].ExtOptions), "2");
  EXPECT_EQ(Choice()->currentText(), QStringLiteral("字幕 2 (eng)"));

  // Kept beside the settings file with the rows.
  QTest::qWait(50);
  QFile kept(Form1().ListFilePath());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  const QJsonArray rows = QJsonDocument::fromJson(kept.readAll()).object().value(QStringLiteral("rows")).toArray();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toObject().value(QStringLiteral("subtitles")).toString(),
            FHome.Root() + QStringLiteral("/films/电影.srt"));
  EXPECT_EQ(rows[1].toObject().value(QStringLiteral("subtitles")).toString(), QStringLiteral("2"));
}

TEST_F(SubtitleChoice, NothingToOfferLeavesTheListOff) {
  AddFiles({CopyOf(ToneWav(0.5), QStringLiteral("plain/song.wav"))});
  ClickRow(0);
  EXPECT_EQ(Items(Choice()), QStringList{QStringLiteral("无字幕")});
  EXPECT_FALSE(Choice()->isEnabled());
}

// MKV to MKV keeps a subtitle stream; the one burned in is not kept.
TEST_F(SubtitleChoice, TheRowsConversionDrawsTheStreamInstead) {
  const std::string fixture = MakeMedia({"choice_one_stream.mkv",
                                         {{"video", "testsrc2=size=160x120:rate=25:duration=1", "mpeg4"},
                                          {"subtitle", "0.2,0.8,你好", "subrip", {}, 0, 2, {}, "chi"}}});
  // "MKV视频" / "MKV标准视频(*.mkv)".
  Child<TOfficeComboBox>(&Form1(), "bsSkinOfficeComboBox2")->setCurrentIndex(6);
  Child<TOfficeComboBox>(&Form1(), "bsSkinOfficeComboBox1")->setCurrentIndex(0);
  AddFiles({CopyOf(fixture, QStringLiteral("one/plain.mkv"))});
  AddFiles({CopyOf(fixture, QStringLiteral("one/burned.mkv"))});
  ASSERT_EQ(RowCount(), 2);
  ClickRow(1);
  Choice()->setCurrentIndex(1);
  Form1().btnStartClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form1().Converting(); }, 60000));
  const auto subtitleStreams = [&](int ARow) {
    const TDecodedFacts facts = DecodeFacts((Out() + '/' + CellText(ARow, fcOutputFile)).toStdString());
    EXPECT_TRUE(facts.Error.empty()) << facts.Error;
    return std::count_if(facts.Streams.begin(), facts.Streams.end(),
                         [](const TStreamFacts &s) { return s.Type == "subtitle"; });
  };
  EXPECT_EQ(subtitleStreams(0), 1);
  EXPECT_EQ(subtitleStreams(1), 0);
}

} // namespace
