// What the setup wizard's pages share: the page skeleton (header strip and
// introduction strip), the header icons and the one message box of a
// failed cloud step. GUI thread only.
#pragma once

#include <QPixmap>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;
class SetupWizardHeaderWidget;

namespace wizard_kit {

// ":/qnorvik/wizard/app_resources/wizard/<name>_28x28px_white.png".
QPixmap HeaderIcon(const char* name);
// The text wrapped as one rich-text paragraph.
QString RichText(const QString& text);
// A vertical layout without margins or spacing on the page, with the
// header strip first; *header receives the strip.
QVBoxLayout* PageLayout(QWidget* page, SetupWizardHeaderWidget** header);
// The light introduction strip (centred, word-wrapped, at least 65 px high).
QLabel* IntroLabel(const QString& text, QWidget* parent);
// A centred label with the picture of a resource path.
QLabel* PictureLabel(const QString& path, QWidget* parent);
// "%1: %2!" (or "%1!" without a detail) in a critical box titled
// "Koravel Server".
void ShowStepError(QWidget* parent, const QString& title, const QString& detail);
// The cloud's web pages: network.koravelWebUrl of the main window's
// configuration when there is one, else the product's site; no "/" at the
// end.
QString WebFrontUrl();

}  // namespace wizard_kit
