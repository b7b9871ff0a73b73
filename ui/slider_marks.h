// Marks over a horizontal slider: where a row's part starts and ends, drawn
// on the slider's groove at the handle's centre for those positions. A
// child of the slider that takes no mouse input, so the slider works as
// before underneath.
#pragma once

#include <QWidget>

#include <optional>

class QSlider;

class TSliderMarks : public QWidget {
  Q_OBJECT
public:
  // Covers ASlider and follows its size. objectName "sliderCutMarks".
  explicit TSliderMarks(QSlider *ASlider);

  // Fractions of the slider's length (0..1, clamped); nullopt: no mark.
  void SetMarks(std::optional<double> AStart, std::optional<double> AEnd);
  std::optional<double> Start() const { return FStart; }
  std::optional<double> End() const { return FEnd; }
  // The x of a mark on the slider (its handle's centre there).
  int MarkX(double AFraction) const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  QSlider *FSlider;
  std::optional<double> FStart, FEnd;
};
