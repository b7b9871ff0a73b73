// TForm1: a part of a file and several files as one. A row may carry the
// part it converts (set with "开始点" and "结束点" from the preview's
// position, shown on the slider and in the row's duration column, kept with
// the list); "合并为一个文件" converts the selected rows into one output.
#include "ui/main_window.h"

#include "catalogue/formats.h"
#include "catalogue/output_name.h"
#include "frontend/failure_reason.h"
#include "frontend/file_adder.h"
#include "frontend/join_task.h"
#include "frontend/row_texts.h"
#include "jobs/job_manager.h"
#include "platform/exceptions.h"
#include "ui/options_window.h"
#include "ui/slider_marks.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// A bracket with a flag, in the colour of its mark on the slider: "[" for
// the start, "]" for the end.
QIcon CutIcon(bool AStart) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = AStart ? QColor(0, 160, 60) : QColor(210, 40, 40);
  p.setPen(QPen(colour, 2));
  const int x = AStart ? 4 : 12, d = AStart ? 1 : -1;
  p.drawLine(x, 2, x, 14);
  p.drawLine(x, 2, x + 3 * d, 2);
  p.drawLine(x, 14, x + 3 * d, 14);
  QPainterPath flag;
  flag.moveTo(x + d, 5);
  flag.lineTo(x + 8 * d, 8);
  flag.lineTo(x + d, 11);
  flag.closeSubpath();
  p.fillPath(flag, colour);
  return QIcon(picture);
}

QString Explained(const std::string &AMessage) {
  return QString::fromStdString(FailureReasonOf(AMessage).Chinese) + QLatin1Char('\n') +
         QString::fromStdString(AMessage);
}

} // namespace

void TForm1::CreateCutJoin(QWidget *APreviewPanel) {
  // Beside the snapshot button, where the hidden full-screen button sits.
  const auto button = [&](const char *AName, const QString &ACaption, bool AStart, int ALeft) {
    auto *b = new QToolButton(APreviewPanel);
    b->setObjectName(QString::fromLatin1(AName));
    b->setIcon(CutIcon(AStart));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(ACaption);
    b->setAccessibleName(ACaption);
    b->setGeometry(ALeft, 262, 22, 26);
    return b;
  };
  FBtnCutStart = button("btnCutStart", QStringLiteral("开始点"), true, 168);
  FBtnCutEnd = button("btnCutEnd", QStringLiteral("结束点"), false, 190);
  connect(FBtnCutStart, &QToolButton::clicked, this, &TForm1::CutStartClick);
  connect(FBtnCutEnd, &QToolButton::clicked, this, &TForm1::CutEndClick);
  FCutMarks = new TSliderMarks(FSlider);

  // Several rows can be chosen for a join (Ctrl or Shift with a click); the
  // row operations still take the first chosen one.
  FFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(FFiles, &QTableWidget::itemSelectionChanged, this, &TForm1::ShowCutMarks);

  FFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  auto *rowMenu = new QMenu(FFiles);
  rowMenu->setObjectName(QStringLiteral("pmFiles"));
  FMenuClearCut = rowMenu->addAction(QStringLiteral("清除开始点和结束点"));
  FMenuClearCut->setObjectName(QStringLiteral("mnuClearCut"));
  connect(FMenuClearCut, &QAction::triggered, this, &TForm1::ClearCutClick);
  connect(FFiles, &QWidget::customContextMenuRequested, this, [this, rowMenu](const QPoint &APos) {
    const int row = SelectedRow();
    if (row < 0)
      return;
    FMenuClearCut->setEnabled(!RowCut(row).Whole() && !FListsLocked);
    rowMenu->popup(FFiles->viewport()->mapToGlobal(APos));
  });

  if (QMenu *action = menuBar()->findChild<QMenu *>(QStringLiteral("mnuAction"))) {
    action->addSeparator();
    FMenuJoin = action->addAction(QStringLiteral("合并为一个文件"));
    FMenuJoin->setObjectName(QStringLiteral("mnuJoin"));
    connect(FMenuJoin, &QAction::triggered, this, &TForm1::JoinClick);
  }
}

// ---------------------------------------------------------------- the row's part

int64_t TForm1::RowDuration(int ARow) {
  const auto it = FCuts.find(RowId(ARow));
  if (it != FCuts.end() && it->second.Duration > 0)
    return it->second.Duration;
  // The previewed file knows it to the microsecond; the column in seconds.
  if (ARow == SelectedRow() && FDuration > 0 && Cell(ARow, fcInputFile) == FPlayerFileName)
    return FDuration;
  return SecondsOfDateText(Cell(ARow, fcDuration).toStdString()) * 1000000;
}

int64_t TForm1::RowPartDuration(int ARow) {
  // The whole-file length in seconds, as the column shows it; a cut row's
  // column shows its range instead.
  const TCutRange range = RowCut(ARow);
  if (range.Whole())
    return SecondsOfDateText(Cell(ARow, fcDuration).toStdString()) * 1000000;
  const int64_t start = range.Start == kTimeNotSet ? 0 : range.Start;
  const int64_t end = range.End == kTimeNotSet ? RowDuration(ARow) : range.End;
  return end > start ? end - start : 0;
}

TCutRange TForm1::RowCut(int ARow) {
  if (ARow < 0 || ARow >= FFiles->rowCount())
    return {};
  const auto it = FCuts.find(RowId(ARow));
  return it == FCuts.end() ? TCutRange{} : it->second.Range;
}

void TForm1::SetRowCut(int ARow, const TCutRange &ARange) {
  if (ARow < 0 || ARow >= FFiles->rowCount())
    return;
  const int id = RowId(ARow);
  auto it = FCuts.find(id);
  if (ARange.Whole()) {
    if (it != FCuts.end()) {
      SetCell(ARow, fcDuration, it->second.DurationText);
      FCuts.erase(it);
    }
  } else {
    if (it == FCuts.end()) {
      const int64_t duration = RowDuration(ARow);
      it = FCuts.emplace(id, TRowCut{{}, Cell(ARow, fcDuration), duration}).first;
    }
    it->second.Range = ARange;
    SetCell(ARow, fcDuration, QString::fromStdString(CutRangeText(ARange, it->second.Duration)));
  }
  // The narrow column elides the part; the tip shows it whole.
  if (QTableWidgetItem *item = FFiles->item(ARow, fcDuration))
    item->setToolTip(ARange.Whole() ? QString() : QStringLiteral("转换部分：") + Cell(ARow, fcDuration));
  // The task gets the part through the row's output record; an open end
  // is the file's, so the progress counts the part.
  TOutputOptions &output = FOO1[static_cast<size_t>(ARow)];
  TCutRange applied = ARange;
  if (!ARange.Whole() && applied.End == kTimeNotSet && it->second.Duration > 0)
    applied.End = it->second.Duration;
  ApplyCutRange(applied, output);
  ShowCutMarks();
}

int64_t TForm1::PreviewPosition() {
  int64_t pts = -1;
  FVURadori->CurrentFrame(pts);
  if (pts >= 0)
    return pts;
  // Sound alone has no picture: the last position the player reported.
  bool ok = false;
  const double seconds = FPositionText->text().toDouble(&ok);
  return ok && seconds >= 0 ? static_cast<int64_t>(seconds * 1000000.0 + 0.5) : -1;
}

void TForm1::CutStartClick() {
  const int row = SelectedRow();
  if (row < 0 || FListsLocked || Cell(row, fcInputFile) != FPlayerFileName)
    return;
  const int64_t at = PreviewPosition();
  if (at < 0)
    return;
  TCutRange range = RowCut(row);
  range.Start = at;
  if (CutProblemOf(range, 0) == cpStartNotBeforeEnd) {
    Message(QStringLiteral("开始点必须在结束点之前：结束点是 %1。")
                .arg(QString::fromStdString(CutTimeText(range.End))));
    return;
  }
  SetRowCut(row, range);
}

void TForm1::CutEndClick() {
  const int row = SelectedRow();
  if (row < 0 || FListsLocked || Cell(row, fcInputFile) != FPlayerFileName)
    return;
  const int64_t at = PreviewPosition();
  if (at < 0)
    return;
  TCutRange range = RowCut(row);
  range.End = at;
  if (CutProblemOf(range, 0) == cpStartNotBeforeEnd) {
    Message(QStringLiteral("结束点必须在开始点之后：开始点是 %1。")
                .arg(QString::fromStdString(CutTimeText(range.Start == kTimeNotSet ? 0 : range.Start))));
    return;
  }
  SetRowCut(row, range);
}

void TForm1::ClearCutClick() {
  const int row = SelectedRow();
  if (row >= 0 && !FListsLocked)
    SetRowCut(row, {});
}

void TForm1::ShowCutMarks() {
  if (!FCutMarks)
    return;
  const int row = SelectedRow();
  // The marks belong to the file the slider shows.
  if (row < 0 || FDuration <= 0 || Cell(row, fcInputFile) != FPlayerFileName) {
    FCutMarks->SetMarks(std::nullopt, std::nullopt);
    return;
  }
  const TCutRange range = RowCut(row);
  const auto fraction = [this](int64_t ATime) -> std::optional<double> {
    if (ATime == kTimeNotSet)
      return std::nullopt;
    return static_cast<double>(ATime) / static_cast<double>(FDuration);
  };
  FCutMarks->SetMarks(fraction(range.Start), fraction(range.End));
}

// ---------------------------------------------------------------- the kept list

void TForm1::SaveRowCut(int ARow, QJsonObject &ASaved) {
  const TCutRange range = RowCut(ARow);
  if (range.Whole())
    return;
  const auto time = [](int64_t AValue) {
    return AValue == kTimeNotSet ? QJsonValue() : QJsonValue(static_cast<qint64>(AValue));
  };
  ASaved.insert(QStringLiteral("cut"), QJsonArray{time(range.Start), time(range.End)});
}

void TForm1::RestoreRowCut(int ARow, const QJsonObject &ASaved) {
  const QJsonArray cut = ASaved.value(QStringLiteral("cut")).toArray();
  if (cut.size() != 2)
    return;
  const auto time = [](const QJsonValue &AValue) {
    return AValue.isDouble() && AValue.toInteger(-1) >= 0 ? static_cast<int64_t>(AValue.toInteger()) : kTimeNotSet;
  };
  TCutRange range{time(cut[0]), time(cut[1])};
  // A damaged entry converts the whole file rather than nothing.
  if (CutProblemOf(range, RowDuration(ARow)) != cpNone)
    return;
  SetRowCut(ARow, range);
}

// ---------------------------------------------------------------- join

void TForm1::JoinClick() {
  if (!FAdder || FFiles->rowCount() == 0 || (FVantro->Working() && !FVantro->Terminated()))
    return;
  std::vector<int> rows;
  for (const QModelIndex &index : FFiles->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  if (rows.size() < 2) {
    Message(QStringLiteral("请先在列表中选择要合并的两个或更多文件（按住 Ctrl 或 Shift 键单击）。"));
    return;
  }
  FJoinRowIds.clear();
  for (int row : rows)
    FJoinRowIds.push_back(RowId(row));
  FJoinStarting = true;
  btnStartClick();
  FJoinStarting = false;
}

bool TForm1::BuildJoinTask() {
  FAdder->ClearTasks();
  FTaskRowIds.clear();
  std::vector<std::string> inputs;
  int first = -1;
  for (int id : FJoinRowIds)
    for (int row = 0; row < FFiles->rowCount(); ++row)
      if (RowId(row) == id) {
        if (first < 0)
          first = row;
        inputs.push_back(Cell(row, fcInputFile).toStdString());
      }
  if (inputs.size() < 2) {
    FJoinRowIds.clear();
    return false;
  }
  TCurrentProfile profile;
  std::string error;
  TJoinedTask joined;
  try {
    ResetProfile(profile);
    joined = AddJoinTask(
        *FAdder, profile, inputs,
        [&] {
          ApplyFormatToFile(profile, profile.Video_AddFileName, CategoryIndex(), FormatIndex(), PresetShownTexts(),
                            FFileOutPutPath.toStdString(), OverwriteFiles());
        },
        "", !FOptions || FOptions->KeepTags());
  } catch (const Exception &e) {
    joined.ErrorMsg = e.Message();
  }
  if (!joined.Built) {
    FJoinRowIds.clear();
    const QString input = QString::fromStdString(joined.FailedInput);
    Message((input.isEmpty() ? QStringLiteral("无法合并：输出文件不能创建。\n")
                             : QStringLiteral("无法合并：文件“%1”不能转换。\n").arg(input)) +
            Explained(joined.ErrorMsg));
    return false;
  }
  FTaskRowIds.push_back(RowId(first));
  // The first row's output is the joined file, whatever name the row had.
  SetCell(first, fcOutputFile, QString::fromStdString(FileNamePart(joined.Output.FileName)));
  LogText("Join: " + std::to_string(inputs.size()) + " files into " + joined.Output.FileName);
  return true;
}

void TForm1::FollowJoinedRows(int ARow) {
  if (FJoinRowIds.size() < 2 || ARow < 0 || RowId(ARow) != FJoinRowIds.front())
    return;
  for (int row = 0; row < FFiles->rowCount(); ++row) {
    if (row == ARow || std::find(FJoinRowIds.begin() + 1, FJoinRowIds.end(), RowId(row)) == FJoinRowIds.end())
      continue;
    for (int c = fcProgress; c <= fcConvertedSize; ++c)
      SetCell(row, c, Cell(ARow, c));
    SetRowConverted(row, RowConverted(ARow));
    // Converted into the joined file, the row no longer has an output of its
    // own: it names the file that holds it (kept so with the list, where its
    // own unused name would stay taken).
    if (RowConverted(ARow))
      SetCell(row, fcOutputFile, Cell(ARow, fcOutputFile));
  }
}
