#include "ui/slider_marks.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

const QColor StartColour(0, 160, 60);
const QColor EndColour(210, 40, 40);
const QColor RangeColour(40, 120, 220, 70);

} // namespace

TSliderMarks::TSliderMarks(QSlider *ASlider) : QWidget(ASlider), FSlider(ASlider) {
  setObjectName(QStringLiteral("sliderCutMarks"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(ASlider->rect());
  ASlider->installEventFilter(this);
  hide();
}

void TSliderMarks::SetMarks(std::optional<double> AStart, std::optional<double> AEnd) {
  const auto clamp = [](std::optional<double> AValue) -> std::optional<double> {
    if (!AValue)
      return std::nullopt;
    return std::clamp(*AValue, 0.0, 1.0);
  };
  FStart = clamp(AStart);
  FEnd = clamp(AEnd);
  setVisible(FStart || FEnd);
  raise();
  update();
}

int TSliderMarks::MarkX(double AFraction) const {
  QStyleOptionSlider option;
  option.initFrom(FSlider);
  option.orientation = FSlider->orientation();
  option.minimum = FSlider->minimum();
  option.maximum = FSlider->maximum();
  option.sliderPosition = FSlider->sliderPosition();
  option.sliderValue = FSlider->value();
  const QRect handle = FSlider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, FSlider);
  const QRect groove = FSlider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, FSlider);
  const int span = std::max(1, groove.width() - handle.width());
  return groove.x() + handle.width() / 2 + static_cast<int>(AFraction * span + 0.5);
}

void TSliderMarks::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = height();
  // The part between the marks, faintly; an open side runs to the slider's end.
  if (FStart || FEnd) {
    const int left = MarkX(FStart.value_or(0.0));
    const int right = MarkX(FEnd.value_or(1.0));
    if (right > left)
      p.fillRect(QRect(left, h / 2 - 3, right - left, 6), RangeColour);
  }
  // A line across the groove and a small flag pointing into the part.
  const auto mark = [&](double AFraction, const QColor &AColour, int ADirection) {
    const int x = MarkX(AFraction);
    p.setPen(QPen(AColour, 2));
    p.drawLine(x, 1, x, h - 2);
    QPainterPath flag;
    flag.moveTo(x, 1);
    flag.lineTo(x + ADirection * 6, 4);
    flag.lineTo(x, 7);
    flag.closeSubpath();
    p.fillPath(flag, AColour);
  };
  if (FStart)
    mark(*FStart, StartColour, 1);
  if (FEnd)
    mark(*FEnd, EndColour, -1);
}

bool TSliderMarks::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == FSlider && AEvent->type() == QEvent::Resize)
    setGeometry(FSlider->rect());
  return QWidget::eventFilter(AWatched, AEvent);
}
