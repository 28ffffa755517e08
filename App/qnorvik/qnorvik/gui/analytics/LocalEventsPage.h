// The "Local events" page of the main settings dialog: whether the server
// keeps its events in a local database, where the database file lies and
// how long events are kept. Works on the "localEvents" object itself (no
// key of its own); other members of it survive. Without any analytics
// module, load and save do nothing. GUI thread.
#pragma once

#include <memory>

#include <QWidget>

#include "main_settings/SettingsHolder.h"

class Ui_LocalEventsPage;

class LocalEventsPage : public QWidget, public SettingsHolder {
    Q_OBJECT
public:
    explicit LocalEventsPage(QWidget* parent);
    ~LocalEventsPage() override;

    std::string JsonParameter() const override;
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

public slots:
    void ChooseDirectory();
    void UpdateView(bool enabled);

private:
    const bool haveAnalytics_;
    std::unique_ptr<Ui_LocalEventsPage> ui_;
};
