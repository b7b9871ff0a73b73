#include "ui/path_delegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStyle>

QString ElidedPath(const QString &APath, const QFontMetrics &AMetrics, int AWidth) {
  if (AMetrics.horizontalAdvance(APath) <= AWidth)
    return APath;
  const QString name = QFileInfo(APath).fileName();
  const QString shortened = QStringLiteral("…/") + name;
  if (AMetrics.horizontalAdvance(shortened) <= AWidth)
    return shortened;
  return AMetrics.elidedText(name, Qt::ElideMiddle, AWidth);
}

void TInputPathDelegate::initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const {
  QStyledItemDelegate::initStyleOption(AOption, AIndex);
  const QStyle *style = AOption->widget ? AOption->widget->style() : QApplication::style();
  // The room the item's text gets: the cell less the style's text margins.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, AOption->widget) + 1;
  AOption->text = ElidedPath(AOption->text, AOption->fontMetrics, AOption->rect.width() - 2 * margin);
}
