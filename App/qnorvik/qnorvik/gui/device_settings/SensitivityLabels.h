// The Low/Medium/High labels under a 1..100 slider: the band of the value
// (1-33, 34-66, 67-100) is drawn coloured, in a paler colour while the
// slider is disabled; the other two show their plain text.
#pragma once

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

// Appends the three labels ("lowLabel", "mediumLabel", "highLabel"), one
// per third of the width, centred at the top, as a row of layout.
inline void AddSensitivityBandLabels(QWidget* page, QBoxLayout* layout, QLabel** low, QLabel** medium, QLabel** high) {
    auto* marks = new QGridLayout;
    const std::pair<QLabel**, const char*> labels[] = {{low, "lowLabel"}, {medium, "mediumLabel"}, {high, "highLabel"}};
    for (int c = 0; c < 3; ++c) {
        QLabel* l = new QLabel(page);
        l->setObjectName(QLatin1String(labels[c].second));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        *labels[c].first = l;
        marks->addWidget(l, 0, c);
        marks->setColumnStretch(c, 1);
    }
    layout->addLayout(marks);
}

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
