// SubstreamEditDialog: the four stream URLs of an IP camera (main, medium,
// low, preview) edited together. While synchronous editing is on (the link
// button), a new host, user information or port typed into one URL goes to
// the other fields that hold a valid URL, and the first character typed
// into an empty Medium, Low or Preview field brings in the main URL's user
// information, host and port. Fields holding no valid URL are never
// overwritten. OK refuses a URL that does not parse, with a message that
// names what is wrong, and saves nothing. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>

#include "qnorvik/SettingsConverter.h"

namespace Ui {
class SubstreamEditDialog;
}

class SubstreamEditDialog : public QDialog {
    Q_OBJECT

public:
    explicit SubstreamEditDialog(QWidget* parent);
    ~SubstreamEditDialog() override;

    // Runs the dialog on the URLs; true, with the trimmed edited URLs and the
    // given flags updated, when the user accepted. A null video: false.
    bool Execute(Settings::Video* video, bool* substreamsShown, bool* synchronous);
    void UpdateSyncButton(bool synchronous);

public slots:
    // Refused, with a message, while a field holds a URL that does not parse.
    void accept() override;
    void UpdateSubstreamsFrame(bool show);
    void UpdateSyncUrls();
    void UpdateUrls(const QString& text);

private:
    std::unique_ptr<Ui::SubstreamEditDialog> ui_;
    bool synchronous_ = true;
};
