// The Low/Medium/High labels under a 1..100 slider: the band of the value
// (1-33, 34-66, 67-100) is drawn coloured, in a paler colour while the
// slider is disabled; the other two show their plain text.
#pragma once

#include <QLabel>
#include <QSlider>

inline void MarkSensitivityBand(const QSlider* slider, QLabel* low, QLabel* medium, QLabel* high,
                                const QString& lowText, const QString& mediumText, const QString& highText) {
    const int v = slider->value();
    QLabel* marked = v <= 33 ? low : v <= 66 ? medium : high;
    const QString colour = slider->isEnabled() ? QStringLiteral("#0020C2") : QStringLiteral("#728FCE");
    const std::pair<QLabel*, QString> labels[] = {{low, lowText}, {medium, mediumText}, {high, highText}};
    for (const auto& l : labels)
        l.first->setText(l.first == marked ? QStringLiteral("<span style=\"color: %1;\">%2</u>").arg(colour, l.second)
                                           : l.second);
}
